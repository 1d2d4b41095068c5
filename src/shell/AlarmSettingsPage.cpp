/*
 * Builds the alarm settings page from one table of alarms and moves the settings between its
 * widgets and a notification service. The constructor creates the tabs, group boxes, check boxes
 * and threshold edits, giving the table's widgets the object names by which Load and Save find
 * them again. Load copies the service's state into the widgets and Save writes the widgets back,
 * so Load has to run first if stored settings are to survive. The click handlers keep dependent
 * file alarm boxes in step when the user clicks, and Load sets those same dependencies itself.
 */
#include "AlarmSettingsPage.h"

#include "Format.h"
#include "TimeseriesData.CurrentPeriod.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

using T = TNotifyType;

// Paths of tab, group box and optional inner group box, split at the slashes by the constructor.
// The first part must equal a tab name given there, and the words "Alarm Levels" select the row
// layout with separate audio and pop-up boxes.
const char* const cNemLevels = "NEM/Alarm Levels";
const char* const cNemConstraints = "NEM/Constraint Alarms";
const char* const cNemFiles = "NEM/File Alarms";
const char* const cVicGasLevels = "Gas/Alarm Levels/VicGas";
const char* const cSttmLevels = "Gas/Alarm Levels/STTM";
const char* const cGshLevels = "Gas/Alarm Levels/GSH";
const char* const cVicGasFiles = "Gas/File Alarms/VicGas";
const char* const cSttmFiles = "Gas/File Alarms/STTM";
const char* const cGshFiles = "Gas/File Alarms/GSH";

// The object name is what Edit later searches for. The 50 shows only until Load puts in the stored
// threshold, and at most five characters can be typed.
QLineEdit* NewTriggerEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(QStringLiteral("50"), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(5);
    edit->setMaximumWidth(64);
    return edit;
}

