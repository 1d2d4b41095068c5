#pragma once
// A chart window whose table is a report list: a "Time-ending" column and one column
// per switched-on series. The window fills it itself (when the table shows); a column
// the user narrows to nothing is left out of the copy.

#include "BaseDisplay.h"
#include "DisplayTableModel.h"

QT_BEGIN_NAMESPACE
class QTreeView;
QT_END_NAMESPACE

namespace qv {

class TfrmBaseDisplayWithListView : public TBaseDisplayForm
{
    Q_OBJECT
public:
    TfrmBaseDisplayWithListView();
    ~TfrmBaseDisplayWithListView() override;

    void ShowChart() override;
    void ShowTable() override;
    void UpdateTable() override;
    void CopyGridToClipboard() override;

    TDisplayTableModel& TableModel() const { return *FModel; }

    QTreeView* lvTable;

private:
    TDisplayTableModel* FModel;
};

} // namespace qv
