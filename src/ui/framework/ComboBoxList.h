#pragma once
// A combo box as a drop-down list of the foundation's (IDropDownList): what the unit
// groups' combo updater keeps in step with the user's unit groups.

#include "UnitGroups.h"

#include <QComboBox>

namespace qv {

class TComboBoxList final : public IDropDownList
{
public:
    explicit TComboBoxList(QComboBox& Combo) : FCombo(Combo) {}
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
