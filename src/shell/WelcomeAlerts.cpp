// The configuration window's Mobile/Email Alerts page: the delivery details and the
// rules the account server keeps for the signed-in user, loaded and saved through the
// account-server client on the task pool, the page updated in each request's
// completion; and the change of user that the Overview page's user name starts.

#include "Welcome.h"

#include "AlertRules.h"
#include "CheckListCombo.h"
#include "Exception.h"
#include "GlobalFunctions.h"
#include "LoginPasswordForm.h"
#include "ProgramEntry.h"
#include "QuorvaneThemes.h"
#include "SMSAlerts.h"
#include "Session.h"
#include "ZuDateUtils.h"
#include "ZuDialogs.h"
#include "ZuGUICommon.h"
#include "ZuJSON.h"
#include "ZuNemMarket.h"
#include "ZuQuorvaneAuthState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>

namespace qv {

namespace {

// The selected code is put in front of the typed number when the details are saved, so an entry is
// the bare digits without a plus sign.
const QStringList cAlertCountryCodes = {"61", "1", "34", "44", "64", "65"};
// "*" has to stay first: index 0 is what the editor falls back to when the type changes or when a
// rule's item is no region.
const QStringList cAlertRegionList = {"*", "QLD1", "NSW1", "VIC1", "SA1", "TAS1"};
// These texts go unchanged into a rule's Day and are matched against it again by findText, so a
// changed text would make stored rules fall back to the first entry in the editor.
const QStringList cAlertDayList = {"7 days", "Mon-Fri", "Sat Sun"};
const QStringList cAlertInterconnectorIDs = {"*",         "N-Q-MNSP1", "NSW1-QLD1", "VIC1-NSW1",
                                             "V-S-MNSP1", "V-SA",      "T-V-MNSP1"};
const QStringList cAlertGasHubIDs = {"*", "ADL", "BRI", "VIC", "SYD", "WAL", "SEQ"};
const QString cAlertsUserChanged = QStringLiteral("User changed. Please re-load alert details");
const QString cAlertsPartialList = QStringLiteral("Internal error - partial list of alerts received. Do not save!");
const QString cAlertsLoginCaption = QStringLiteral("Login");
// The invalid alert e-mail's background (colour value 13353215).
const QColor cAlertsInvalidEmail(255, 192, 203);

// AlertsParam("count", "3") gives "count=3"; nothing is escaped here.
QString AlertsParam(const char* name, const QString& value) { return QLatin1String(name) + QLatin1Char('=') + value; }

// The reply's "err" text, none without one.
std::optional<QString> AlertsRefusal(const QJsonObject& reply)
{
    // The presence of the key decides, not its content: an "err" that holds no text is still a
    // refusal, with an empty message.
    if (!reply.contains(QStringLiteral("err")))
        return std::nullopt;
    return ZuJSON::Text(reply.value(QStringLiteral("err"))).value_or(QString());
}

QLineEdit* AlertsEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QCheckBox* AlertsCheck(QWidget* parent, const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QComboBox* AlertsList(QWidget* parent, const char* name, const QStringList& items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems(items);
    return combo;
}

QPushButton* AlertsButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// A click on a label runs the action.
class TAlertsLabelClick final : public QObject
{
public:
    // The filter is a child of the label it watches, so the label deletes it and the caller keeps
    // no pointer. The action must stay callable for as long as the label lives.
    TAlertsLabelClick(QWidget* label, std::function<void()> action) : QObject(label), FAction(std::move(action))
    {
        label->installEventFilter(this);
        label->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The release of whichever mouse button counts. Returning true ends the event here, so the
        // label does not handle it as well.
        if (event->type() == QEvent::MouseButtonRelease && FAction) {
            FAction();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FAction;
};

} // namespace

// ------------------------------------------------------------------------------- page

QWidget* TWelcomeForm::BuildAlertsPage()
{
    // Creates and arranges the widgets and makes no connections. The type, region, day and hour
    // lists stay empty until InitialiseAlertsPage fills them. The page has no parent, so the
    // caller has to take it over.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsAlerts"));
    auto* columns = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    columns->addLayout(left, 1);

    auto* heading = new QLabel(QStringLiteral("<b>Quorvane Mobile and Email Alerts</b>"), page);
    heading->setTextFormat(Qt::RichText);
    left->addWidget(heading);
    auto* details = new QGridLayout;
    TbxEmailAlert = AlertsEdit(page, "TbxEmailAlert");
    CbxCountry = AlertsList(page, "CbxCountry", cAlertCountryCodes);
    TbxMobileNumber = AlertsEdit(page, "TbxMobileNumber");
    details->addWidget(new QLabel(QStringLiteral("Email address for alerts:"), page), 0, 0);
    details->addWidget(TbxEmailAlert, 0, 1, 1, 2);
    details->addWidget(new QLabel(QStringLiteral("Mobile number for SMS alerts:"), page), 1, 0);
    details->addWidget(CbxCountry, 1, 1);
    details->addWidget(TbxMobileNumber, 1, 2);
    details->setColumnStretch(2, 1);
    left->addLayout(details);
    auto* sends = new QHBoxLayout;
    ChkEmailEnabled = AlertsCheck(page, "ChkEmailEnabled", QStringLiteral("Send Emails"));
    ChkSMSEnabled = AlertsCheck(page, "ChkSMSEnabled", QStringLiteral("Send SMSs"));
    ChkPushNotificationEnabled =
        AlertsCheck(page, "ChkPushNotificationEnabled", QStringLiteral("Send Quorvane Mobile push notifications"));
    for (QCheckBox* box : {ChkEmailEnabled, ChkSMSEnabled, ChkPushNotificationEnabled})
        sends->addWidget(box);
    sends->addStretch();
    left->addLayout(sends);
    lblQuorvaneMobileHelpURL = new QLabel(page);
    lblQuorvaneMobileHelpURL->setObjectName(QStringLiteral("lblQuorvaneMobileHelpURL"));
    lblQuorvaneMobileHelpURL->setTextFormat(Qt::RichText);
    // With this off the label emits linkActivated for a click instead of opening the address
    // itself.
    lblQuorvaneMobileHelpURL->setOpenExternalLinks(false);
    lblQuorvaneMobileHelpURL->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    left->addWidget(lblQuorvaneMobileHelpURL);
    auto* buttons = new QHBoxLayout;
    BtnLoadAlerts = AlertsButton(page, "BtnLoadAlerts", QStringLiteral("Load My Details"));
    BtnSaveAlerts = AlertsButton(page, "BtnSaveAlerts", QStringLiteral("Save Changes"));
    // The enabled state of this button doubles as the page's mark for unsaved changes:
    // HasUnsavedAlerts reads it, edits switch it on, and a load or a successful save switches it
    // off.
    BtnSaveAlerts->setEnabled(false);
    buttons->addWidget(BtnLoadAlerts);
    buttons->addWidget(BtnSaveAlerts);
    buttons->addStretch();
    left->addLayout(buttons);

    LblAlertsName = new QLabel(page);
    LblAlertsName->setObjectName(QStringLiteral("LblAlertsName"));
    left->addWidget(LblAlertsName);
    lvAlerts = new QTreeWidget(page);
    lvAlerts->setObjectName(QStringLiteral("lvAlerts"));
    lvAlerts->setRootIsDecorated(false);
    lvAlerts->setUniformRowHeights(true);
    lvAlerts->setAllColumnsShowFocus(true);
    // The handlers take the first selected item as the one being edited or deleted, which relies
    // on single selection.
    lvAlerts->setSelectionMode(QAbstractItemView::SingleSelection);
    lvAlerts->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvAlerts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvAlerts->setHeaderLabels({"Type", "ID", "Value", "Actions", "Days", "From", "To", "Active"});
    // One width for each of the eight headers above; ShowAlertRules fills the columns in the same
    // order.
    const int widths[] = {160, 160, 70, 60, 60, 45, 45, 45};
    for (int column = 0; column < 8; ++column)
        lvAlerts->setColumnWidth(column, widths[column]);
    lvAlerts->setMinimumHeight(160);
    left->addWidget(lvAlerts, 1);
    BtnAlertDelete = AlertsButton(page, "BtnAlertDelete", QStringLiteral("Delete"));
    BtnAlertDelete->setEnabled(false);
    left->addWidget(BtnAlertDelete, 0, Qt::AlignLeft);

    auto* right = new QVBoxLayout;
    columns->addLayout(right, 0);
    right->addWidget(new QLabel(QStringLiteral("Add new alert or edit selected alert"), page));
    grpAddAlert = new QGroupBox(QStringLiteral("Alert"), page);
    grpAddAlert->setObjectName(QStringLiteral("grpAddAlert"));
    auto* alert = new QFormLayout(grpAddAlert);
    CbxAlertType = AlertsList(grpAddAlert, "CbxAlertType", {});
    CbxAlertRegion = AlertsList(grpAddAlert, "CbxAlertRegion", {});
    CbxAlertID = new TCheckListCombo(grpAddAlert);
    CbxAlertID->setObjectName(QStringLiteral("CbxAlertID"));
    TbxAlertID = AlertsEdit(grpAddAlert, "TbxAlertID");
    // The two ID fields share one form row and one of them is shown at a time. CbxAlertTypeClick
    // swaps them, and lvAlertsSelectItem, actAddUpdate and actAddExecute ask which is hidden to
    // know which one counts.
    TbxAlertID->hide();
    auto* ids = new QHBoxLayout;
    ids->setContentsMargins(0, 0, 0, 0);
    ids->addWidget(CbxAlertID, 1);
    ids->addWidget(TbxAlertID, 1);
    TbxAlertValue = AlertsEdit(grpAddAlert, "TbxAlertValue");
    ChkAlertEmail = AlertsCheck(grpAddAlert, "ChkAlertEmail", QStringLiteral("&Email"));
    ChkAlertSMS = AlertsCheck(grpAddAlert, "ChkAlertSMS", QStringLiteral("&SMS"));
    ChkAlertPush = AlertsCheck(grpAddAlert, "ChkAlertPush", QStringLiteral("Quorvane Mobile &push notification"));
    auto* actions = new QVBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    for (QCheckBox* box : {ChkAlertEmail, ChkAlertSMS, ChkAlertPush})
        actions->addWidget(box);
    CbxAlertDays = AlertsList(grpAddAlert, "CbxAlertDays", {});
    CbxAlertFrom = AlertsList(grpAddAlert, "CbxAlertFrom", {});
    CbxAlertTo = AlertsList(grpAddAlert, "CbxAlertTo", {});
    ChkAlertActive = AlertsCheck(grpAddAlert, "ChkAlertActive", QStringLiteral("Active"));
    // The caption is state as well as text: actAddExecute replaces the selected rule when it reads
    // "Update" and otherwise adds a new one.
    BtnAlertAdd = AlertsButton(grpAddAlert, "BtnAlertAdd", QStringLiteral("Add"));
    alert->addRow(QStringLiteral("Type"), CbxAlertType);
    alert->addRow(QStringLiteral("Region"), CbxAlertRegion);
    alert->addRow(QStringLiteral("ID"), ids);
    alert->addRow(QStringLiteral("Value"), TbxAlertValue);
    alert->addRow(QStringLiteral("Actions"), actions);
    alert->addRow(QStringLiteral("Days"), CbxAlertDays);
    alert->addRow(QStringLiteral("From"), CbxAlertFrom);
    alert->addRow(QStringLiteral("To"), CbxAlertTo);
    alert->addRow(QString(), ChkAlertActive);
    alert->addRow(QString(), BtnAlertAdd);
    grpAddAlert->setMinimumWidth(280);
    right->addWidget(grpAddAlert);
    right->addStretch();
    return page;
}

void TWelcomeForm::InitialiseAlertsPage()
{
    // Fills the lists, sets the defaults, turns the editor off and connects the signals last, so
    // that the filling does not run the handlers. It belongs to one call per built page, since a
    // second one would connect everything twice. LblUserName must exist by then.
    CbxAlertType->clear();
    // The entries keep the order of AlertRuleTypes, because CbxAlertTypeClick and
    // CbxAlertRegionClick use the combo's index as the index into that table.
    for (const TAlertRuleType& type : AlertRuleTypes)
        CbxAlertType->addItem(QString::fromLatin1(type.Name));
    CbxAlertRegion->clear();
    CbxAlertRegion->addItems(cAlertRegionList);
    CbxAlertDays->clear();
    CbxAlertDays->addItems(cAlertDayList);
    CbxAlertFrom->clear();
    CbxAlertTo->clear();
    // The To list runs one hour ahead of the From list: index 0 is "0:00" against "1:00", index 23
    // is "23:00" against "24:00". Hours have no leading zero, so a rule's hour must read "9:00" to
    // be found again.
    for (int hour = 0; hour < 24; ++hour) {
        CbxAlertFrom->addItem(QStringLiteral("%1:00").arg(hour));
        CbxAlertTo->addItem(QStringLiteral("%1:00").arg(hour + 1));
    }
    CbxAlertFrom->setCurrentIndex(0);
    // The last entry is "24:00", so with From at "0:00" a new alert covers the whole day.
    CbxAlertTo->setCurrentIndex(CbxAlertTo->count() - 1);
    ChkAlertActive->setChecked(true);
    CbxAlertType->setCurrentIndex(0);

    // The delivery details stay off until a load has filled them; EnableAlertEditor is the
    // counterpart.
    for (QWidget* w : std::initializer_list<QWidget*>{TbxEmailAlert, CbxCountry, TbxMobileNumber, ChkEmailEnabled,
                                                      ChkSMSEnabled, ChkPushNotificationEnabled})
        w->setEnabled(false);
    // Has to come before CbxAlertTypeClick, which takes the enabled state of CbxAlertType as the
    // sign that the editor is on.
    ZuGUICommon::EnableControls(*grpAddAlert, false, false);
    CbxAlertTypeClick();

    connect(BtnLoadAlerts, &QPushButton::clicked, this, [this] { BtnLoadAlertsClick(); });
    connect(BtnSaveAlerts, &QPushButton::clicked, this, [this] { BtnSaveAlertsClick(); });
    connect(BtnAlertDelete, &QPushButton::clicked, this, [this] { BtnAlertDeleteClick(); });
    connect(BtnAlertAdd, &QPushButton::clicked, this, [this] { actAddExecute(); });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so
    // lvAlertsSelectItem can set the type and region without these handlers resetting what it has
    // just filled in.
    connect(CbxAlertType, qOverload<int>(&QComboBox::activated), this, [this] { CbxAlertTypeClick(); });
    connect(CbxAlertRegion, qOverload<int>(&QComboBox::activated), this, [this] { CbxAlertRegionClick(); });
    connect(lvAlerts, &QTreeWidget::itemSelectionChanged, this, [this] { lvAlertsSelectItem(); });
    // The delivery details as the user changes them.
    for (QLineEdit* edit : {TbxEmailAlert, TbxMobileNumber})
        connect(edit, &QLineEdit::textEdited, this, [this] { TbxEmailAlertChange(); });
    // Like textEdited and clicked on the other delivery fields, activated is not emitted for
    // changes made by code, so filling the page from a reply does not count as an edit.
    connect(CbxCountry, qOverload<int>(&QComboBox::activated), this, [this] { TbxEmailAlertChange(); });
    for (QCheckBox* box : {ChkEmailEnabled, ChkSMSEnabled, ChkPushNotificationEnabled})
        connect(box, &QCheckBox::clicked, this, [this] { TbxEmailAlertChange(); });
    // The add button follows every change of the editor.
    const auto update = [this] { actAddUpdate(); };
    // In contrast to the delivery fields, textChanged, toggled and currentIndexChanged also report
    // changes made by code, so the button is re-evaluated while a selected rule is copied into the
    // editor.
    for (QLineEdit* edit : {TbxAlertID, TbxAlertValue})
        connect(edit, &QLineEdit::textChanged, this, update);
    connect(CbxAlertID, &TCheckListCombo::TextChanged, this, update);
    for (QCheckBox* box : {ChkAlertEmail, ChkAlertSMS, ChkAlertPush})
        connect(box, &QCheckBox::toggled, this, update);
    for (QComboBox* combo : {CbxAlertType, CbxAlertRegion, CbxAlertFrom, CbxAlertTo})
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, update);

    // The label owns the new object.
    new TAlertsLabelClick(LblUserName, [this] { BtnChangeUserClick(); });
}

// Read anew on each call, so comparing it with FAlertsUserID shows whether another user has signed
// in since the page was loaded.
QString TWelcomeForm::SignedInUserID() { return TAuthState::Instance().Auth()->UserID; }

bool TWelcomeForm::HasUnsavedAlerts() const
{
    // Edits that belong to another user's list do not count, since SetAlerts would refuse to store
    // them; a load then goes ahead without asking.
    return BtnSaveAlerts->isEnabled() && FAlertsUserID == SignedInUserID();
}

bool TWelcomeForm::IsValidAlertEmail(const QString& Email) { return AlertRules::IsValidAlertEmail(Email); }

bool TWelcomeForm::GetAlertValue(QString& Value) const
{
    // A disabled box means that the type takes no value or that the editor is off. Neither is an
    // input error, so it must not keep the add button disabled.
    if (!TbxAlertValue->isEnabled()) {
        Value.clear();
        return true;
    }
    return AlertRules::ValueFromUserText(TbxAlertValue->text(), Value);
}

void TWelcomeForm::RunAlertsRequest(std::function<void()> Work, std::function<void(std::exception_ptr)> Done)
{
    // Work runs on the pool and must not touch widgets. Callers copy what it needs into its
    // captures and hand results over in a shared object, which Done reads once Work has ended. A
    // counter rather than a flag keeps the page busy until the last of overlapping requests has
    // finished.
    ++FAlertsRequests;
    FBusy = true;
    const TBindableTaskPtr task = BindTask([work = std::move(Work)](TBindableTask&) { work(); },
                                           QList<QWidget*>{BtnLoadAlerts, BtnSaveAlerts});
    // Attached before Start, so a task that ends quickly still finds its completion.
    task->OnTerminated([this, done = std::move(Done)](TBindableTask&, std::exception_ptr error) {
        // Lowered before done runs, because done may start the next request: a save followed by a
        // load takes the counter from 1 to 0 and back to 1. Were it lowered afterwards, functions
        // called from done would see a request running and return at once.
        --FAlertsRequests;
        FBusy = FAlertsRequests > 0;
        // The error is null when Work ended without an exception; an exception thrown in Work
        // arrives here instead of being lost on the pool.
        done(error);
    });
    task->Start();
}

// ------------------------------------------------------------------------ load and save

void TWelcomeForm::BtnLoadAlertsClick()
{
    // A second click while a request is on its way is ignored, so a load cannot overtake a save.
    if (AlertsRequestRunning())
        return;
    if (HasUnsavedAlerts()) {
        const TModalResult answer = ZuGUICommon::MessageBoxDlg(
            QStringLiteral("Save existing alert changes?"), TMsgDlgType::mtConfirmation,
            {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel});
        if (answer == mrYes) {
            // A failed save keeps the edits on the page rather than loading over them.
            BtnSaveAlertsClick([this] { AlertLogin(); });
            return;
        }
        // Cancel, or closing the question without an answer, leaves the page and its edits as they
        // are; "No" goes on and loads over them.
        if (answer != mrNo)
            return;
    }
    AlertLogin();
}

void TWelcomeForm::AlertLogin(std::function<void()> Then)
{
    // The sign-in details are read here, before the task starts, and the pool works on copies. The
    // new state is published in the completion, so the signed-in user does not change while the
    // requests are running.
    const TAuthState::TAuthPtr current = TAuthState::Instance().Auth();
    const ILoggerPtr log = GetLog();
    struct TLoad
    {
        // A copy of the current details that LoginToServer fills in. If the sign-in fails it is
        // dropped and the current state stays untouched.
        std::unique_ptr<TAuth> Auth;
        QJsonObject UserData;
        // Stays empty when the user data was refused or could not be read; the completion tells
        // the two cases apart by asking for the refusal first.
        std::optional<AlertRules::TAlertUserData> User;
        QJsonObject Alerts;
        // Kept apart from the task's own error, so that a failed rule request still lets the
        // completion show the delivery details already received.
        std::exception_ptr AlertsError;
    };
    auto load = std::make_shared<TLoad>();
    load->Auth = std::make_unique<TAuth>(*current);
    RunAlertsRequest(
        [load, log, email = current->Email, key = current->MD5Key, token = current->Token,
         jwt = current->JSONWebToken] {
            TAlertServer client([log](const QString& text) { log->Debug(text); });
            TDateTime lastLogin = 0;
            client.LoginToServer(email, key, token, jwt, *load->Auth, lastLogin, GlobalFunctions::GetClientID(),
                                 TQuorvaneClientApplication::ncaQuorvaneDesktop, {});
            // Uses the token and user ID the sign-in has just produced, not the token captured
            // before it.
            load->UserData = client.MakeRequest(QStringLiteral("userdata.htm"),
                                                {AlertsParam("token", load->Auth->Token),
                                                 AlertsParam("target", load->Auth->UserID)});
            // Without accepted user data the rules are not requested; the completion reports the
            // refusal from the stored reply.
            if (AlertsRefusal(load->UserData))
                return;
            load->User = AlertRules::ReadAlertUserData(load->UserData);
            if (!load->User)
                return;
            try {
                load->Alerts = client.MakeRequest(QStringLiteral("getalerts.htm"), {AlertsParam("token", load->Auth->Token)});
            } catch (...) {
                load->AlertsError = std::current_exception();
            }
        },
        [this, load, Then = std::move(Then)](std::exception_ptr error) {
            // The sign-in or the user data request threw. The signed-in state, the shown rules and
            // the unsaved edits all stay as they were.
            if (error) {
                ZuGUICommon::ShowInformation(ExceptionMessage(error), cAlertsLoginCaption, this);
                return;
            }
            TAuthState::Instance().SetAuth(load->Auth);
            // Has to follow SetAuth, because SignedInUserID reads the state just set. GetAlerts,
            // SetAlerts and HasUnsavedAlerts compare against this value later.
            FAlertsUserID = SignedInUserID();
            if (const std::optional<QString> refusal = AlertsRefusal(load->UserData)) {
                ZuGUICommon::ShowInformation(QStringLiteral("Login to SMS Server failed: ") + *refusal, {}, this);
                return;
            }
            if (!load->User)
                return;
            const AlertRules::TAlertUserData& user = *load->User;
            const int country = cAlertCountryCodes.indexOf(user.Mobile.left(2));
            CbxCountry->setCurrentIndex(country < 0 ? 0 : country);
            TbxMobileNumber->setText(user.Mobile.mid(2));
            TbxEmailAlert->setText(user.EmailAlert);
            ChkSMSEnabled->setChecked(user.SMSEnabled);
            ChkEmailEnabled->setChecked(user.EmailEnabled);
            // Set before EnableAlertEditor, which decides from it whether the push boxes can be
            // used.
            FServerSupportsPushNotifications = user.PushSupported;
            ChkPushNotificationEnabled->setChecked(user.PushEnabled);
            EnableAlertEditor();
            // Setting the text by code does not run this handler, so the address is checked here
            // to colour the box. The state it gives "Save Changes" is overwritten further down.
            TbxEmailAlertChange();

            FAlertRules.clear();
            // Assumes the worst until a whole list has been read, so a failed request, a refusal
            // or an unreadable reply leaves saving blocked. Otherwise an empty list could be
            // stored over the rules on the server.
            FAlertsPartial = true;
            try {
                // Throws the error kept by the task again, so that one handler below reports both
                // a failed request and a reply that cannot be read.
                if (load->AlertsError)
                    std::rethrow_exception(load->AlertsError);
                if (const std::optional<QString> refusal = AlertsRefusal(load->Alerts)) {
                    ZuGUICommon::ShowInformation(QStringLiteral("Get alerts failed: ") + *refusal, {}, this);
                } else {
                    AlertRules::TAlertList list = AlertRules::ReadAlertList(load->Alerts);
                    FAlertRules = std::move(list.Rules);
                    FAlertsPartial = !list.Complete;
                    if (!list.Complete)
                        ZuGUICommon::ShowInformation(cAlertsPartialList, {}, this);
                }
            } catch (...) {
                FAlertRules.clear();
                ZuGUICommon::ShowInformation(ExceptionMessage(std::current_exception()), cAlertsLoginCaption, this);
            }
            AlertRules::SortRules(FAlertRules);
            ShowAlertRules();
            // What was just loaded is by definition unchanged. This comes after
            // TbxEmailAlertChange, which may have enabled the button.
            BtnSaveAlerts->setEnabled(false);
            actAddUpdate();
            // Also reached when the rule list failed or was partial, but not after a failed
            // sign-in, refused user data or user data that could not be read.
            if (Then)
                Then();
        });
}

void TWelcomeForm::GetAlerts()
{
    // The old rules leave the page before the new ones are asked for, so a failure shows an empty
    // list rather than an outdated one.
    FAlertRules.clear();
    ShowAlertRules();
    if (FAlertsUserID != SignedInUserID()) {
        ZuGUICommon::ShowInformation(cAlertsUserChanged, {}, this);
        return;
    }
    if (AlertsRequestRunning())
        return;
    const ILoggerPtr log = GetLog();
    // Shared by both lambdas: the task writes it, and the completion reads it after the task has
    // ended.
    auto reply = std::make_shared<QJsonObject>();
    RunAlertsRequest(
        [reply, log, token = TAuthState::Instance().Auth()->Token] {
            TAlertServer client([log](const QString& text) { log->Debug(text); });
            *reply = client.MakeRequest(QStringLiteral("getalerts.htm"), {AlertsParam("token", token)});
        },
        [this, reply](std::exception_ptr error) {
            // As in AlertLogin, saving stays blocked on each of the early returns below; a
            // completely read list lifts the block.
            FAlertsPartial = true;
            if (error) {
                HandleUnhandledException(error, this, true);
                return;
            }
            if (const std::optional<QString> refusal = AlertsRefusal(*reply)) {
                ZuGUICommon::ShowInformation(QStringLiteral("Get alerts failed: ") + *refusal, {}, this);
                return;
            }
            AlertRules::TAlertList list;
            try {
                list = AlertRules::ReadAlertList(*reply);
            } catch (...) {
                HandleUnhandledException(std::current_exception(), this, true);
                return;
            }
            FAlertRules = std::move(list.Rules);
            FAlertsPartial = !list.Complete;
            if (!list.Complete) {
                ZuGUICommon::ShowInformation(cAlertsPartialList, {}, this);
                // After a complete list the button is left as it was, so unsaved delivery details
                // still count as changes.
                BtnSaveAlerts->setEnabled(false);
            }
            AlertRules::SortRules(FAlertRules);
            ShowAlertRules();
        });
}

void TWelcomeForm::BtnSaveAlertsClick(std::function<void()> Then)
{
    // Checked before the settings are written, so a click that starts no request stores nothing
    // either.
    if (AlertsRequestRunning())
        return;
    FSettings->SetAsString(QStringLiteral("User.MobileCountry"), CbxCountry->currentText());
    // The leading zero is dropped because the country code goes in front: "0400111222" with "61"
    // is sent as "61400111222". The field is changed too, so the page shows what is stored.
    if (TbxMobileNumber->text().startsWith(QLatin1Char('0')))
        TbxMobileNumber->setText(TbxMobileNumber->text().mid(1));
    FSettings->SetAsString(QStringLiteral("User.MobileNumber"), TbxMobileNumber->text());
    FSettings->SetAsString(QStringLiteral("User.EmailAlert"), TbxEmailAlert->text());
    // The settings above are written before the request starts and keep the new values even if the
    // server then refuses them.
    SetAlerts(std::move(Then));
}

void TWelcomeForm::SetAlerts(std::function<void()> Then)
{
    // Also covers a change of user made after the load: the rules on the page would otherwise be
    // stored for the wrong account.
    if (FAlertsUserID != SignedInUserID()) {
        ZuGUICommon::ShowInformation(cAlertsUserChanged, {}, this);
        return;
    }
    // What the server holds is more than the page received: saving would replace it.
    if (FAlertsPartial) {
        ZuGUICommon::ShowInformation(cAlertsPartialList, {}, this);
        return;
    }
    if (AlertsRequestRunning())
        return;
    const TAuthState::TAuthPtr auth = TAuthState::Instance().Auth();
    // Both parameter lists are built here because they read widgets, which the pool must not do.
    // "count" is the number of rules contained in "alerts", so the two must come from the same
    // state of FAlertRules.
    const QStringList alerts{AlertsParam("token", auth->Token),
                             AlertsParam("count", QString::number(FAlertRules.size())),
                             AlertsParam("alerts", AlertRules::RuleArrayText(FAlertRules))};
    QStringList userData{AlertsParam("token", auth->Token),
                         AlertsParam("target", auth->UserID),
                         AlertsParam("smsEnabled", ChkSMSEnabled->isChecked() ? QStringLiteral("1") : QStringLiteral("0")),
                         AlertsParam("emailEnabled", ChkEmailEnabled->isChecked() ? QStringLiteral("1") : QStringLiteral("0")),
                         AlertsParam("emailAlert", TbxEmailAlert->text().trimmed()),
                         AlertsParam("mobile", (CbxCountry->currentText() + TbxMobileNumber->text()).trimmed())};
    // A server without push support is not sent the parameter at all, rather than a "0".
    if (FServerSupportsPushNotifications)
        userData << AlertsParam("pushNotificationEnabled",
                                ChkPushNotificationEnabled->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    struct TSave
    {
        // Two separate results, because the second request is sent even when the server refuses
        // the first; both refusals can then be reported.
        std::optional<QString> AlertsRefused;
        std::optional<QString> UserDataRefused;
    };
    auto save = std::make_shared<TSave>();
    const ILoggerPtr log = GetLog();
    RunAlertsRequest(
        [save, log, alerts, userData] {
            TAlertServer client([log](const QString& text) { log->Debug(text); });
            // The rules go first. If this request throws, the delivery details are not sent, while
            // a refusal in the reply does not stop them.
            save->AlertsRefused = AlertsRefusal(client.MakeRequest(QStringLiteral("setalerts.htm"), alerts));
            save->UserDataRefused = AlertsRefusal(client.MakeRequest(QStringLiteral("setuserdata.htm"), userData));
        },
        [this, save, Then = std::move(Then)](std::exception_ptr error) {
            // A save that did not go through keeps "Save Changes", and the question at
            // closing, for another try.
            if (error) {
                HandleUnhandledException(error, this, true);
                return;
            }
            if (save->AlertsRefused)
                ZuGUICommon::ShowInformation(QStringLiteral("Set alerts failed: ") + *save->AlertsRefused, {}, this);
            if (save->UserDataRefused)
                ZuGUICommon::ShowInformation(QStringLiteral("Set user data failed: ") + *save->UserDataRefused, {}, this);
            // One refusal is enough to leave the page unsaved, so the next try sends both parts
            // again, including the one that was accepted.
            if (save->AlertsRefused || save->UserDataRefused)
                return;
            // Marks the page as saved before Then runs, since Then may ask HasUnsavedAlerts or
            // start a load.
            BtnSaveAlerts->setEnabled(false);
            if (Then)
                Then();
        });
}

void TWelcomeForm::EnableAlertEditor()
{
    for (QWidget* w : std::initializer_list<QWidget*>{TbxEmailAlert, CbxCountry, TbxMobileNumber, ChkEmailEnabled,
                                                      ChkSMSEnabled})
        w->setEnabled(true);
    ChkPushNotificationEnabled->setEnabled(FServerSupportsPushNotifications);
    // Turns on CbxAlertType along with the rest of the group, which is what CbxAlertTypeClick
    // below looks at. The push box is set after it, because its state depends on the server as
    // well.
    ZuGUICommon::EnableControls(*grpAddAlert, true, false);
    ChkAlertPush->setEnabled(FServerSupportsPushNotifications);
    // Unticked as well as disabled, so that no earlier tick stays visible.
    if (!FServerSupportsPushNotifications)
        ChkAlertPush->setChecked(false);
    // Comes last: it narrows the enabled group down to the fields that the chosen type uses.
    CbxAlertTypeClick();
}

void TWelcomeForm::ShowAlertRules(int Selected)
{
    {
        // Without the blocker, clearing and selecting would run lvAlertsSelectItem in the middle
        // of the rebuild, when rows and rules do not match. It ends with this scope, and the
        // handler is then called once by hand.
        const QSignalBlocker blocker(lvAlerts);
        // Row n of the tree must show FAlertRules[n], since selecting, updating and deleting use
        // the row as the index. Code that changes or sorts the rules therefore has to rebuild the
        // rows through here.
        lvAlerts->clear();
        for (const TAlertRule& rule : FAlertRules)
            new QTreeWidgetItem(lvAlerts, {rule.Type, rule.Item, AlertRules::ValueToUserText(rule.Value), rule.Action,
                                           rule.Day, rule.From, rule.To, rule.Active});
        // The default of -1, like a row past the end, selects nothing, which puts the editor back
        // to "Add".
        if (Selected >= 0 && Selected < lvAlerts->topLevelItemCount())
            lvAlerts->setCurrentItem(lvAlerts->topLevelItem(Selected));
    }
    lvAlertsSelectItem();
}

// ------------------------------------------------------------------------------ editor

void TWelcomeForm::TbxEmailAlertChange()
{
    const bool valid = IsValidAlertEmail(TbxEmailAlert->text());
    // A default palette sets no colours of its own, so assigning it to a valid address removes the
    // warning background and the theme's colours apply again.
    QPalette palette;
    if (!valid) {
        palette = TbxEmailAlert->palette();
        palette.setColor(QPalette::Base, TQuorvaneThemes::AdaptColour(cAlertsInvalidEmail));
    }
    TbxEmailAlert->setPalette(palette);
    // The new contents are not compared with the loaded ones, so typing a character and deleting
    // it again still counts as a change. An invalid address or a partial list keeps the button
    // off.
    BtnSaveAlerts->setEnabled(valid && !FAlertsPartial);
}

// Adapts the editor to the type: which fields are on, which ID field is shown and what it offers.
// It resets the region and ID, so a rule's own values have to be filled in after this call.
void TWelcomeForm::CbxAlertTypeClick()
{
    const int index = CbxAlertType->currentIndex();
    if (index < 0 || index >= static_cast<int>(AlertRuleTypes.size()))
        return;
    const TAlertRuleType& type = AlertRuleTypes[static_cast<std::size_t>(index)];
    // The editor is on once a load enabled it; until then every control stays off.
    const bool on = CbxAlertType->isEnabled();
    // A type without an ID kind switches off both the region and the ID, whatever its other two
    // flags say.
    const bool hasID = type.IDKind != TAlertRuleIDKind::ikNone;
    const bool region = type.Region && hasID;
    const bool id = type.ID && hasID;

    TbxAlertValue->setEnabled(on && type.Value);
    // Cleared so that no number from the previous type stays visible in a box that no longer
    // applies.
    if (!type.Value)
        TbxAlertValue->clear();
    CbxAlertRegion->setEnabled(on && region);
    // Constraint IDs are typed freely; the other kinds choose from the list.
    const bool constraint = type.IDKind == TAlertRuleIDKind::ikConstraint;
    TbxAlertID->setHidden(!constraint);
    CbxAlertID->setHidden(constraint);
    TbxAlertID->setEnabled(on && id);
    CbxAlertID->setEnabled(on && id);
    ChkAlertSMS->setEnabled(on && type.SMS);
    // Cleared as well as disabled, because actAddExecute looks at the tick of this box and not at
    // its enabled state.
    if (!type.SMS)
        ChkAlertSMS->setChecked(false);

    // A first filling of the ID field. For a type with a region, the call of CbxAlertRegionClick
    // below replaces the list, which is how units get their real entries. ikRegion sets nothing
    // here for that reason.
    switch (type.IDKind) {
    case TAlertRuleIDKind::ikNone:
    case TAlertRuleIDKind::ikUnit: CbxAlertID->SetItems({QStringLiteral("*")}); break;
    case TAlertRuleIDKind::ikInterconnector: CbxAlertID->SetItems(cAlertInterconnectorIDs); break;
    case TAlertRuleIDKind::ikGasHub: CbxAlertID->SetItems(cAlertGasHubIDs); break;
    case TAlertRuleIDKind::ikConstraint: TbxAlertID->setText(QStringLiteral("*")); break;
    case TAlertRuleIDKind::ikRegion: break;
    }
    if (region) {
        CbxAlertRegion->setCurrentIndex(0);
        CbxAlertRegionClick();
    }
    // Short lists get a low drop-down and long ones a tall one: the seven gas hub entries give 90,
    // a list of 11 or more gives 500.
    CbxAlertID->DropDownHeight = CbxAlertID->count() < 11 ? 90 : 500;
    actAddUpdate();
}

void TWelcomeForm::CbxAlertRegionClick()
{
    // Rebuilds the ID list for the chosen region. The old IDs go first, since they belong to the
    // previous region.
    CbxAlertID->Clear();
    const int index = CbxAlertType->currentIndex();
    if (index < 0 || index >= static_cast<int>(AlertRuleTypes.size()))
        return;
    const TAlertRuleType& type = AlertRuleTypes[static_cast<std::size_t>(index)];
    if (!type.Region || type.IDKind == TAlertRuleIDKind::ikNone)
        return;
    const QString region = CbxAlertRegion->currentText();
    QStringList ids;
    if (type.IDKind == TAlertRuleIDKind::ikUnit) {
        // "*" stands for the units of all regions and is offered with the region "*"; a single
        // region lists just its own units.
        if (region == QLatin1String("*"))
            ids << QStringLiteral("*");
        // Stays null when the market data cannot be fetched. The editor then still works, with "*"
        // or nothing in the list and a warning in the log.
        IMarketDataPtr market;
        try {
            market = Session::GetMarketData();
        } catch (const std::exception& e) {
            GetLog()->Warn(QStringLiteral("No market units for the alert editor: ") + QString::fromUtf8(e.what()));
        }
        const TDateTime today = ZuDateUtils::AESTToday();
        // The enumerable outlives the loop: a temporary would go before its first step.
        const IEnumerablePtr<TMarketUnitPtr> marketUnits = market ? market->MarketUnits() : nullptr;
        if (marketUnits)
            for (const TMarketUnitPtr& unit : *marketUnits) {
                // Keeps units in service today: one commissioned today is listed, one
                // decommissioned today is not. Interconnectors are left out because they have
                // their own ID kind.
                if (!unit || unit->Ignored() || unit->CommissionDate() > today || unit->DecommissionDate() <= today
                    || unit->DispatchableUnitType() == TDispatchableUnitType::Interconnector)
                    continue;
                if (region == QLatin1String("*") || unit->RegionName() == region)
                    ids << unit->DUID();
            }
    } else {
        // With "*" as the ID, actAddExecute stores the region itself as the rule's item.
        ids << QStringLiteral("*");
    }
    CbxAlertID->SetItems(ids);
    CbxAlertID->DropDownHeight = CbxAlertID->count() < 11 ? 90 : 500;
}

void TWelcomeForm::lvAlertsSelectItem()
{
    const QList<QTreeWidgetItem*> selected = lvAlerts->selectedItems();
    const int row = selected.isEmpty() ? -1 : lvAlerts->indexOfTopLevelItem(selected.first());
    // Without a selected rule the fields keep their contents, so after adding an alert the user
    // can change a detail and add the next one.
    if (row < 0 || row >= static_cast<int>(FAlertRules.size())) {
        BtnAlertAdd->setText(QStringLiteral("Add"));
        BtnAlertDelete->setEnabled(false);
        actAddUpdate();
        return;
    }
    const TAlertRule rule = FAlertRules[static_cast<std::size_t>(row)];
    const int typeIndex = CbxAlertType->findText(rule.Type);
    // A type that is not in the list leaves the combo on its current entry, and the editor follows
    // that one.
    if (typeIndex >= 0)
        CbxAlertType->setCurrentIndex(typeIndex);
    // Has to run before the fields are filled, because it resets the region and ID and may clear
    // the value. It is called directly since setCurrentIndex does not emit activated.
    CbxAlertTypeClick();
    const TAlertRuleType* type = FindAlertRuleType(CbxAlertType->currentText());
    const bool hasID = type && type->IDKind != TAlertRuleIDKind::ikNone;
    if (hasID && type->Region) {
        // Item holds either a region or an ID. "NSW1" is found at index 2; a unit's ID is not
        // found and selects "*", which lists the units of all regions.
        const int region = CbxAlertRegion->findText(rule.Item);
        CbxAlertRegion->setCurrentIndex(region < 0 ? 0 : region);
        // Refills the ID list for the region just set, so it must come before the rule's ID is put
        // in.
        CbxAlertRegionClick();
    } else {
        CbxAlertRegion->setCurrentIndex(0);
    }
    if (hasID && type->ID) {
        if (!TbxAlertID->isHidden())
            TbxAlertID->setText(rule.Item);
        else
            CbxAlertID->SetText(rule.Item);
    }
    // Rules hold the value in the machine format; the box shows the user's format, which
    // GetAlertValue converts back.
    TbxAlertValue->setText(AlertRules::ValueToUserText(rule.Value));
    // A type that sends no SMS keeps the box off whatever the rule held.
    ChkAlertSMS->setChecked(ChkAlertSMS->isEnabled() && rule.Action.contains(QLatin1Char('S')));
    // Action is a string of letters, S for SMS, E for e-mail and P for push: "SE" ticks the first
    // two boxes.
    ChkAlertEmail->setChecked(rule.Action.contains(QLatin1Char('E')));
    ChkAlertPush->setChecked(rule.Action.contains(QLatin1Char('P')));
    const int day = CbxAlertDays->findText(rule.Day);
    // A day or hour that is not in its list falls back to the widest choice: "7 days", from
    // "0:00", to "24:00".
    CbxAlertDays->setCurrentIndex(day < 0 ? 0 : day);
    const int from = CbxAlertFrom->findText(rule.From);
    CbxAlertFrom->setCurrentIndex(from < 0 ? 0 : from);
    const int to = CbxAlertTo->findText(rule.To);
    CbxAlertTo->setCurrentIndex(to < 0 ? CbxAlertTo->count() - 1 : to);
    ChkAlertActive->setChecked(rule.Active.contains(QLatin1Char('Y')));
    // From here on actAddExecute replaces this rule instead of adding another.
    BtnAlertAdd->setText(QStringLiteral("Update"));
    BtnAlertDelete->setEnabled(true);
    actAddUpdate();
}

void TWelcomeForm::actAddUpdate()
{
    // Starts from whether the editor is on and drops to false at the first condition that fails.
    // Hidden or disabled fields are passed over, since the chosen type does not use them.
    bool enabled = CbxAlertType->isEnabled();
    if (!CbxAlertID->isHidden() && CbxAlertID->isEnabled() && CbxAlertID->Text().isEmpty())
        enabled = false;
    if (!TbxAlertID->isHidden() && TbxAlertID->isEnabled() && TbxAlertID->text().isEmpty())
        enabled = false;
    if (CbxAlertType->currentIndex() < 0 || (CbxAlertRegion->isEnabled() && CbxAlertRegion->currentIndex() < 0))
        enabled = false;
    QString value;
    if (!GetAlertValue(value))
        enabled = false;
    // An alert needs at least one way of being sent. The push box counts only while enabled,
    // because lvAlertsSelectItem can tick it from a rule although the server has no push support.
    if (!ChkAlertSMS->isChecked() && !ChkAlertEmail->isChecked()
        && !(ChkAlertPush->isEnabled() && ChkAlertPush->isChecked()))
        enabled = false;
    // Compares the texts, as the same hour has different indexes in the two lists: "5:00" is index
    // 5 in From and 4 in To. Just the empty span is refused; "22:00" to "6:00" passes.
    if (CbxAlertFrom->currentText() == CbxAlertTo->currentText())
        enabled = false;
    BtnAlertAdd->setEnabled(enabled);
}

void TWelcomeForm::actAddExecute()
{
    // Evaluated again, so that a direct call obeys the same conditions as a click on the button.
    actAddUpdate();
    if (!BtnAlertAdd->isEnabled())
        return;
    TAlertRule rule;
    // Read before the old rule is removed, so an unreadable value leaves the list unchanged.
    if (!GetAlertValue(rule.Value))
        return;
    const QList<QTreeWidgetItem*> selected = lvAlerts->selectedItems();
    const int row = selected.isEmpty() ? -1 : lvAlerts->indexOfTopLevelItem(selected.first());
    // An update removes the old rule and appends the new one below; sorting then decides its
    // place, so its row can change.
    if (BtnAlertAdd->text() == QLatin1String("Update") && row >= 0 && row < static_cast<int>(FAlertRules.size()))
        FAlertRules.erase(FAlertRules.begin() + row);
    rule.Type = CbxAlertType->currentText();
    const bool constraint = !TbxAlertID->isHidden();
    const QString id = constraint ? TbxAlertID->text() : CbxAlertID->Text();
    const bool idEnabled = constraint ? TbxAlertID->isEnabled() : CbxAlertID->isEnabled();
    // A specific ID wins over the region: the hub "BRI" is stored as "BRI", while the region
    // "NSW1" with "*" or a disabled ID field is stored as "NSW1".
    rule.Item = idEnabled && id != QLatin1String("*") ? id : CbxAlertRegion->currentText();
    // Letters are appended in the order S, E, P, so ticking all three gives "SEP" and e-mail alone
    // gives "E".
    if (ChkAlertSMS->isChecked())
        rule.Action += QLatin1Char('S');
    if (ChkAlertEmail->isChecked())
        rule.Action += QLatin1Char('E');
    if (ChkAlertPush->isEnabled() && ChkAlertPush->isChecked())
        rule.Action += QLatin1Char('P');
    rule.Day = CbxAlertDays->currentText();
    rule.From = CbxAlertFrom->currentText();
    rule.To = CbxAlertTo->currentText();
    rule.Active = ChkAlertActive->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
    FAlertRules.push_back(rule);
    AlertRules::SortRules(FAlertRules);
    // Nothing is selected afterwards, so the button returns to "Add" and another press does not
    // replace the rule just stored.
    ShowAlertRules();
    // Marks the page as changed, under the same conditions as an edit of the delivery details. The
    // rule itself reaches the server with "Save Changes".
    TbxEmailAlertChange();
}

void TWelcomeForm::BtnAlertDeleteClick()
{
    const QList<QTreeWidgetItem*> selected = lvAlerts->selectedItems();
    const int row = selected.isEmpty() ? -1 : lvAlerts->indexOfTopLevelItem(selected.first());
    if (row < 0 || row >= static_cast<int>(FAlertRules.size()))
        return;
    // Removes the rule from the page's list; the server keeps it until the changes are saved.
    FAlertRules.erase(FAlertRules.begin() + row);
    AlertRules::SortRules(FAlertRules);
    ShowAlertRules();
    // With a partial list the button stays off, since storing it would also drop the rules that
    // did not arrive.
    BtnSaveAlerts->setEnabled(!FAlertsPartial);
}

// ------------------------------------------------------------------------ change of user

void TWelcomeForm::BtnChangeUserClick()
{
    if (AlertsRequestRunning())
        return;
    QString email;
    QString key;
    // A cancelled dialog leaves the current user signed in.
    if (!TfrmLoginPassword::Execute(this, email, key))
        return;
    // LoginToServer takes the digest, as it does with the stored MD5Key in AlertLogin. The
    // completion keeps the same digest in the settings.
    const QString digest = TAlertServer::MD5(key);
    const TAuthState::TAuthPtr current = TAuthState::Instance().Auth();
    // Starts as a copy of the current details, which the sign-in fills in. The shared pointer
    // around the unique one is needed because a std::function must be copyable, and a lambda
    // holding a unique_ptr is not.
    auto fresh = std::make_shared<std::unique_ptr<TAuth>>(std::make_unique<TAuth>(*current));
    const ILoggerPtr log = GetLog();
    RunAlertsRequest(
        [fresh, log, email, digest, token = current->Token, jwt = current->JSONWebToken] {
            TAlertServer client([log](const QString& text) { log->Debug(text); });
            TDateTime lastLogin = 0;
            client.LoginToServer(email, digest, token, jwt, **fresh, lastLogin, GlobalFunctions::GetClientID(),
                                 TQuorvaneClientApplication::ncaQuorvaneDesktop, {});
        },
        [this, fresh, digest](std::exception_ptr error) {
            // On failure neither the signed-in user, the labels nor the settings have changed.
            if (error) {
                ZuGUICommon::ShowInformation(ExceptionMessage(error), cAlertsLoginCaption, this);
                return;
            }
            // Both are copied out before SetAuth is given the object, and *fresh is not used after
            // that.
            const QString userName = (*fresh)->UserName;
            const QString userEmail = (*fresh)->Email;
            // FAlertsUserID keeps the ID of the user the page was loaded for. If the new user has
            // another ID, GetAlerts and SetAlerts refuse until AlertLogin has loaded the page
            // again.
            TAuthState::Instance().SetAuth(*fresh);
            LblUserName->setText(userName);
            LblAlertsName->setText(QStringLiteral("Quorvane alerts for ") + userName);
            // Written after the sign-in has succeeded, so the settings do not end up with details
            // the server rejected.
            FSettings->SetAsString(QStringLiteral("User.Name"), userName);
            FSettings->SetAsString(QStringLiteral("User.Email"), userEmail);
            FSettings->SetAsString(QStringLiteral("User.Key"), digest);
        });
}

} // namespace qv
