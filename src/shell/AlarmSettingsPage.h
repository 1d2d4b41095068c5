#pragma once
// The "Desktop Alerts" page of the configuration window: per alert type an audio and a
// pop-up switch and, for threshold alerts, the trigger level. The page keeps nothing
// itself: it reads the switches and triggers from the alert service and writes them back.

#include "IQuorvaneNotifyService.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
QT_END_NAMESPACE

namespace qv {

class TCurrentPeriod;

// One row of the page: the types it sets (a second one for the paired types), its
// check boxes (no desktop box: one box sets both channels) and its trigger edit.
struct TAlarmBinding
{
    TNotifyType Type;
    std::optional<TNotifyType> Second;
    const char* Audio;
    const char* Desktop; // nullptr: the audio box sets both channels
    const char* Trigger; // nullptr: no trigger
    bool KeptNegative = false;
    const char* Caption;
    // Where the row stands: sub-page, group and, on the gas page, market.
    const char* Group;
    bool HiddenTrigger = false;
};

// The rows in the order they are written (every row but the general one).
const std::vector<TAlarmBinding>& AlarmBindings();

class TAlarmSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit TAlarmSettingsPage(QWidget* parent = nullptr);

    // Every control from the service.
    void Load(IQuorvaneNotifyService& service);
    // Every control to the service; true when the pre-dispatch trigger changed.
    bool Save(IQuorvaneNotifyService& service);

    // The highest pre-dispatch prices of every region become unknown.
    static void ResetMaxPredispatchPrices(TCurrentPeriod& current);

    QPushButton* BtnSaveAudioAlerts = nullptr;
    QCheckBox* ChkAudioEnabled = nullptr;
    QCheckBox* ChkPopupEnabled = nullptr;
    QCheckBox* ChkAudioNewFileMTPasa = nullptr;
    QGroupBox* gbAudioConfig = nullptr;
    QComboBox* CbxAudioVoice = nullptr;

private:
    QCheckBox* Box(const char* name) const;
    QLineEdit* Edit(const char* name) const;
    void MediumTermPasaClick();
    void MediumTermPasaPartClick();
    void PreDispatchClick();
};

} // namespace qv
