/*
 * Overrides append one line of text to Calls and do nothing more. Those that should give a form
 * return null, so the request is visible to a test but no second window opens. Flattening the
 * arguments to text lets a test compare a whole sequence of calls with one QStringList.
 */
#pragma once
// The main window as a recorder: the views' tests hand it to a window and read back,
// in order, each operation the window asked of the main window, with its arguments.

#include "PriceBarIntf.h"

#include <QStringList>

namespace qv::test {

class TRecordingMainWindow : public IPriceBarForm
{
public:
    void LiveDataRefresh() override { Calls << QStringLiteral("LiveDataRefresh"); }
    TFeatureForm* NewTimeMachine(const QString& DUID, TDateTime Date, bool ShowPanels,
                                 const QString& Caption) override
    {
        // Date is written as a number in arg's default format, so a test should build its expected
        // line with the same arg call.
        Calls << QStringLiteral("NewTimeMachine(%1,%2,%3,%4)").arg(DUID).arg(Date).arg(Text(ShowPanels), Caption);
        return nullptr;
    }
    TFeatureForm* NewConstraintsList(const QString& InterconnectorID) override
    {
        Calls << QStringLiteral("NewConstraintsList(%1)").arg(InterconnectorID);
        return nullptr;
    }
    TFeatureForm* OpenNetwork(TLiveNetwork Region, bool HideLeftPanel, TDateTime DispatchTime) override
    {
        // The region appears as its enum number, not as a name.
        Calls << QStringLiteral("OpenNetwork(%1,%2,%3)")
                     .arg(static_cast<int>(Region))
                     .arg(Text(HideLeftPanel))
                     .arg(DispatchTime);
        return nullptr;
    }
    TFeatureForm* NewLiveChart(const QString& Title, const QStringList& Definitions) override
    {
        // The title and the definitions share one separator: title T with A and B gives
        // "NewLiveChart(T|A|B)", and no definitions give "NewLiveChart(T|)".
        Calls << QStringLiteral("NewLiveChart(%1|%2)").arg(Title, Definitions.join(u'|'));
        return nullptr;
    }
    TFeatureForm* OpenDUIDForm(const QString& DUID, const QString& UnitGroup, bool ShowOptionPanels) override
    {
        Calls << QStringLiteral("OpenDUIDForm(%1,%2,%3)").arg(DUID, UnitGroup, Text(ShowOptionPanels));
        return nullptr;
    }
    TFeatureForm* OpenOverview() override
    {
        Calls << QStringLiteral("OpenOverview");
        return nullptr;
    }
    void ClearAvalanche() override { Calls << QStringLiteral("ClearAvalanche"); }
    void actConfigureExecute(QWidget* /*Caller*/) override { Calls << QStringLiteral("actConfigureExecute"); }
    TFeatureForm* OpenDefaultDUIDForm() override
    {
        Calls << QStringLiteral("OpenDefaultDUIDForm");
        return nullptr;
    }

    // "Operation(argument,...)" per call, oldest first.
    QStringList Calls;

private:
    // Gives a QString, so a flag fits the arg overload that takes several strings at once.
    static QString Text(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
};

} // namespace qv::test
