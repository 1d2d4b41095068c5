/*
 * Runs a modal dialog for the bounds, logarithmic flags and capacity option of a left and a right
 * Y axis. SetAxisSettings copies a settings record into the controls; BtnOKClick checks the
 * bounds, writes the controls back to FAxisSettings and closes with mrOk, while Cancel leaves the
 * record as it was. On the left axis, scaling to capacity and the two bounds exclude each other,
 * which the toggled handlers enforce by ticking and enabling boxes. These handlers also run while
 * SetAxisSettings fills the form, so its order of assignments matters. The single getters and
 * setters work on the controls and do not touch FAxisSettings.
 */
#include "AxisScaling.h"

#include "ZuDialogs.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <utility>

namespace qv {

namespace AxisScalingHelpers {

// The edit's text as a whole number, fallback when it is none (an empty edit).
int WholeNumber(const QLineEdit* edit, int fallback)
{
    bool ok = false;
    // The validator lets through a lone sign and ten-digit numbers beyond the int range, such as
    // 9999999999. toInt rejects both, so they give the fallback too.
    const int value = edit->text().toInt(&ok);
    return ok ? value : fallback;
}

QLineEdit* NumberEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(QStringLiteral("0"), parent);
    // Whole numbers with an optional sign.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+-]?[0-9]{0,10}")), edit));
    return edit;
}

// The boxes of one axis in fixed rows, so both groups put them in the same places.
QGroupBox* AxisGroup(const QString& title, QCheckBox* max, QLineEdit* maxEdit, QCheckBox* min, QLineEdit* minEdit,
                     QCheckBox* capacity, QCheckBox* log, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(6, 6, 6, 6);
    // The check boxes span both columns and the edits sit in the second, so this narrow first
    // column indents each edit under its box.
    grid->setColumnMinimumWidth(0, 14);
    // Adding a widget to the group's layout also makes the group its parent. The check boxes
    // arrive without a parent and get their owner here.
    grid->addWidget(max, 0, 0, 1, 2);
    grid->addWidget(maxEdit, 1, 1);
    grid->addWidget(min, 2, 0, 1, 2);
    grid->addWidget(minEdit, 3, 1);
    if (capacity) {
        grid->addWidget(capacity, 4, 0, 1, 2);
    } else {
        // An unseen box holds the capacity row.
        auto* gap = new QCheckBox(QStringLiteral("Scale to capacity"), group);
        QSizePolicy keep = gap->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        gap->setSizePolicy(keep);
        gap->hide();
        grid->addWidget(gap, 4, 0, 1, 2);
    }
    grid->addWidget(log, 5, 0, 1, 2);
    // The empty last row takes up spare height, so the rows above stay together at the top.
    grid->setRowStretch(6, 1);
    return group;
}

} // namespace AxisScalingHelpers

