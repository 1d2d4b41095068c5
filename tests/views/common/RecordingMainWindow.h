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
    void NewTimeMachine(const QString& DUID, TDateTime Date, bool ShowPanels, const QString& Caption) override
    {
        Calls << QStringLiteral("NewTimeMachine(%1,%2,%3,%4)")
                     .arg(DUID)
                     .arg(Date)
                     .arg(ShowPanels ? QStringLiteral("true") : QStringLiteral("false"), Caption);
    }
    void NewConstraintsList(const QString& InterconnectorID) override
    {
        Calls << QStringLiteral("NewConstraintsList(%1)").arg(InterconnectorID);
    }

    // "Operation(argument,...)" per call, oldest first.
    QStringList Calls;
};

} // namespace qv::test
