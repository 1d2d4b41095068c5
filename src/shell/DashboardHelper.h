#pragma once
// The hint that follows the making of a new dashboard: how windows are docked into it,
// with the way to the dashboards' help. The main window shows it modally while the
// setting "ShowDashboardHelper" holds and stores its "Show next time" box there.

#include "QuorvaneForm.h"

QT_BEGIN_NAMESPACE
class QCheckBox;
class QLabel;
QT_END_NAMESPACE

namespace qv {

class TfrmDashboardHelper : public TQuorvaneForm
{
    Q_OBJECT
public:
    explicit TfrmDashboardHelper(QWidget* owner = nullptr);

    // Opens the dashboard window's help page.
    void lblDashboardHelpClick();

    QLabel* lblDashboardHelp = nullptr;
    QLabel* lblDashboardVideo = nullptr;
    QCheckBox* chkShowNextTime = nullptr;
};

} // namespace qv