TAxisScalingForm::TAxisScalingForm(QWidget* owner)
    : TQuorvaneForm(owner, Qt::Dialog)
{
    setWindowTitle(QStringLiteral("Y-Axis Scaling"));
    // The dialog's fixed size was drawn for an 8-point face.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    ChkLeftMax = new QCheckBox(QStringLiteral("Left Maximum"));
    TbxLeftMax = AxisScalingHelpers::NumberEdit(this);
    ChkLeftMin = new QCheckBox(QStringLiteral("Left Minimum"));
    TbxLeftMin = AxisScalingHelpers::NumberEdit(this);
    ChkLeftScaleCapacity = new QCheckBox(QStringLiteral("Scale to capacity"));
    // Hidden, it keeps its row so the two groups stay aligned.
    QSizePolicy keep = ChkLeftScaleCapacity->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ChkLeftScaleCapacity->setSizePolicy(keep);
    ChkLeftLog = new QCheckBox(QStringLiteral("Logarithmic"));
    GBoxLeftAxis = AxisScalingHelpers::AxisGroup(QStringLiteral("Left Axis"), ChkLeftMax, TbxLeftMax, ChkLeftMin,
                                                 TbxLeftMin, ChkLeftScaleCapacity, ChkLeftLog, this);

    ChkRightMax = new QCheckBox(QStringLiteral("Right Maximum"));
    TbxRightMax = AxisScalingHelpers::NumberEdit(this);
    ChkRightMin = new QCheckBox(QStringLiteral("Right Minimum"));
    TbxRightMin = AxisScalingHelpers::NumberEdit(this);
    ChkRightLog = new QCheckBox(QStringLiteral("Logarithmic"));
    GBoxRightAxis = AxisScalingHelpers::AxisGroup(QStringLiteral("Right Axis"), ChkRightMax, TbxRightMax, ChkRightMin,
                                                  TbxRightMin, nullptr, ChkRightLog, this);

    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);

    auto* groups = new QHBoxLayout;
    groups->setSpacing(4);
    groups->addWidget(GBoxLeftAxis);
    groups->addWidget(GBoxRightAxis);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(groups, 1);
    layout->addLayout(buttons);
    setFixedSize(292, 278);

    // Object names let tests and the accessibility tools find the controls.
    setObjectName(QStringLiteral("AxisScalingForm"));
    const std::pair<QWidget*, const char*> names[] = {
        {GBoxLeftAxis, "GBoxLeftAxis"}, {ChkLeftMax, "ChkLeftMax"}, {TbxLeftMax, "TbxLeftMax"},
        {ChkLeftMin, "ChkLeftMin"}, {TbxLeftMin, "TbxLeftMin"}, {ChkLeftScaleCapacity, "ChkLeftScaleCapacity"},
        {ChkLeftLog, "ChkLeftLog"}, {GBoxRightAxis, "GBoxRightAxis"}, {ChkRightMax, "ChkRightMax"},
        {TbxRightMax, "TbxRightMax"}, {ChkRightMin, "ChkRightMin"}, {TbxRightMin, "TbxRightMin"},
        {ChkRightLog, "ChkRightLog"}, {BtnOK, "BtnOK"}, {Button2, "Button2"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));

    // Until SetAxisSettings or a setter enables more, just the two logarithmic boxes can be used.
    for (QWidget* w : std::initializer_list<QWidget*>{ChkLeftMin, ChkLeftMax, ChkRightMin, ChkRightMax, TbxLeftMin,
                                                      TbxLeftMax, TbxRightMin, TbxRightMax, ChkLeftScaleCapacity})
        w->setEnabled(false);

    // The handlers also run when a box changes under program control.
    connect(ChkLeftMin, &QCheckBox::toggled, this, [this] { ChkLeftBoundClick(ChkLeftMin, TbxLeftMin); });
    connect(ChkLeftMax, &QCheckBox::toggled, this, [this] { ChkLeftBoundClick(ChkLeftMax, TbxLeftMax); });
    connect(ChkRightMin, &QCheckBox::toggled, TbxRightMin, &QWidget::setEnabled);
    connect(ChkRightMax, &QCheckBox::toggled, TbxRightMax, &QWidget::setEnabled);
    connect(ChkLeftScaleCapacity, &QCheckBox::toggled, this, &TAxisScalingForm::ChkLeftScaleCapacityClick);
    connect(BtnOK, &QPushButton::clicked, this, &TAxisScalingForm::BtnOKClick);
    connect(Button2, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

// True means that BtnOKClick accepted the input and FAxisSettings holds the new values. Fill the
// controls before calling this.
bool TAxisScalingForm::Execute()
{
    CentreOn(parentWidget());
    return ShowModal() == mrOk;
}

// The edit can be typed in while its box is ticked. Capacity scaling stays on offer with one left
// bound ticked, and is withdrawn when both are.
void TAxisScalingForm::ChkLeftBoundClick(QCheckBox* box, QLineEdit* edit)
{
    edit->setEnabled(box->isChecked());
    ChkLeftScaleCapacity->setEnabled(!(ChkLeftMin->isChecked() && ChkLeftMax->isChecked()));
}

// Unticking a bound here fires its toggled signal, so ChkLeftBoundClick runs in turn, disables the
// bound's edit and keeps the capacity box enabled; without that the user could not untick it
// again. Clearing the capacity box enables both bound boxes but does not bring their ticks back.
void TAxisScalingForm::ChkLeftScaleCapacityClick()
{
    const bool capacity = ChkLeftScaleCapacity->isChecked();
    for (QCheckBox* bound : {ChkLeftMin, ChkLeftMax}) {
        if (capacity)
            bound->setChecked(false);
        bound->setEnabled(!capacity);
    }
}

void TAxisScalingForm::SetAxisSettings(const TChartAxisSettings& value)
{
    FAxisSettings = value;
    // The tick is set before the enabled state, here and for the other boxes, because a changed
    // tick runs handlers that may alter enabled states set earlier.
    ChkLeftMin->setChecked(value.LeftMin);
    TbxLeftMin->setText(QString::number(value.LeftMinValue));
    ChkLeftMin->setEnabled(value.LeftMinEnabled);
    ChkLeftMax->setChecked(value.LeftMax);
    TbxLeftMax->setText(QString::number(value.LeftMaxValue));
    ChkLeftMax->setEnabled(value.LeftMaxEnabled);
    ChkLeftLog->setChecked(value.LeftLog);
    ChkLeftScaleCapacity->setChecked(value.LeftScaleCapacity);
    // Comes after the ticks of both bounds and of the capacity box: ChkLeftBoundClick writes this
    // same state whenever a left bound changes, and would overwrite an earlier value.
    ChkLeftScaleCapacity->setEnabled(value.LeftScaleCapacityEnabled);
    // Two ticked bounds outweigh the record's LeftScaleCapacityEnabled, the same rule
    // ChkLeftBoundClick applies when the user ticks them.
    if (ChkLeftMin->isChecked() && ChkLeftMax->isChecked())
        ChkLeftScaleCapacity->setEnabled(false);
    // A ticked capacity box clears and disables the two left bounds.
    if (ChkLeftScaleCapacity->isEnabled())
        ChkLeftScaleCapacityClick();
    // Children of a disabled group report isEnabled() as false whatever is set on them below.
    // BtnOKClick relies on this to leave out the right pair.
    GBoxRightAxis->setEnabled(value.FRightEnabled);
    ChkRightMin->setChecked(value.RightMin);
    TbxRightMin->setText(QString::number(value.RightMinValue));
    ChkRightMin->setEnabled(value.RightMinEnabled);
    ChkRightMax->setChecked(value.RightMax);
    TbxRightMax->setText(QString::number(value.RightMaxValue));
    ChkRightMax->setEnabled(value.RightMaxEnabled);
    ChkRightLog->setChecked(value.RightLog);
}

// Nothing is stored until both pairs have passed, so after the warning the dialog stays open with
// FAxisSettings unchanged.
void TAxisScalingForm::BtnOKClick()
{
    // A usable pair is checked whether or not its boxes are ticked; the right pair of a
    // disabled group is not usable.
    const auto valid = [](const QLineEdit* min, const QLineEdit* max) {
        // Equal bounds pass: 5 and 5 is accepted, 10 and 0 is not. An empty edit counts as 0, so a
        // minimum of 1 with an empty maximum is refused.
        return AxisScalingHelpers::WholeNumber(max, 0) >= AxisScalingHelpers::WholeNumber(min, 0);
    };
    // The minimum's box stands for its pair. Ticking capacity scaling disables the left one, so
    // leftover numbers in the left edits cannot block OK then.
    if ((ChkLeftMin->isEnabled() && !valid(TbxLeftMin, TbxLeftMax)) ||
        (ChkRightMin->isEnabled() && !valid(TbxRightMin, TbxRightMax))) {
        ZuDialogs::ShowWarning(cMinAboveMax, this);
        return;
    }
    // The record's enabled flags stay as SetAxisSettings stored them. The numbers are saved even
    // for unticked boxes, so they are there again when the record is next loaded.
    FAxisSettings.LeftMin = ChkLeftMin->isChecked();
    FAxisSettings.LeftMax = ChkLeftMax->isChecked();
    FAxisSettings.LeftLog = ChkLeftLog->isChecked();
    FAxisSettings.LeftScaleCapacity = ChkLeftScaleCapacity->isChecked();
    FAxisSettings.RightMin = ChkRightMin->isChecked();
    FAxisSettings.RightMax = ChkRightMax->isChecked();
    FAxisSettings.RightLog = ChkRightLog->isChecked();
    FAxisSettings.LeftMinValue = AxisScalingHelpers::WholeNumber(TbxLeftMin, 0);
    FAxisSettings.LeftMaxValue = AxisScalingHelpers::WholeNumber(TbxLeftMax, 0);
    FAxisSettings.RightMinValue = AxisScalingHelpers::WholeNumber(TbxRightMin, 0);
    FAxisSettings.RightMaxValue = AxisScalingHelpers::WholeNumber(TbxRightMax, 0);
    SetModalResult(mrOk);
}

// Enter presses the button that has the focus, so it cancels when Cancel is focused, and presses
// OK when the focus is elsewhere, as in an edit. Other keys leave Handled as it came in.
void TAxisScalingForm::DoDialogKey(QKeyEvent& Msg, bool& Handled)
{
    if (Msg.key() == Qt::Key_Return || Msg.key() == Qt::Key_Enter) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        (focused ? focused : BtnOK)->click();
        Handled = true;
    } else if (Msg.key() == Qt::Key_Escape) {
        Button2->click();
        Handled = true;
    }
}

