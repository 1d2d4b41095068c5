#pragma once
// The "Y-Axis Scaling" dialog of the chart windows: fixed whole-number bounds for the
// left and right value axes, logarithmic axes, and the left axis fixed to the capacity
// of what the window shows. Its whole state travels in and out as one record.

#include "QuorvaneForm.h"

QT_BEGIN_NAMESPACE
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
QT_END_NAMESPACE

namespace qv {

// A bound is automatic exactly when its flag (LeftMin, LeftMax, RightMin, RightMax) is
// false.
struct TChartAxisSettings
{
    bool LeftMin = false;
    int LeftMinValue = 0;
    bool LeftMax = false;
    int LeftMaxValue = 0;
    bool LeftLog = false;
    bool FRightEnabled = false;
    bool RightMin = false;
    int RightMinValue = 0;
    bool RightMax = false;
    int RightMaxValue = 0;
    bool RightLog = false;
    bool LeftScaleCapacity = false;
    bool LeftMinEnabled = false;
    bool LeftMaxEnabled = false;
    bool RightMinEnabled = false;
    bool RightMaxEnabled = false;
    bool LeftScaleCapacityEnabled = false;

    friend bool operator==(const TChartAxisSettings&, const TChartAxisSettings&) = default;
};

class TAxisScalingForm : public TQuorvaneForm
{
    Q_OBJECT
public:
    explicit TAxisScalingForm(QWidget* owner = nullptr);

    // Modal over the owner; true when closed with OK, which stores the choice.
    bool Execute();

    const TChartAxisSettings& AxisSettings() const { return FAxisSettings; }
    void SetAxisSettings(const TChartAxisSettings& value);
    // Shows and enables the "Scale to capacity" box, or hides and disables it.
    void SetScaleOption(bool value);
    bool ScaleToCapacity() const;
    void SetScaleToCapacity(bool value);

    // A text that is not a whole number reads 0 for a minimum and 100 for a maximum.
    // Writing enables the bound's check box.
    int LeftMinimum() const;
    void SetLeftMinimum(int value);
    int LeftMaximum() const;
    void SetLeftMaximum(int value);
    int RightMinimum() const;
    void SetRightMinimum(int value);
    int RightMaximum() const;
    void SetRightMaximum(int value);
    bool AutoLeftMinimum() const;
    bool AutoLeftMaximum() const;
    bool AutoRightMinimum() const;
    bool AutoRightMaximum() const;
    bool LeftLog() const;
    void SetLeftLog(bool value);
    bool RightLog() const;
    void SetRightLog(bool value);

    QGroupBox* GBoxLeftAxis;
    QCheckBox* ChkLeftMax;
    QLineEdit* TbxLeftMax;
    QCheckBox* ChkLeftMin;
    QLineEdit* TbxLeftMin;
    QCheckBox* ChkLeftScaleCapacity;
    QCheckBox* ChkLeftLog;
    QGroupBox* GBoxRightAxis;
    QCheckBox* ChkRightMax;
    QLineEdit* TbxRightMax;
    QCheckBox* ChkRightMin;
    QLineEdit* TbxRightMin;
    QCheckBox* ChkRightLog;
    QPushButton* BtnOK;
    QPushButton* Button2;

    static inline const QString cMinAboveMax = QStringLiteral("The minimum must be less than the maximum value.");

protected:
    // Return presses OK (or the focused button), Escape Cancel.
    void DoDialogKey(QKeyEvent& Msg, bool& Handled) override;

private:
    void ChkLeftBoundClick(QCheckBox* box, QLineEdit* edit);
    void ChkLeftScaleCapacityClick();
    void BtnOKClick();

    TChartAxisSettings FAxisSettings;
};

} // namespace qv
