#pragma once
// A drop-down list of check boxes whose text is the checked entries joined with ","
// (in list order): the alert editor's ID list. Picking an entry toggles it; the list
// stays open for the next pick.

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace qv {

class TCheckListCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit TCheckListCombo(QWidget* parent = nullptr);

    // Replaces the entries, none checked; sorted when Sorted is set.
    void SetItems(QStringList items);
    void Clear() { SetItems({}); }
    // The checked entries joined with ",".
    QString Text() const;
    // Checks exactly the entries named in the comma list; names not in the list are
    // dropped.
    void SetText(const QString& text);
    void SetChecked(int index, bool checked);
    bool IsChecked(int index) const;

    bool Sorted = true;
    // The open list's height in pixels.
    int DropDownHeight = 90;

signals:
    void TextChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showPopup() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Toggle(int index);
};

} // namespace qv