// Hiding leaves the tick as it is. Since the box is disabled as well, ScaleToCapacity() still
// answers false.
void TAxisScalingForm::SetScaleOption(bool value)
{
    ChkLeftScaleCapacity->setVisible(value);
    ChkLeftScaleCapacity->setEnabled(value);
}

bool TAxisScalingForm::ScaleToCapacity() const
{
    return ChkLeftScaleCapacity->isChecked() && ChkLeftScaleCapacity->isEnabled();
}

// A changed tick runs ChkLeftScaleCapacityClick, so going to true clears and disables both left
// bounds, and going back to false enables them. False also disables the capacity box itself.
void TAxisScalingForm::SetScaleToCapacity(bool value)
{
    ChkLeftScaleCapacity->setEnabled(value);
    ChkLeftScaleCapacity->setChecked(value);
}

// Text that gives no number reads as 0 for a minimum and 100 for a maximum, so an emptied pair
// still spans a range.
int TAxisScalingForm::LeftMinimum() const { return AxisScalingHelpers::WholeNumber(TbxLeftMin, 0); }
int TAxisScalingForm::LeftMaximum() const { return AxisScalingHelpers::WholeNumber(TbxLeftMax, 100); }
int TAxisScalingForm::RightMinimum() const { return AxisScalingHelpers::WholeNumber(TbxRightMin, 0); }
int TAxisScalingForm::RightMaximum() const { return AxisScalingHelpers::WholeNumber(TbxRightMax, 100); }

