/*
 * Turns a combo box into a list of check boxes. The check state lives only in the model's items;
 * the joined text and the painted label are worked out from it on demand. Mouse releases arrive
 * through the event filter and key picks through the activated signal, and both end in Toggle and
 * SetChecked, which repaints and emits TextChanged.
 */
#include "CheckListCombo.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

#include <algorithm>

namespace qv {

TCheckListCombo::TCheckListCombo(QWidget* parent) : QComboBox(parent)
{
    setModel(new QStandardItemModel(this));
    view()->viewport()->installEventFilter(this);
    // Keys pick as the mouse does.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) { Toggle(index); });
}

void TCheckListCombo::SetItems(QStringList items)
{
    if (Sorted)
        std::sort(items.begin(), items.end());
    auto* items_ = static_cast<QStandardItemModel*>(model());
    items_->clear();
    for (const QString& text : items) {
        auto* item = new QStandardItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        items_->appendRow(item);
    }
    // No entry is current, since the checks and not the current index carry the choice.
    setCurrentIndex(-1);
    update();
    emit TextChanged();
}

QString TCheckListCombo::Text() const
{
    QStringList checked;
    for (int i = 0; i < count(); ++i)
        if (IsChecked(i))
            checked << itemText(i);
    return checked.join(QLatin1Char(','));
}

void TCheckListCombo::SetText(const QString& text)
{
    // Empty parts are skipped, so ",A,B," checks the same entries as "A,B". Names must match
    // exactly; blanks around them are not trimmed.
    const QStringList names = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i < count(); ++i)
        setItemData(i, names.contains(itemText(i)) ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    update();
    emit TextChanged();
}

bool TCheckListCombo::IsChecked(int index) const
{
    return itemData(index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TCheckListCombo::SetChecked(int index, bool checked)
{
    // Setting the state an entry already has emits nothing, unlike SetText, which signals on every
    // call.
    if (index < 0 || index >= count() || IsChecked(index) == checked)
        return;
    setItemData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    update();
    emit TextChanged();
}

void TCheckListCombo::Toggle(int index) { SetChecked(index, !IsChecked(index)); }

void TCheckListCombo::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style option comes filled from the current index; the joined text replaces that.
    option.currentText = Text();
    option.currentIcon = {};
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TCheckListCombo::showPopup()
{
    QComboBox::showPopup();
    // The popup's frame is sized after the base class has shown it. The comparison with window()
    // keeps the height from being forced on the window that holds the combo box.
    if (QWidget* frame = view()->window(); frame && frame != window())
        frame->setFixedHeight(std::max(DropDownHeight, 40));
}

bool TCheckListCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QModelIndex index = view()->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid())
            Toggle(index.row());
        // The release is swallowed even beside an entry. If QComboBox saw it, it would close the
        // list and emit activated, which would toggle the entry a second time.
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

} // namespace qv
