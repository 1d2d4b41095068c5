// Where the feed, the hub and the 30-second data timer meet the UI thread.
#include "PriceBar.h"

#include "CountdownBar.h"
#include "DataManager.h"
#include "Exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTimer>

#include <cmath>

namespace qv {

namespace {

const QString DefaultLoadingText = QStringLiteral("Loading data, please wait...");

} // namespace

// Accepts JSON numbers without a fraction: 3 and 3.0 pass, while 2.5, the string "3" and a missing
// value throw EConvertError. The limit of 1e9 on either side keeps the cast within int.
int PriceBarFeed::WholeLevel(const QJsonValue& value)
{
    const double d = value.toDouble(std::nan(""));
    // The value is wrapped in an array because a JSON document takes an array or object at its top
    // level, so 2.5 appears in the message as [2.5].
    if (!value.isDouble() || std::isnan(d) || d != std::floor(d) || std::abs(d) > 1e9)
        throw EConvertError(QStringLiteral("Reception level is not a whole number: ") +
                            QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)));
    return static_cast<int>(d);
}

// A missing or null value passes as an empty delta; a number, string, boolean or array throws.
void PriceBarFeed::CheckDataDeltaValue(const QJsonValue& value)
{
    if (!value.isObject() && !value.isUndefined() && !value.isNull())
        throw EConvertError(QStringLiteral("The data-delta event carries no object"));
}

// Conversion errors are not caught here and reach the caller. Message kinds not listed are
// ignored.
void TPriceBarForm::HandleFeedMessage(const TFeedMessage& message)
{
    switch (message.MsgID) {
    case TInboundMessage::ReceptionLevel:
        ShowReceptionLevel(PriceBarFeed::WholeLevel(message.Value));
        break;
    case TInboundMessage::Heartbeat:
        if (FLiveData)
            FLiveData->GotHeartBeat();
        break;
    case TInboundMessage::DispatchIS:
        if (FLiveData)
            FLiveData->GotDispatchIS();
        break;
    case TInboundMessage::DataDelta:
        // Checked before the live data test, so a malformed delta throws even when there is no
        // live data to receive it.
        PriceBarFeed::CheckDataDeltaValue(message.Value);
        if (FLiveData)
            FLiveData->DataReady(message.Value);
        break;
    default:
        break;
    }
}

void TPriceBarForm::HandleNotification(TNotificationType kind, const IBroadcastDataPtr& data)
{
    // Notifications may come without data; source is then empty, and ShowLoading falls back to its
    // default text.
    const QString source = data ? data->GetSource() : QString();
    switch (kind) {
    case TNotificationType::ntCheckAppUpdate:
        if (FServices.CheckForAppUpdate)
            FServices.CheckForAppUpdate(*this);
        break;
    case TNotificationType::ntResetWSConnections:
        ResetWSConnections();
        break;
    case TNotificationType::ntNTPTimeChecked:
        if (FConnected && FCountBar->isEnabled())
            FCountBar->AdjustTime();
        break;
    case TNotificationType::ntStartWaiting:
        ShowLoading(true, source);
        break;
    case TNotificationType::ntStopWaiting:
        ShowLoading(false);
        break;
    case TNotificationType::ntSettingsChanged:
        if (FConnected) {
            // Restart comes first so that the visibility below follows the enabled state under the
            // new settings, and the height is adjusted once visibility is settled.
            FCountBar->Restart(*FAppSettings);
            FCountBar->setVisible(FCountBar->isEnabled());
            AdjustHeight();
        }
        break;
    case TNotificationType::ntFoldersChanged:
        if (FLiveData)
            FLiveData->UpdateFolders(TDataFolders{TDataFolder::fdMTPASA});
        break;
    case TNotificationType::ntShowConstraintDetails:
    case TNotificationType::ntShowConstraintSet:
    case TNotificationType::ntShowDUIDConstraint:
        // Inside the hub's delivery nothing may raise: without its window the request
        // is logged.
        if (!FServices.FormClasses.GenericConstraint()) {
            GetLog()->Warn(QStringLiteral("No generic constraint window to show ") + source);
            break;
        }
        // The three kinds share one window and differ in the call made on it. If none could be
        // made, the cast gives null and the request is dropped.
        if (auto* window = dynamic_cast<IGenericConstraintWindow*>(OpenGenericConstraint())) {
            if (kind == TNotificationType::ntShowConstraintDetails)
                window->ShowGenericConstraintDetails(source);
            else if (kind == TNotificationType::ntShowConstraintSet)
                window->ShowConstraintSet(source);
            else
                window->ShowConstraintContainDUID(source);
        }
        break;
    default:
        break;
    }
}

// Keeps a flag, not a count: after two calls with true, one call with false hides the panel.
void TPriceBarForm::ShowLoading(bool show, const QString& text)
{
    // Set before the early return, so a second wait that starts while the panel is up still
    // replaces its text.
    FPnlLoading->setText(text.isEmpty() ? DefaultLoadingText : text);
    if (show == FLoading)
        return;
    FLoading = show;
    GetLog()->Info(QLatin1String(show ? "Show" : "Hide") + QStringLiteral(" Display Wait"));
    FPnlLoading->setVisible(show);
    AdjustHeight();
    UpdateActions();
    // Painted now, not after the work that asked for it.
    FPnlLoading->repaint();
}

void TPriceBarForm::DataTimerTimer() { RefreshMarketData(false); }

// The timer is stopped for the duration of the work, so the next tick comes a full interval after
// the refresh has ended, not after it began.
void TPriceBarForm::RefreshMarketData(bool reinitialiseWindows)
{
    FDataTimer->stop();
    // Re-armed whatever the tick did: a failing tick must not end the rhythm.
    struct TRearm
    {
        // The destructor runs on normal return and while an exception unwinds; start() without an
        // argument keeps the interval already set.
        QTimer* Timer;
        ~TRearm() { Timer->start(); }
    } rearm{FDataTimer};
    if (reinitialiseWindows)
        FCreatedWindows = false;
    if (FLiveData)
        FLiveData->RefreshMarketData();
}

// Unlike RefreshMarketData, leaves the data timer and FCreatedWindows alone.
void TPriceBarForm::LiveDataRefresh()
{
    if (FLiveData)
        FLiveData->Refresh();
}

// Calls both feed clients with false, skipping one that has not been set.
void TPriceBarForm::ResetWSConnections()
{
    for (const TClientSwitch& client : {FWSMonitor1, FWSMonitor2}) {
        if (client)
            client(false);
    }
}

// Replaces both switches together; an empty one is allowed and is passed over by
// ResetWSConnections.
void TPriceBarForm::SetFeedClients(TClientSwitch client1, TClientSwitch client2)
{
    FWSMonitor1 = std::move(client1);
    FWSMonitor2 = std::move(client2);
}

} // namespace qv