QCheckBox* NewBox(QWidget* parent, const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

const std::vector<TAlarmBinding>& AlarmBindings()
{
    // Each row gives the alarm type, an optional second type saved with it, the object names of
    // the audio box, pop-up box and threshold edit, whether the threshold is kept negative, the
    // caption, the group path and, where set, a flag that hides the edit. A null name means the
    // row has no such widget. Row order is display order within a group, and 3 Hourly must precede
    // Weekly because it also creates their parent box.
    static const std::vector<TAlarmBinding> bindings = {
        {T::tntSpotPrice, {}, "ChkAudioPrice", "ChkDesktopPrice", "TbxSpotPrice", false, "Spot Price", cNemLevels},
        {T::tntNonFirmPrice, {}, "ChkAudioNonFirmPrice", "ChkDesktopNonFirmPrice", nullptr, false, "Non-Firm", cNemLevels},
        {T::tntNegativeSpotPrice, {}, "ChkAudioNegativePrice", "ChkDesktopNegativePrice", "TbxNegativeSpotPrice", true,
         "Negative Spot Price", cNemLevels},
        {T::tntMaxPredispatchPrice, {}, "ChkAudioPredispatch", "ChkDesktopPredispatch", "TbxMaxPDPrice", false,
         "Pre-dispatch", cNemLevels},
        {T::tntAvailabilityDrop, {}, "ChkAudioAvailability", "ChkDesktopAvailability", "TbxAvailability", false,
         "Availability Drop (MW)", cNemLevels},
        {T::tntGenerationOutage, T::tntLoadOutage, "ChkAudioOutages", "ChkDesktopOutages", "TbxOutage", false,
         "Generation Stop", cNemLevels, true},
        {T::tntGenerationStart, T::tntLoadStart, "ChkAudioStart", "ChkDesktopStart", "TbxStart", false,
         "Generation Start", cNemLevels, true},
        {T::tntInterconnectorConstrained, T::tntInterconnectorRelaxed, "ChkAudioInterconnectors", nullptr, nullptr,
         false, "Interconnectors", cNemConstraints},
        {T::tntNewBindingConstraint, {}, "ChkAudioConstraints", nullptr, nullptr, false, "Generic Constraints",
         cNemConstraints},
        {T::tntOverConstrainedDispatch, {}, "ChkAudioOCD", nullptr, nullptr, false, "Over Constrained Dispatch",
         cNemConstraints},
        {T::tntNewMediumTermPASA3Hourly, {}, "ChkAudioNewFileMTPasa3Hour", nullptr, nullptr, false, "3 Hourly", cNemFiles},
        {T::tntNewMediumTermPASAWeekly, {}, "ChkAudioNewFileMTPasaWeekly", nullptr, nullptr, false, "Weekly", cNemFiles},
        {T::tntNewShortTermPASA, {}, "ChkAudioNewFileSTPasa", nullptr, nullptr, false, "Short-term PASA", cNemFiles},
        {T::tntNewPreDispatch, {}, "ChkAudioNewFilePreDispatch", nullptr, nullptr, false, "Pre-dispatch", cNemFiles},
        {T::tntNewPreDispatch1230, {}, "ChkAudioNew1230PredispatchOnly", nullptr, nullptr, false, "12:30 only", cNemFiles},
        {T::tntNewMarketNotice, {}, "ChkAudioNewFileNotices", nullptr, nullptr, false, "Market Notice", cNemFiles},
        {T::tntNewPriceRevision, T::tntPriceRevision, "ChkAudioNewFilePriceRevision", nullptr, nullptr, false,
         "Price Revision", cNemFiles},
        {T::tntVicGasPrice, {}, "ChkAudioVicGasPrice", "ChkDesktopVicGasPrice", "TbxVicGasPrice", false, "Price",
         cVicGasLevels},
        {T::tntVicGasNegativePrice, {}, "ChkAudioVicGasNegativePrice", "ChkDesktopVicGasNegativePrice",
         "TbxVicGasNegativePrice", true, "Negative Price", cVicGasLevels},
        {T::tntVicGasInjectionAbove, {}, "ChkAudioVicGasInjectionAbove", "ChkDesktopVicGasInjectionAbove",
         "TbxVicGasInjectionAbove", false, "Injection Above", cVicGasLevels},
        {T::tntVicGasInjectionBelow, {}, "ChkAudioVicGasInjectionBelow", "ChkDesktopVicGasInjectionBelow",
         "TbxVicGasInjectionBelow", false, "Injection Below", cVicGasLevels},
        {T::tntVicGasWithdrawalAbove, {}, "ChkAudioVicGasWithdrawalAbove", "ChkDesktopVicGasWithdrawalAbove",
         "TbxVicGasWithdrawalAbove", false, "Withdrawal Above", cVicGasLevels},
        {T::tntVicGasWithdrawalBelow, {}, "ChkAudioVicGasWithdrawalBelow", "ChkDesktopVicGasWithdrawalBelow",
         "TbxVicGasWithdrawalBelow", false, "Withdrawal Below", cVicGasLevels},
        {T::tntSttmQuantityAbove, {}, "ChkAudioSttmQuantityAbove", "ChkDesktopSttmQuantityAbove",
         "TbxSttmQuantityAbove", false, "Quantity Above", cSttmLevels},
        {T::tntSttmExAnteAbove, {}, "ChkAudioSttmExAnteAbove", "ChkDesktopSttmExAnteAbove", "TbxSttmExAnteAbove",
         false, "Ex-Ante Above", cSttmLevels},
        {T::tntSttmExAnteBelow, {}, "ChkAudioSttmExAnteBelow", "ChkDesktopSttmExAnteBelow", "TbxSttmExAnteBelow",
         false, "Ex-Ante Below", cSttmLevels},
        {T::tntSttmExPostAboveExAnte, {}, "ChkAudioSttmExPostAboveExAnte", "ChkDesktopSttmExPostAboveExAnte", nullptr,
         false, "Ex-Post above Ex-Ante", cSttmLevels},
        {T::tntGshPrice, {}, "ChkAudioGshPrice", "ChkDesktopGshPrice", "TbxGshPrice", false, "Price", cGshLevels},
        {T::tntGshNegativePrice, {}, "ChkAudioGshNegativePrice", "ChkDesktopGshNegativePrice", "TbxGshNegativePrice",
         true, "Negative Price", cGshLevels},
        {T::tntGshQuantityAbove, {}, "ChkAudioGshQuantityAbove", "ChkDesktopGshQuantityAbove", "TbxGshQuantityAbove",
         false, "Quantity Above", cGshLevels},
        {T::tntVicGasPriceFile, {}, "ChkAudioVicGasPriceFile", nullptr, nullptr, false, "Price", cVicGasFiles},
        {T::tntVicGasInjectionFile, {}, "ChkAudioVicGasInjectionFile", nullptr, nullptr, false, "Injection/Withdrawal",
         cVicGasFiles},
        {T::tntSttmExAnteFile, {}, "ChkAudioSttmExAnteFile", nullptr, nullptr, false, "Ex-Ante", cSttmFiles},
        {T::tntSttmExPostFile, {}, "ChkAudioSttmExPostFile", nullptr, nullptr, false, "Ex-Post", cSttmFiles},
        {T::tntSttmQuantityFile, {}, "ChkAudioSttmQuantityFile", nullptr, nullptr, false, "Quantity", cSttmFiles},
        {T::tntGshSummaryFile, {}, "ChkAudioGshSummaryFile", nullptr, nullptr, false, "Summary", cGshFiles},
    };
    return bindings;
}

TAlarmSettingsPage::TAlarmSettingsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsAlarms"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("AlarmTabs"));
    layout->addWidget(tabs, 1);

    QMap<QString, QWidget*> pages;
    const auto page = [&](const QString& name, const char* objectName) {
        auto* p = new QWidget;
        p->setObjectName(QString::fromLatin1(objectName));
        new QHBoxLayout(p);
        tabs->addTab(p, name);
        pages.insert(name, p);
    };
    page(QStringLiteral("NEM"), "tsNem");
    page(QStringLiteral("Gas"), "tsGas");

    // Groups are made as the table first names them: a sub-page's groups side by side,
    // a market's groups stacked inside their group.
    QMap<QString, QGroupBox*> groups;
    QMap<QString, QGridLayout*> grids;
    // Returns the grid for a path, creating missing boxes on the way. For Gas/Alarm Levels/STTM
    // the outer box already exists from the VicGas rows, so only the STTM box and its grid are
    // added.
    const auto groupOf = [&](const QString& path) -> QGridLayout* {
        if (QGridLayout* grid = grids.value(path))
            return grid;
        const QStringList parts = path.split(u'/');
        QWidget* sub = pages.value(parts[0]);
        const QString outerPath = parts[0] + u'/' + parts[1];
        QGroupBox* outer = groups.value(outerPath);
        if (!outer) {
            outer = new QGroupBox(parts[1], sub);
            new QVBoxLayout(outer);
            static_cast<QBoxLayout*>(sub->layout())->addWidget(outer, 0, Qt::AlignTop);
            groups.insert(outerPath, outer);
        }
        QWidget* holder = outer;
        if (parts.size() > 2) {
            holder = new QGroupBox(parts[2], outer);
            outer->layout()->addWidget(holder);
        } else {
            // The outer box already has its vertical layout and a widget can hold only one, so the
            // grid gets a plain widget of its own.
            auto* plain = new QWidget(outer);
            outer->layout()->addWidget(plain);
            holder = plain;
        }
        auto* grid = new QGridLayout(holder);
        grids.insert(path, grid);
        return grid;
    };

    for (const TAlarmBinding& b : AlarmBindings()) {
        QGridLayout* grid = groupOf(QString::fromLatin1(b.Group));
        QWidget* holder = grid->parentWidget();
        const int row = grid->rowCount();
        const bool levels = QString::fromLatin1(b.Group).contains(QLatin1String("Alarm Levels"));
        if (!levels) {
            // The file and constraint alarms: one box for both channels.
            int column = 0;
            if (b.Type == T::tntNewMediumTermPASA3Hourly) {
                // The parent box of the two medium-term alarms has no table row, so it is made
                // here ahead of its first part and is not saved as a setting of its own.
                ChkAudioNewFileMTPasa = NewBox(holder, "ChkAudioNewFileMTPasa", QStringLiteral("Medium-term PASA"));
                grid->addWidget(ChkAudioNewFileMTPasa, row, 0, 1, 2);
                // The clicked signal follows user action, not setChecked, so Load can fill the
                // boxes without running the handlers.
                connect(ChkAudioNewFileMTPasa, &QCheckBox::clicked, this, &TAlarmSettingsPage::MediumTermPasaClick);
            }
            const bool nested = b.Type == T::tntNewMediumTermPASA3Hourly || b.Type == T::tntNewMediumTermPASAWeekly ||
                                b.Type == T::tntNewPreDispatch1230;
            if (nested)
                column = 1;
            QCheckBox* box = NewBox(holder, b.Audio, QString::fromLatin1(b.Caption));
            // The row count is read again because the parent box may just have taken a row. Nested
            // boxes sit in column 1 and span one column, others start at column 0 and span two;
            // the minimum width of column 0 makes the indent.
            grid->addWidget(box, grid->rowCount(), column, 1, 2 - column);
            if (column == 1)
                grid->setColumnMinimumWidth(0, 16);
            if (b.Type == T::tntNewMediumTermPASA3Hourly || b.Type == T::tntNewMediumTermPASAWeekly)
                connect(box, &QCheckBox::clicked, this, &TAlarmSettingsPage::MediumTermPasaPartClick);
            if (b.Type == T::tntNewPreDispatch)
                connect(box, &QCheckBox::clicked, this, &TAlarmSettingsPage::PreDispatchClick);
            continue;
        }
        // The headings are added once per grid, by its first alarm. They occupy row 0, which is
        // why the alarm rows start at 1.
        if (grid->itemAtPosition(0, 2) == nullptr) {
            grid->addWidget(new QLabel(QStringLiteral("Audio"), holder), 0, 2, Qt::AlignCenter);
            grid->addWidget(new QLabel(QStringLiteral("Pop-up"), holder), 0, 3, Qt::AlignCenter);
        }
        const int at = std::max(1, grid->rowCount());
        grid->addWidget(new QLabel(QString::fromLatin1(b.Caption), holder), at, 0);
        if (b.Trigger) {
            QLineEdit* edit = NewTriggerEdit(holder, b.Trigger);
            grid->addWidget(edit, at, 1);
            // A hidden edit still exists, so Load and Save carry its stored threshold like any
            // other.
            edit->setVisible(!b.HiddenTrigger);
        }
        grid->addWidget(NewBox(holder, b.Audio, QString()), at, 2, Qt::AlignCenter);
        grid->addWidget(NewBox(holder, b.Desktop, QString()), at, 3, Qt::AlignCenter);
    }
    // Added only after the loop, so that the stretch ends up behind the group boxes and pushes
    // them to the left; the next loop does the same downwards inside each outer box. The casts
    // hold because pages were given a QHBoxLayout and outer boxes a QVBoxLayout.
    for (QWidget* p : pages)
        static_cast<QBoxLayout*>(p->layout())->addStretch();
    for (QGroupBox* g : groups)
        static_cast<QBoxLayout*>(g->layout())->addStretch();

    auto* bottom = new QHBoxLayout;
    BtnSaveAudioAlerts = new QPushButton(QStringLiteral("Save Alerts"), this);
    BtnSaveAudioAlerts->setObjectName(QStringLiteral("BtnSaveAudioAlerts"));
    bottom->addWidget(BtnSaveAudioAlerts, 0, Qt::AlignTop);
    auto* general = new QGroupBox(QStringLiteral("General Config"), this);
    general->setObjectName(QStringLiteral("gbGeneralConfig"));
    auto* generalLayout = new QVBoxLayout(general);
    ChkAudioEnabled = NewBox(general, "ChkAudioEnabled", QStringLiteral("Audio Enabled"));
    ChkPopupEnabled = NewBox(general, "ChkPopupEnabled", QStringLiteral("Popup Enabled"));
    generalLayout->addWidget(ChkAudioEnabled);
    generalLayout->addWidget(ChkPopupEnabled);
    bottom->addWidget(general);
    gbAudioConfig = new QGroupBox(QStringLiteral("Voice Selection"), this);
    gbAudioConfig->setObjectName(QStringLiteral("gbAudioConfig"));
    auto* voiceLayout = new QVBoxLayout(gbAudioConfig);
    CbxAudioVoice = new QComboBox(gbAudioConfig);
    CbxAudioVoice->setObjectName(QStringLiteral("CbxAudioVoice"));
    CbxAudioVoice->setEditable(false);
    CbxAudioVoice->setMinimumContentsLength(24);
    voiceLayout->addWidget(CbxAudioVoice);
    // Stays hidden until Load finds that the service supports the audio channel.
    gbAudioConfig->hide();
    bottom->addWidget(gbAudioConfig);
    bottom->addStretch();
    layout->addLayout(bottom);
}

