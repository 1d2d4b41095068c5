#pragma once
// A unit-group combo box as the combo updater keeps it (the windows that pick a unit
// group share it).

#include "UnitGroups.h"

#include <QComboBox>

namespace qv {

class TComboBoxList final : public IDropDownList
{
public:
    explicit TComboBoxList(QComboBox& combo) : FCombo(combo) {}
    int Count() const override { return FCombo.count(); }
    QString Item(int Index) const override { return FCombo.itemText(Index); }
    void Clear() override { FCombo.clear(); }
    void Add(const QString& Item) override { FCombo.addItem(Item); }
    int ItemIndex() const override { return FCombo.currentIndex(); }
    void SetItemIndex(int Index) override { FCombo.setCurrentIndex(Index); }

private:
    QComboBox& FCombo;
};

} // namespace qv