namespace AxisScalingHelpers {

// Offers the bound without ticking it: the number is shown, but the edit stays as it was and the
// bound stays automatic until its box is ticked.
void WriteBound(QCheckBox* box, QLineEdit* edit, int value)
{
    box->setEnabled(true);
    edit->setText(QString::number(value));
}

} // namespace AxisScalingHelpers

void TAxisScalingForm::SetLeftMinimum(int value) { AxisScalingHelpers::WriteBound(ChkLeftMin, TbxLeftMin, value); }
void TAxisScalingForm::SetLeftMaximum(int value) { AxisScalingHelpers::WriteBound(ChkLeftMax, TbxLeftMax, value); }
void TAxisScalingForm::SetRightMinimum(int value) { AxisScalingHelpers::WriteBound(ChkRightMin, TbxRightMin, value); }
void TAxisScalingForm::SetRightMaximum(int value) { AxisScalingHelpers::WriteBound(ChkRightMax, TbxRightMax, value); }
// A bound is automatic while its box is unticked, whatever number its edit holds; callers should
// ask this before using the number.
bool TAxisScalingForm::AutoLeftMinimum() const { return !ChkLeftMin->isChecked(); }
bool TAxisScalingForm::AutoLeftMaximum() const { return !ChkLeftMax->isChecked(); }
bool TAxisScalingForm::AutoRightMinimum() const { return !ChkRightMin->isChecked(); }
bool TAxisScalingForm::AutoRightMaximum() const { return !ChkRightMax->isChecked(); }
bool TAxisScalingForm::LeftLog() const { return ChkLeftLog->isChecked(); }
void TAxisScalingForm::SetLeftLog(bool value) { ChkLeftLog->setChecked(value); }
bool TAxisScalingForm::RightLog() const { return ChkRightLog->isChecked(); }
void TAxisScalingForm::SetRightLog(bool value) { ChkRightLog->setChecked(value); }

} // namespace qv