// Searches all descendants of the page by exact object name. Callers use the result directly, so
// the name passed must be that of an existing box.
QCheckBox* TAlarmSettingsPage::Box(const char* name) const
{
    return findChild<QCheckBox*>(QString::fromLatin1(name));
}

QLineEdit* TAlarmSettingsPage::Edit(const char* name) const
{
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

void TAlarmSettingsPage::Load(IQuorvaneNotifyService& service)
{
    ChkAudioEnabled->setChecked(service.GetEnabled(T::tntGeneral, NotifyChannelAudio));
    ChkPopupEnabled->setChecked(service.GetEnabled(T::tntGeneral, NotifyChannelDesktop));
    for (const TAlarmBinding& b : AlarmBindings()) {
        // Only the first type of a row is read, though Save writes both. Rows without a pop-up box
        // show the state of the audio channel.
        Box(b.Audio)->setChecked(service.GetEnabled(b.Type, NotifyChannelAudio));
        if (b.Desktop)
            Box(b.Desktop)->setChecked(service.GetEnabled(b.Type, NotifyChannelDesktop));
        if (b.Trigger)
            Edit(b.Trigger)->setText(QString::number(service.GetTriggerValue(b.Type)));
    }
    // The parent box is derived rather than stored: it is on when at least one part is on, and
    // with both off the parts are disabled.
    const bool mtPasa = service.GetEnabled(T::tntNewMediumTermPASAWeekly, NotifyChannelAudio) ||
                        service.GetEnabled(T::tntNewMediumTermPASA3Hourly, NotifyChannelAudio);
    ChkAudioNewFileMTPasa->setChecked(mtPasa);
    Box("ChkAudioNewFileMTPasa3Hour")->setEnabled(mtPasa);
    Box("ChkAudioNewFileMTPasaWeekly")->setEnabled(mtPasa);
    Box("ChkAudioNew1230PredispatchOnly")->setEnabled(Box("ChkAudioNewFilePreDispatch")->isChecked());

    if (service.IsChannelSupported(NotifyChannelAudio)) {
        gbAudioConfig->show();
        CbxAudioVoice->clear();
        CbxAudioVoice->addItems(service.GetVoices());
        // A stored voice missing from the list gives index -1, which leaves the combo box with
        // nothing selected; Save then passes an empty name.
        CbxAudioVoice->setCurrentIndex(CbxAudioVoice->findText(service.GetVoice(), Qt::MatchExactly));
    }
}

bool TAlarmSettingsPage::Save(IQuorvaneNotifyService& service)
{
    service.SetEnabled(T::tntGeneral, NotifyChannelAudio, ChkAudioEnabled->isChecked());
    service.SetEnabled(T::tntGeneral, NotifyChannelDesktop, ChkPopupEnabled->isChecked());
    // Read before the loop overwrites it, because the return value tells whether this threshold
    // changed.
    const std::int32_t pdBefore = service.GetTriggerValue(T::tntMaxPredispatchPrice);
    for (const TAlarmBinding& b : AlarmBindings()) {
        const bool audio = Box(b.Audio)->isChecked();
        // A row with a single box drives both channels: ticking Market Notice enables audio and
        // pop-up together.
        const bool desktop = b.Desktop ? Box(b.Desktop)->isChecked() : audio;
        std::optional<std::int32_t> trigger;
        if (b.Trigger) {
            int value = 0;
            if (TryStrToInt(Edit(b.Trigger)->text().trimmed(), value))
                trigger = value;
        }
        // An unset second type is skipped. The Generation Stop row writes tntGenerationOutage and
        // then tntLoadOutage with the same check states.
        for (const std::optional<TNotifyType>& type : {std::optional<TNotifyType>(b.Type), b.Second}) {
            if (!type)
                continue;
            service.SetEnabled(*type, NotifyChannelAudio, audio);
            service.SetEnabled(*type, NotifyChannelDesktop, desktop);
            if (!b.Trigger)
                continue;
            // Without a readable number each type falls back to its own default, hence the lookup
            // inside the loop. In rows kept negative a typed 50 is then stored as -50, while a
            // loaded -50 left alone is not flipped back.
            std::int32_t value = trigger.value_or(service.GetTriggerDefault(*type));
            // The user types the size of a negative threshold.
            if (b.KeptNegative && value > 0)
                value = -value;
            service.SetTriggerValue(*type, value);
        }
    }
    if (service.IsChannelSupported(NotifyChannelAudio))
        service.SetVoice(CbxAudioVoice->currentIndex() >= 0 ? CbxAudioVoice->currentText() : QString());
    return service.GetTriggerValue(T::tntMaxPredispatchPrice) != pdBefore;
}

// Forgets both maxima of every region. NaN, unlike 0, cannot be mistaken for a real price, and
// ordered comparisons with it are false.
void TAlarmSettingsPage::ResetMaxPredispatchPrices(TCurrentPeriod& current)
{
    for (const auto& region : current.Regions()) {
        region->MaxPDPrice = NaN;
        region->CurrentMaxPDPrice = NaN;
    }
}

// Passes the parent box's state to both parts: switching it on ticks and enables them, switching
// it off clears and disables them.
void TAlarmSettingsPage::MediumTermPasaClick()
{
    const bool on = ChkAudioNewFileMTPasa->isChecked();
    for (const char* name : {"ChkAudioNewFileMTPasa3Hour", "ChkAudioNewFileMTPasaWeekly"}) {
        Box(name)->setChecked(on);
        Box(name)->setEnabled(on);
    }
}

// Unticking the last ticked part also switches the parent off. The other handler is called
// directly because setChecked does not emit clicked; it disables both parts, so the user gets them
// back through the parent box.
void TAlarmSettingsPage::MediumTermPasaPartClick()
{
    if (Box("ChkAudioNewFileMTPasa3Hour")->isChecked() || Box("ChkAudioNewFileMTPasaWeekly")->isChecked())
        return;
    ChkAudioNewFileMTPasa->setChecked(false);
    MediumTermPasaClick();
}

// Only the enabled state follows the Pre-dispatch box. The tick of the 12:30 box stays as it was,
// and Save stores it even while the box is disabled.
void TAlarmSettingsPage::PreDispatchClick()
{
    Box("ChkAudioNew1230PredispatchOnly")->setEnabled(Box("ChkAudioNewFilePreDispatch")->isChecked());
}

} // namespace qv
