/*
 * Builds and runs the Configuration window: its constructor makes the tab pages and fills in the
 * text, links and theme controls, and Execute then loads the settings, builds the colour boxes and
 * shows the window. The pages share one settings object: most controls are copied into it by a
 * save button, so edits stay on the screen until that click. Work outside the window goes through
 * FPriceBarForm, which may be null and is tested before each use. Closing runs through closeEvent,
 * which can refuse, and the window deletes itself once closed. The colour boxes and the colour
 * arithmetic behind the line colours are here too.
 */
#include "Welcome.h"

#include "AlarmSettingsPage.h"
#include "Container.h"
#include "DashboardUnit.h"
#include "DashboardUtils.h"
#include "DiagnosticsFrame.h"
#include "Exception.h"
#include "FoldersFrame.h"
#include "Format.h"
#include "HelpLinks.h"
#include "IQuorvaneNotifyService.h"
#include "OptionsFrame.h"
#include "QuorvaneConstants.h"
#include "QuorvaneThemes.h"
#include "ViewFormData.h"
#include "ZuDialogs.h"
#include "ZuEditForm.h"
#include "ZuGUICommon.h"
#include "ZuOperatingSystem.h"
#include "ZuQuorvaneServer.h"
#include "ZuUtils.h"
#include "ZuVersionInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <tuple>

namespace qv {

namespace {

const QString cSaveWindows = QStringLiteral("SaveWindows");
// The values kept under SaveWindows. The constructor takes an empty value as Auto and any other
// text than Auto as manual; closeEvent saves the position when the value is exactly Auto.
const QString cAuto = QStringLiteral("Auto");
const QString cManual = QStringLiteral("Manual");
const QString cImportExportFolder = QStringLiteral("DashboardImportExportFolder");
const QString cAutoOpenDashboards = QStringLiteral("AutoOpenDashboards");
const QString cDashboardMigration = QStringLiteral("DashboardMigration");
const QString cFormWelcome = QStringLiteral("Form.Welcome");
const QString cTextFontSize = QStringLiteral("Text.Font.Size");
const QString cAxesFontSize = QStringLiteral("Axes.Font.Size");
const QString cDefaultSetFileName = QStringLiteral("ZuDefaultDashboards.qvdx");
// Pure red, since the red channel is the low byte: 255 is 0x0000FF. It stands in for a row with no
// stored colour and for a box whose current item carries no colour.
constexpr int cDefaultColour = 255;
constexpr int cDefaultFontSize = 10;
// Must equal the length of the arrays PaletteColours returns: LoadPalette loops over the array,
// while building, loading and saving loop up to this number.
constexpr int cColourRows = 16;

// The named colours of the drop-downs: the standard sixteen, then the extended ones.
struct TNamedColour
{
    // Red in the low byte, then green, then blue, the reverse of the usual RRGGBB: 0x000080 is a
    // dark red (Maroon) and 0x800000 a dark blue (Navy).
    int Colour;
    const char* Name;
};
// The order here is the order in the drop-down. TColourBox finds a colour by its value and takes
// the first match, so a value entered twice would always show under its first name.
constexpr TNamedColour cNamedColours[] = {
    {0x000000, "Black"},  {0x000080, "Maroon"},   {0x008000, "Green"},      {0x008080, "Olive"},
    {0x800000, "Navy"},   {0x800080, "Purple"},   {0x808000, "Teal"},       {0x808080, "Gray"},
    {0xC0C0C0, "Silver"}, {0x0000FF, "Red"},      {0x00FF00, "Lime"},       {0x00FFFF, "Yellow"},
    {0xFF0000, "Blue"},   {0xFF00FF, "Fuchsia"},  {0xFFFF00, "Aqua"},       {0xFFFFFF, "White"},
    {0xC0DCC0, "Money Green"}, {0xF0CAA6, "Sky Blue"}, {0xF0FBFF, "Cream"}, {0xA4A0A0, "Medium Gray"},
};
// The entry is recognised by this text and carries no colour data. AddColour, Picked, Selected and
// ThemeChanged rely on one or the other, so no colour may be given this name.
const QString cCustomEntry = QStringLiteral("Custom...");

// The lightness scale of the desktop's colour dialogs.
constexpr int cHlsMax = 240;
// Channel values run from 0 to 255, while hue, lightness and saturation run from 0 to 240, so one
// sixth of the colour circle is 40 units.
constexpr int cRgbMax = 255;

struct THls
{
    // Each on the scale 0 to 240. With S at 0 the colour is a grey and HlsToRgb ignores H.
    int H, L, S;
};

// Converts by integer arithmetic, adding half the divisor before most divisions so that they round
// to the nearest. Pure red (255, 0, 0) gives H 0, L (255 * 240 + 255) / 510 = 120 and S (255 * 240
// + 127) / 255 = 240. The channels must lie in 0 to 255.
THls RgbToHls(int r, int g, int b)
{
    const int cMax = std::max({r, g, b});
    const int cMin = std::min({r, g, b});
    // Starts as a grey: hue 160 as a placeholder and saturation 0, with the lightness taken from
    // the middle of the highest and lowest channel.
    THls hls{cHlsMax * 2 / 3, ((cMax + cMin) * cHlsMax + cRgbMax) / (2 * cRgbMax), 0};
    // Must come before the divisions below. Equal channels make diff 0, and black or white would
    // also make one of the two saturation divisors 0.
    if (cMax == cMin)
        return hls;
    const int sum = cMax + cMin;
    const int diff = cMax - cMin;
    // Saturation compares the spread with the widest one possible at this lightness, which shrinks
    // towards both black and white; hence one divisor for the dark half and another for the light
    // half.
    hls.S = hls.L <= cHlsMax / 2 ? (diff * cHlsMax + sum / 2) / sum
                                 : (diff * cHlsMax + (2 * cRgbMax - sum) / 2) / (2 * cRgbMax - sum);
    // How far a channel lies below the highest, scaled to 0 to 40: 0 for a channel equal to the
    // highest and 40 for the lowest.
    const auto delta = [&](int c) { return ((cMax - c) * (cHlsMax / 6) + diff / 2) / diff; };
    // The highest channel chooses the third of the circle, with red at 0, green at 80 and blue at
    // 160, and the other two shift the hue by up to 40 either way. On a tie the first test wins:
    // fuchsia (255, 0, 255) is taken by the red branch.
    if (r == cMax)
        hls.H = delta(b) - delta(g);
    else if (g == cMax)
        hls.H = cHlsMax / 3 + delta(r) - delta(b);
    else
        hls.H = 2 * cHlsMax / 3 + delta(g) - delta(r);
    // A red with more blue than green comes out below zero and is wrapped round the circle:
    // fuchsia gives 0 - 40 = -40, which becomes 200.
    if (hls.H < 0)
        hls.H += cHlsMax;
    if (hls.H > cHlsMax)
        hls.H -= cHlsMax;
    return hls;
}

// The strength of one channel at a point of the colour circle, between the low level n1 and the
// high level n2. It climbs from hue 0 to 40, stays at n2 up to 120, falls back until 160 and rests
// at n1 for the remainder.
int HueToRgb(int n1, int n2, int hue)
{
    // The caller shifts the hue by a third of the circle either way, so it may arrive up to 80
    // outside the range. One wrap is enough for that.
    if (hue < 0)
        hue += cHlsMax;
    if (hue > cHlsMax)
        hue -= cHlsMax;
    // The added 20 is half of the divisor 40 and rounds to the nearest. With n1 0, n2 180 and hue
    // 10 this gives (1800 + 20) / 40 = 45.
    if (hue < cHlsMax / 6)
        return n1 + (((n2 - n1) * hue + cHlsMax / 12) / (cHlsMax / 6));
    if (hue < cHlsMax / 2)
        return n2;
    if (hue < cHlsMax * 2 / 3)
        return n1 + (((n2 - n1) * (cHlsMax * 2 / 3 - hue) + cHlsMax / 12) / (cHlsMax / 6));
    return n1;
}

// The way back from RgbToHls. It derives a high and a low level from lightness and saturation,
// then reads each channel off the circle with HueToRgb. Rounding in both directions means a colour
// may return a step away from where it began.
QColor HlsToRgb(const THls& hls)
{
    // A grey has no usable hue, so the three channels get the same share of 255. Lightness 90
    // gives 90 * 255 / 240 = 95, the fraction being dropped.
    if (hls.S == 0) {
        const int v = hls.L * cRgbMax / cHlsMax;
        return QColor(v, v, v);
    }
    // The high level; the low one lies as far below the lightness as this lies above it. For H 0,
    // L 90, S 240 the high level is (90 * 480 + 120) / 240 = 180 and the low one 2 * 90 - 180 = 0.
    const int m2 = hls.L <= cHlsMax / 2 ? (hls.L * (cHlsMax + hls.S) + cHlsMax / 2) / cHlsMax
                                        : hls.L + hls.S - (hls.L * hls.S + cHlsMax / 2) / cHlsMax;
    const int m1 = 2 * hls.L - m2;
    const auto channel = [&](int hue) {
        // Rescales from 240 to 255 with rounding, 180 becoming 191. The clamp keeps the result
        // inside the range QColor accepts for a channel.
        return std::clamp((HueToRgb(m1, m2, hue) * cRgbMax + cHlsMax / 2) / cHlsMax, 0, cRgbMax);
    };
    // Red, green and blue are read a third of the circle apart. For hue 0 that is 80, 0 and -80,
    // which wraps to 160, so with levels 180 and 0 the colour is (191, 0, 0).
    return QColor(channel(hls.H + cHlsMax / 3), channel(hls.H), channel(hls.H - cHlsMax / 3));
}

// A swatch for a colour's item.
QIcon Swatch(const QColor& colour)
{
    // The frame is drawn in the text colour of the moment, so an icon made under one theme keeps
    // that frame until ThemeChanged paints it anew.
    QPixmap pixmap(16, 12);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.setPen(QApplication::palette().color(QPalette::WindowText));
    // A drawn rectangle covers one pixel more than its stated width and height. Without the
    // subtraction the right and bottom edges would fall outside the pixmap.
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

QLabel* NewLink(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::RichText);
    // Left to the label, a click would open the browser directly. Switched off, it emits
    // linkActivated instead, which SetLinks joins to OpenLink, where a failure can be logged.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLabel* NewText(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QString DownloadServer()
{
    return QStringLiteral("https://") + ZuQuorvaneServer::HostName(THost::hDownload);
}

} // namespace

// ------------------------------------------------------------------------------ colours

int DarkenedLineColour(int Colour)
{
    // Lowers the lightness by 30 of 240 and leaves hue and saturation alone. 0x0000FF (red) has
    // lightness 120, goes to 90 and comes back as 0x0000BF.
    const QColor rgb = TColourBox::ToColor(Colour);
    THls hls = RgbToHls(rgb.red(), rgb.green(), rgb.blue());
    // Colours darker than 30 stop at black: the grey 0x111111 has lightness 16 and would otherwise
    // go to -14.
    hls.L = std::max(0, hls.L - 30);
    return TColourBox::FromColor(HlsToRgb(hls));
}

const std::array<int, 16>& PaletteColours(TColourPalette Palette)
{
    // Static, because the function returns a reference that callers go on reading after it has
    // returned. Entry 0 belongs to row 1, and the values have red in the low byte like the rest.
    static const std::array<int, 16> classic = {0x0000FF, 0x008000, 0x00FFFF, 0xFF0000, 0xFF00FF, 0x800080,
                                                0x808000, 0x800000, 0x000080, 0x00FF00, 0x008080, 0xD2FAFA,
                                                0xFFFF00, 0x00A5FF, 0xB469FF, 0xDDB744};
    static const std::array<int, 16> alternate = {0xFF00FF, 0x05F3FC, 0x0264FF, 0x0608DD, 0x8408F2, 0xA50046,
                                                  0xD40000, 0xEAAB02, 0x14B71F, 0x116400, 0x480055, 0x800080,
                                                  0xFF0080, 0xFF80FF, 0x000000, 0xD5EFFF};
    static const std::array<int, 16> modern = {0xAE55C6, 0x93CFFE, 0xFFDB7F, 0x1B85FF, 0x00DCFF, 0xCD7A4A,
                                               0xCCCC39, 0x70FF01, 0x70993D, 0xE98450, 0x4B1485, 0x40CC2E,
                                               0x3641FF, 0x111111, 0xAAAAAA, 0xDDDDDD};
    switch (Palette) {
    case TColourPalette::cpClassic: return classic;
    case TColourPalette::cpAlternate: return alternate;
    // Leaves the switch for the return below, which also catches a value that matches no case.
    case TColourPalette::cpModern: break;
    }
    return modern;
}

TColourBox::TColourBox(QWidget* parent) : QComboBox(parent)
{
    // The page fixes the boxes' size.
    setFixedSize(145, 22);
    // Runs before the Custom entry exists, so AddColour appends each one. Adding Custom afterwards
    // leaves it last, a place AddColour then preserves.
    for (const TNamedColour& named : cNamedColours)
        AddColour(named.Colour, QString::fromLatin1(named.Name));
    addItem(cCustomEntry);
    // The signal activated comes from the user's choice and not from setCurrentIndex. SetSelected
    // can therefore move the box without opening the colour dialog through Picked.
    connect(this, qOverload<int>(&QComboBox::activated), this, &TColourBox::Picked);
}

// Takes the channels apart with red lowest: 0xD2FAFA gives red 0xFA, green 0xFA and blue 0xD2.
// Bits above the third byte are ignored.
QColor TColourBox::ToColor(int Colour) { return QColor(Colour & 0xFF, (Colour >> 8) & 0xFF, (Colour >> 16) & 0xFF); }

int TColourBox::FromColor(const QColor& Colour) { return Colour.red() | (Colour.green() << 8) | (Colour.blue() << 16); }

// Inserts ahead of the Custom entry, or at the end while there is none, and returns the new
// position. With twenty named colours Custom stands at 20: a new colour takes 20 and Custom moves
// to 21. It doesn't look for duplicates; SetSelected does that first.
int TColourBox::AddColour(int Colour, const QString& Name)
{
    const int at = std::max(0, findText(cCustomEntry));
    const int index = count() == 0 || findText(cCustomEntry) < 0 ? count() : at;
    insertItem(index, Swatch(ToColor(Colour)), Name, Colour);
    return index;
}

int TColourBox::Selected() const
{
    // The data is invalid when nothing is current or when the current item is Custom. The default
    // colour is returned then, so a caller receives a usable number in either case.
    const QVariant data = itemData(currentIndex());
    return data.isValid() ? data.toInt() : cDefaultColour;
}

void TColourBox::SetSelected(int Colour)
{
    // Keeps the three colour bytes. A value with higher bits set would match no item, although it
    // shows the same colour as the masked one.
    Colour &= 0xFFFFFF;
    // An unlisted colour is added once under its usual hex name and found by value from then on.
    // 0xD2FAFA appears as "#FAFAD2", because the name puts red first.
    int index = findData(Colour);
    if (index < 0)
        index = AddColour(Colour, ToColor(Colour).name(QColor::HexRgb).toUpper());
    setCurrentIndex(index);
    // Remembered as the place to return to when the user opens Custom and cancels.
    FLastIndex = index;
}

void TColourBox::Picked(int index)
{
    // An ordinary colour is already shown by the box itself, so it just needs remembering.
    if (itemText(index) != cCustomEntry) {
        FLastIndex = index;
        return;
    }
    // The box now stands on Custom, which has no colour, so the dialog starts from the item chosen
    // before it. An accepted colour is added or found by SetSelected; a cancelled dialog puts the
    // earlier item back, so Custom does not stay selected.
    const QColor chosen = QColorDialog::getColor(ToColor(itemData(FLastIndex).toInt()), this);
    if (chosen.isValid())
        SetSelected(FromColor(chosen));
    else
        setCurrentIndex(FLastIndex);
}

// ------------------------------------------------------------------------ TWelcomeForm

const std::array<int, ElectricityPriceBinCount> TWelcomeForm::ElectricityFallbacks = {-1000, 0,   15,   25,   35,   50,
                                                                                     100,   300, 500, 1000, 5000, 99999};
// Used bin by bin when the text of a box is no number. Entry i belongs to bin i + 1: unreadable
// text in gas bin 5 is stored as 3.5.
const std::array<double, GasPriceBinCount> TWelcomeForm::GasFallbacks = {0,   1, 2,   3, 3.5, 4,  4.5, 5,
                                                                         5.5, 6, 6.5, 8, 10,  50, 100, 1000};

TWelcomeForm::TWelcomeForm(QWidget* Owner, IWelcomeMainWindow* PriceBarForm, ISettingsPtr Settings)
    : FSettings(std::move(Settings)), FPriceBarForm(PriceBarForm), FDashboards(&FSettings->GetDashboards())
{
    // The Window flag keeps this a window of its own although it has a parent. The parent still
    // owns it and destroys it along with itself.
    setParent(Owner, windowFlags() | Qt::Window);
    // The object is gone after an accepted close. A callback that may arrive later must therefore
    // hold a QPointer and test it, as the notifier below and the save in closeEvent do.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("WelcomeForm"));
    setWindowTitle(QStringLiteral("Configuration"));
    // Must come first: the steps that follow write into labels, lists and frames that this call
    // creates.
    BuildWindow();

    RefreshDashboardList();
    // Gives the import and export dialogs a folder to open in before the first transfer. Later
    // each successful one records its own folder here.
    if (FSettings->GetAsString(cImportExportFolder).isEmpty())
        FSettings->SetAsString(cImportExportFolder, TUtils::GetSystemPath(SpecialFolder::Personal));

    // The service may be absent, in which case the time stamps are not refreshed by events and the
    // window works without them.
    FOctopus = TContainer::Global().TryResolve<IRefreshNotifier>();
    if (FOctopus) {
        const QPointer<TWelcomeForm> self(this);
        FNotifierReference = FOctopus->RegisterNotify(
            {TNotificationType::ntAppVersionChecked, TNotificationType::ntMarketUpdated,
             TNotificationType::ntHolidaysDownloaded, TNotificationType::ntGenConDBDownloaded},
            [self](TNotificationType, const IBroadcastDataPtr&) {
                // The registration may outlive this window, so the callback holds a guarded
                // pointer and does nothing once the form has been destroyed.
                if (self)
                    self->DisplayTimeStamps();
            },
            QStringLiteral("TWelcomeForm"), 100, false);
    }
    FQuorvaneNotify = TContainer::Global().TryResolve<IQuorvaneNotifyService>(QuorvaneNotifyServiceName);
    frameOptions->SetSettings(FSettings);
    FrameFolders->SetSettings(FSettings);
    FrameFolders->SetHost(this);

    // Settings changed here take effect through the data manager's start-up walk.
    RunMode = TRunMode::StartUp;
    const QString architecture = TZuOperatingSystem::GetApplicationArchitecture();
    setWindowTitle(QStringLiteral("Quorvane\u00AE version ") +
                   TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileVersion) + QLatin1Char(' ') + architecture);
    LblArchitecture->setText(architecture + QStringLiteral(" running on ") + TZuOperatingSystem::GetOSName() +
                             QLatin1Char(' ') + TZuOperatingSystem::GetOSArchitecture());

    const QString userName = FSettings->GetAsString(QStringLiteral("User.Name"));
    LblUserName->setText(userName);
    LblAlertsName->setText(QStringLiteral("Quorvane alerts for ") + userName);
    // Needs the pages built, since it puts the text into labels that they create.
    SetLinks();

    QStringList themes;
    TQuorvaneThemes::GetThemeNames(themes);
    cmbxTheme->addItems(themes);
    LoadThemeControls();

    InitialiseAlertsPage();

    // closeEvent refuses to close while this is set, so from here on the window can be closed.
    FBusy = false;

    const QString saveWindows = FSettings->GetAsString(cSaveWindows);
    const bool manual = !saveWindows.isEmpty() && saveWindows != cAuto;
    (manual ? rbtnWindowsManualSave : rbtnWindowsAutoSave)->setChecked(true);
    // Said explicitly because setChecked does not emit clicked, and the radio buttons' handler
    // that informs the main window listens to that signal.
    if (FPriceBarForm)
        FPriceBarForm->SetManualSaveWindowPositions(manual);
    // Brings the logos in line with the current theme. The colour boxes are built later, in
    // Execute, and are skipped at this point.
    ThemeChanged();
}

TWelcomeForm::~TWelcomeForm() = default;

// Creates the pages in tab order and keeps pointers to the ones other methods look for. Code
// elsewhere finds a tab by its page rather than by a number, so pages can be moved here without
// changing it.
void TWelcomeForm::BuildWindow()
{
    auto* layout = new QVBoxLayout(this);
    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    // Every page's tab in sight: the window is as wide as the tab row.
    Tabs->setUsesScrollButtons(false);
    layout->addWidget(Tabs);

    const auto add = [this](QWidget* page, const QString& caption) { Tabs->addTab(page, caption); };
    add(tsOverview = BuildOverviewPage(), QStringLiteral("Overview"));
    {
        tsOptions = new QWidget;
        tsOptions->setObjectName(QStringLiteral("tsOptions"));
        auto* optionsLayout = new QVBoxLayout(tsOptions);
        frameOptions = new TFrameOptions(tsOptions);
        optionsLayout->addWidget(frameOptions, 1);
        auto* save = NewButton(tsOptions, "btnSaveOptions", QStringLiteral("Save Options"));
        optionsLayout->addWidget(save, 0, Qt::AlignLeft);
        connect(save, &QPushButton::clicked, this, [this] {
            frameOptions->SaveOptions();
            // SaveOptions is followed at once by Save, so the options do not wait for another
            // page's button to be written out.
            FSettings->Save();
        });
        add(tsOptions, QStringLiteral("Options"));
    }
    add(tsDashboards = BuildDashboardsPage(), QStringLiteral("Dashboards"));
    add(BuildAlertsPage(), QStringLiteral("Mobile/Email Alerts"));
    tsAlarms = new TAlarmSettingsPage;
    connect(tsAlarms->BtnSaveAudioAlerts, &QPushButton::clicked, this, &TWelcomeForm::BtnSaveAudioAlertsClick);
    add(tsAlarms, QStringLiteral("Desktop Alerts"));
    {
        tsFolders = new QWidget;
        tsFolders->setObjectName(QStringLiteral("tsFolders"));
        auto* foldersLayout = new QVBoxLayout(tsFolders);
        FrameFolders = new TFrameFolders(tsFolders);
        // The folders frame does not know the main window. It calls this hook, which passes the
        // request on with this form as its origin and drops it when there is no main window.
        FrameFolders->OpenFileCheck = [this](const QString& folder) {
            if (FPriceBarForm)
                FPriceBarForm->OpenFileCheck(this, folder);
        };
        foldersLayout->addWidget(FrameFolders, 1);
        add(tsFolders, QStringLiteral("Manage Data"));
    }
    add(tsPriceBins = BuildPriceBinsPage(), QStringLiteral("Price Bins"));
    add(tsColours = BuildColoursPage(), QStringLiteral("Appearance"));
    {
        tsTests = new QWidget;
        tsTests->setObjectName(QStringLiteral("tsTests"));
        auto* testsLayout = new QVBoxLayout(tsTests);
        frameTests = new TframeTests(FSettings, TContainer::Global().TryResolve<IRefreshNotifier>(), tsTests);
        testsLayout->addWidget(frameTests, 1);
        add(tsTests, QStringLiteral("Tests"));
        // Connected after most pages are in. The first tab added becomes current and emits this
        // signal, which would run TabsChange while pages it compares with were still unbuilt.
        connect(Tabs, &QTabWidget::currentChanged, this, &TWelcomeForm::TabsChange);
    }
    add(tsAbout = BuildAboutPage(), QStringLiteral("About"));
    // A page of the window that is never shown.
    Tabs->insertTab(Tabs->indexOf(tsTests), tsPrivate = BuildPrivatePage(), QStringLiteral("Private"));
    Tabs->setTabVisible(Tabs->indexOf(tsPrivate), false);
    // The alarm levels take whole numbers only, told at the key.
    for (const TAlarmBinding& binding : AlarmBindings())
        if (binding.Trigger)
            if (auto* edit = tsAlarms->findChild<QLineEdit*>(QLatin1String(binding.Trigger)))
                edit->installEventFilter(this);
    FInvalidInput.HideAfter = 1000;

    auto* f5 = new QAction(this);
    f5->setShortcut(Qt::Key_F5);
    f5->setShortcutContext(Qt::WindowShortcut);
    connect(f5, &QAction::triggered, this, [this] {
        if (FPriceBarForm)
            FPriceBarForm->LiveDataRefresh();
    });
    // A shortcut works only once its action belongs to a widget; creating the action with this
    // form as parent is not enough.
    addAction(f5);
}

QWidget* TWelcomeForm::BuildOverviewPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsOverview"));
    auto* layout = new QVBoxLayout(page);
    auto* heading = NewText(page, QStringLiteral("<b>Welcome to Quorvane\u00AE</b>"));
    layout->addWidget(heading);
    auto* user = new QHBoxLayout;
    user->addWidget(new QLabel(QStringLiteral("Signed in as"), page));
    LblUserName = new QLabel(page);
    LblUserName->setObjectName(QStringLiteral("LblUserName"));
    LblUserName->setToolTip(QStringLiteral("Change user"));
    user->addWidget(LblUserName);
    user->addStretch();
    layout->addLayout(user);
    // Puts the group of buttons between the user line and the help text, as the layout fills from
    // the top down.
    BuildLaunchButtons(*page, *layout);
    layout->addWidget(NewText(page, QStringLiteral("Need help? Our support guide explains how to reach us:")));
    lblSupportPortalURL = NewLink(page, "lblSupportPortalURL");
    layout->addWidget(lblSupportPortalURL);
    layout->addStretch();
    return page;
}

void TWelcomeForm::BuildLaunchButtons(QWidget& Page, QLayout& Layout)
{
    auto* group = new QGroupBox(QStringLiteral("Open"), &Page);
    group->setObjectName(QStringLiteral("grpLaunch"));
    auto* grid = new QGridLayout(group);
    Layout.addWidget(group);
    // The menus belong to the form and not to a button, so one menu can serve several buttons: the
    // network menu is used by two of them.
    const auto newMenu = [this](const char* name) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    // Each item asks the main window, when there is one.
    const auto item = [this](QMenu* menu, const QString& caption, std::function<void(IWelcomeMainWindow&)> effect) {
        // The effect is moved into the handler and runs on the click, when FPriceBarForm is tested
        // again. The action is returned so that the caller can hide it.
        QAction* action = menu->addAction(caption);
        connect(action, &QAction::triggered, this, [this, effect = std::move(effect)] {
            if (FPriceBarForm)
                effect(*FPriceBarForm);
        });
        return action;
    };
    // The main window's own actions, as its menu holds them.
    const auto mainActions = [this](QMenu* menu, std::initializer_list<const char*> names) {
        // Adds the main window's own QAction objects, not copies, so their enabled state and
        // captions stay in step with its menus. Names it doesn't know are left out, and without a
        // main window the menu stays empty.
        for (const char* name : names)
            if (QAction* action = FPriceBarForm ? FPriceBarForm->MainAction(QLatin1String(name)) : nullptr)
                menu->addAction(action);
    };

    QMenu* map = newMenu("pmMap");
    const std::tuple<const char*, TMapMode, bool> maps[] = {
        {"Energy", TMapMode::mmOverview, true},        {"Electricity", TMapMode::mmElec, true},
        {"Gas", TMapMode::mmGas, false},               {"Rooftop PV", TMapMode::mmRooftopPV, true},
        {"FCAS", TMapMode::mmFCAS, true},              {"Weather", TMapMode::mmWeather, true},
    };
    // Copies mode into the handler by name, because C++17 does not allow a structured binding to
    // be captured directly. Entries marked false are created but hidden.
    for (const auto& [caption, mode, shown] : maps)
        item(map, QLatin1String(caption), [mode = mode](IWelcomeMainWindow& bar) { bar.OpenMap(mode); })
            ->setVisible(shown);
    map->addSeparator();
    item(map, QStringLiteral("NEM Overview"), [](IWelcomeMainWindow& bar) { bar.OpenOverview(); });

    QMenu* network = newMenu("pmNetwork");
    // Counts from 0 up to and including lnTAS, so the regions must be numbered without gaps and
    // lnTAS must stay the last one wanted in this menu.
    for (int r = 0; r <= static_cast<int>(TLiveNetwork::lnTAS); ++r) {
        const auto region = static_cast<TLiveNetwork>(r);
        item(network, QuorvaneConstants::LiveNetworkName(region),
             [region](IWelcomeMainWindow& bar) { bar.OpenNetwork(region, false, 0); });
    }

    // The caption is also the key given to the main window, so changing the text of an entry
    // changes which report is asked for. The captured pointer refers to a string literal, which
    // lasts as long as the program.
    QMenu* reports = newMenu("pmReports");
    for (const char* caption :
         {"Alarms", "Dam Levels", "Market Notices", "Pre-dispatch Prices", "QTD Averages", "Unit Outages"})
        item(reports, QLatin1String(caption),
             [caption](IWelcomeMainWindow& bar) { bar.ClickReportMenuItem(QLatin1String(caption)); });

    QMenu* gas = newMenu("pmGas");
    for (const auto& [caption, region, shown] : GasOverviewMenu)
        item(gas, QLatin1String(caption), [region = region](IWelcomeMainWindow& bar) { bar.OpenGasOverview(region); })
            ->setVisible(shown);
    gas->addSeparator();
    item(gas, QStringLiteral("Network"), [](IWelcomeMainWindow& bar) { bar.OpenGasNetwork(QString()); });

    QMenu* pasa = newMenu("pmPASA");
    mainActions(pasa, {"actPASADelta", "actMTPASADUIDAvailability"});
    QMenu* forward = newMenu("pmForwardPrices");
    mainActions(forward, {"actForwardPricesByDate", "actForwardPricesByProduct", "actForwardPricesIRSpreads"});
    QMenu* constraints = newMenu("pmConstraints");
    item(constraints, QStringLiteral("List"), [](IWelcomeMainWindow& bar) { bar.NewConstraintsList(QString()); });
    mainActions(constraints, {"actDetails", "actTimeline"});
    QMenu* bids = newMenu("pmBids");
    mainActions(bids, {"actRebidding", "actPriceSetters", "actBidPriceHistory"});

    // A button whose action is a group drops its menu when clicked; every button opens
    // its menu as a context menu too.
    const struct
    {
        const char* Name;
        const char* Caption;
        QMenu* Menu;
        const char* Action; // the main window's action of a button that is no group
    } buttons[] = {
        {"btnMap", "Live Map", map, nullptr},
        {"btnNetwork", "Live Network", network, nullptr},
        {"btnGasNetwork", "Live Gas Network", network, "actLiveGasNetwork"},
        {"btnReports", "Live Reports", reports, nullptr},
        {"btnLiveGas", "Live Gas Overview", gas, nullptr},
        {"btnPASA", "MTPASA", pasa, nullptr},
        {"btnForwardPrices", "Forward Prices", forward, nullptr},
        {"btnConstraints", "Constraints", constraints, nullptr},
        {"btnBids", "Electricity Bids", bids, nullptr},
    };
    int at = 0;
    for (const auto& b : buttons) {
        QPushButton* button = NewButton(group, b.Name, QLatin1String(b.Caption));
        // The main window's action is looked up at the click and not here, so a button does
        // nothing when there is no such action. Such a button gets no setMenu, as a menu set on it
        // would open in place of the click.
        if (b.Action) {
            const QString action = QLatin1String(b.Action);
            connect(button, &QPushButton::clicked, this, [this, action] {
                if (QAction* main = FPriceBarForm ? FPriceBarForm->MainAction(action) : nullptr)
                    main->trigger();
            });
        } else {
            button->setMenu(b.Menu);
        }
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QPushButton::customContextMenuRequested, this,
                [button, menu = b.Menu](const QPoint& point) { menu->popup(button->mapToGlobal(point)); });
        // Three buttons to a row, filled from the left: the fifth one has at = 4 and lands in row
        // 1, column 1, both counted from 0.
        grid->addWidget(button, at / 3, at % 3);
        ++at;
    }
}

// Builds the list with its buttons and the choice of how window positions are saved. The handlers
// refer to the list and buttons through members, and the rows themselves come from
// RefreshDashboardList.
QWidget* TWelcomeForm::BuildDashboardsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsDashboards"));
    auto* layout = new QHBoxLayout(page);
    lbDashboards = new QListWidget(page);
    lbDashboards->setObjectName(QStringLiteral("lbDashboards"));
    layout->addWidget(lbDashboards, 1);
    // Fires for the user's choice and for changes made in code alike. SelectDashboard is then
    // given the row that is already current, so it updates the buttons and does not move the list
    // again.
    connect(lbDashboards, &QListWidget::currentRowChanged, this, [this](int row) { SelectDashboard(row); });

    auto* buttons = new QVBoxLayout;
    btnDisplayDashboard = NewButton(page, "btnDisplayDashboard", QStringLiteral("Display"));
    btnNewDashboard = NewButton(page, "btnNewDashboard", QStringLiteral("New"));
    btnRefreshDashboards = NewButton(page, "btnRefreshDashboards", QStringLiteral("Refresh"));
    btnRenameDashboard = NewButton(page, "btnRenameDashboard", QStringLiteral("&Rename..."));
    btnDeleteDashboard = NewButton(page, "btnDeleteDashboard", QStringLiteral("&Delete"));
    btnExportSelectedDashboard = NewButton(page, "btnExportSelectedDashboard", QStringLiteral("&Export..."));
    btnExportAllDashboards = NewButton(page, "btnExportAllDashboards", QStringLiteral("Ex&port All..."));
    btnImportDashboards = NewButton(page, "btnImportDashboards", QStringLiteral("&Import..."));
    for (QPushButton* b : {btnDisplayDashboard, btnNewDashboard, btnRenameDashboard, btnDeleteDashboard,
                           btnExportSelectedDashboard, btnExportAllDashboards, btnImportDashboards,
                           btnRefreshDashboards})
        buttons->addWidget(b);
    connect(btnRefreshDashboards, &QPushButton::clicked, this, &TWelcomeForm::RefreshDashboardList);
    connect(btnNewDashboard, &QPushButton::clicked, this, [this] {
        if (FPriceBarForm)
            FPriceBarForm->CreateNewDashboard();
        // The main window creates the dashboard itself, so the list is rebuilt afterwards to pick
        // up the new entry. The rebuild also moves the selection to the first row.
        RefreshDashboardList();
    });
    connect(btnDisplayDashboard, &QPushButton::clicked, this, &TWelcomeForm::DisplayDashboardClick);
    connect(btnRenameDashboard, &QPushButton::clicked, this, &TWelcomeForm::RenameDashboardClick);
    connect(btnDeleteDashboard, &QPushButton::clicked, this, &TWelcomeForm::DeleteDashboardClick);
    connect(btnExportSelectedDashboard, &QPushButton::clicked, this, &TWelcomeForm::ExportSelectedDashboardClick);
    connect(btnExportAllDashboards, &QPushButton::clicked, this, &TWelcomeForm::ExportAllDashboardsClick);
    connect(btnImportDashboards, &QPushButton::clicked, this, &TWelcomeForm::ImportDashboardsClick);

    auto* saving = new QGroupBox(QStringLiteral("Window Positions"), page);
    saving->setObjectName(QStringLiteral("grpSaveWindows"));
    auto* savingLayout = new QVBoxLayout(saving);
    rbtnWindowsAutoSave =
        new QRadioButton(QStringLiteral("&Automatically save when Quorvane or Dashboard is closed"), saving);
    rbtnWindowsAutoSave->setObjectName(QStringLiteral("rbtnWindowsAutoSave"));
    rbtnWindowsManualSave = new QRadioButton(QStringLiteral("&Manually save"), saving);
    rbtnWindowsManualSave->setObjectName(QStringLiteral("rbtnWindowsManualSave"));
    savingLayout->addWidget(rbtnWindowsAutoSave);
    savingLayout->addWidget(rbtnWindowsManualSave);
    auto* save = NewButton(saving, "btnSaveDashboardSettings", QStringLiteral("Save Settings"));
    savingLayout->addWidget(save);
    connect(save, &QPushButton::clicked, this, &TWelcomeForm::SaveDashboardSettingsClick);
    // The main window follows the choice at once, while the setting changes only with Save
    // Settings. Both buttons share the handler, which reads the manual one to know which is
    // chosen.
    for (QRadioButton* radio : {rbtnWindowsAutoSave, rbtnWindowsManualSave})
        connect(radio, &QRadioButton::clicked, this, [this] {
            if (FPriceBarForm)
                FPriceBarForm->SetManualSaveWindowPositions(rbtnWindowsManualSave->isChecked());
        });
    buttons->addSpacing(12);
    buttons->addWidget(saving);
    buttons->addStretch();
    layout->addLayout(buttons);
    return page;
}

QWidget* TWelcomeForm::BuildPriceBinsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsPriceBins"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NewText(page, QStringLiteral("The Price Bins are used in the Time Machine, Re-bidding, "
                                                   "Timeseries and Gas Bids windows. ")));
    layout->addWidget(NewText(page, QStringLiteral("The Price Bin values should be in ascending price order.")));
    layout->addWidget(NewText(page, QStringLiteral("Each Price Bin defines the upper value of the price band.")));

    const auto binEdit = [](QWidget* parent, const QString& name) {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(name);
        // Five characters just hold the widest electricity fallbacks, -1000 and 99999.
        edit->setMaxLength(5);
        edit->setMaximumWidth(80);
        return edit;
    };
    auto* groups = new QHBoxLayout;
    auto* electricity = new QGroupBox(QStringLiteral("Price Bins (Electricity)"), page);
    electricity->setObjectName(QStringLiteral("grpElectricityPriceBins"));
    auto* eGrid = new QGridLayout(electricity);
    // Two blocks of six rows, each a label column and an edit column: i = 7 is labelled Bin 8 and
    // goes to row 1, columns 2 and 3. The object names count from 0 here, while the label and the
    // settings count from 1.
    for (int i = 0; i < ElectricityPriceBinCount; ++i) {
        FElectricityEdits[static_cast<std::size_t>(i)] = binEdit(electricity, QStringLiteral("Edit%1").arg(i));
        eGrid->addWidget(new QLabel(QStringLiteral("Bin %1").arg(i + 1), electricity), i % 6, (i / 6) * 2);
        eGrid->addWidget(FElectricityEdits[static_cast<std::size_t>(i)], i % 6, (i / 6) * 2 + 1);
    }
    auto* eSave = NewButton(electricity, "BtnElectricityPriceBinsSave", QStringLiteral("Save Prices"));
    eGrid->addWidget(eSave, 6, 0, 1, 4, Qt::AlignLeft);
    connect(eSave, &QPushButton::clicked, this, &TWelcomeForm::ElectricityPriceBinsSaveClick);

    auto* gas = new QGroupBox(QStringLiteral("Price Bins (Gas)"), page);
    gas->setObjectName(QStringLiteral("grpGasPriceBins"));
    auto* gGrid = new QGridLayout(gas);
    // The same arrangement with eight rows to a block, which places the save button in row 8.
    // Unlike the electricity edits, these object names count from 1.
    for (int i = 0; i < GasPriceBinCount; ++i) {
        FGasEdits[static_cast<std::size_t>(i)] = binEdit(gas, QStringLiteral("TxtGas%1").arg(i + 1));
        gGrid->addWidget(new QLabel(QStringLiteral("Bin %1").arg(i + 1), gas), i % 8, (i / 8) * 2);
        gGrid->addWidget(FGasEdits[static_cast<std::size_t>(i)], i % 8, (i / 8) * 2 + 1);
    }
    auto* gSave = NewButton(gas, "BtnGasPriceBinsSave", QStringLiteral("Save Prices"));
    gGrid->addWidget(gSave, 8, 0, 1, 4, Qt::AlignLeft);
    connect(gSave, &QPushButton::clicked, this, &TWelcomeForm::GasPriceBinsSaveClick);

    groups->addWidget(electricity, 0, Qt::AlignTop);
    groups->addWidget(gas, 0, Qt::AlignTop);
    groups->addStretch();
    layout->addLayout(groups);
    layout->addStretch();
    return page;
}

QWidget* TWelcomeForm::BuildColoursPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsColours"));
    auto* layout = new QHBoxLayout(page);

    auto* chart = new QGroupBox(QStringLiteral("Chart Colours"), page);
    chart->setObjectName(QStringLiteral("grpChartColours"));
    auto* chartLayout = new QVBoxLayout(chart);
    // An empty holder for now: BuildColourControls puts the boxes in on the first Execute. The
    // palette handlers return early while it is empty.
    FColourRows = new QWidget(chart);
    FColourRows->setObjectName(QStringLiteral("ColourRows"));
    chartLayout->addWidget(FColourRows);
    auto* palettes = new QHBoxLayout;
    auto* classic = NewButton(chart, "btnLoad2008", QStringLiteral("Classic"));
    auto* alternate = NewButton(chart, "btnLoad2009", QStringLiteral("Alternate"));
    auto* modern = NewButton(chart, "btnLoad2022", QStringLiteral("Modern"));
    auto* revert = NewButton(chart, "btnRevertColours", QStringLiteral("Revert"));
    for (QPushButton* b : {classic, alternate, modern, revert})
        palettes->addWidget(b);
    palettes->addStretch();
    chartLayout->addLayout(palettes);
    chartLayout->addStretch();
    connect(classic, &QPushButton::clicked, this, [this] { LoadPalette(TColourPalette::cpClassic); });
    connect(alternate, &QPushButton::clicked, this, [this] { LoadPalette(TColourPalette::cpAlternate); });
    connect(modern, &QPushButton::clicked, this, [this] { LoadPalette(TColourPalette::cpModern); });
    // Reads the stored colours again, which drops palette or box choices not yet saved.
    connect(revert, &QPushButton::clicked, this, &TWelcomeForm::LoadColours);
    layout->addWidget(chart, 0, Qt::AlignTop);

    auto* right = new QVBoxLayout;
    grpTheme = new QGroupBox(QStringLiteral("Theme"), page);
    grpTheme->setObjectName(QStringLiteral("grpTheme"));
    auto* themeLayout = new QVBoxLayout(grpTheme);
    cmbxTheme = new QComboBox(grpTheme);
    cmbxTheme->setObjectName(QStringLiteral("cmbxTheme"));
    chkFollowWindowsTheme = new QCheckBox(QStringLiteral("Follow Windows Light/Dark Mode"), grpTheme);
    chkFollowWindowsTheme->setObjectName(QStringLiteral("chkFollowWindowsTheme"));
    themeLayout->addWidget(cmbxTheme);
    themeLayout->addWidget(chkFollowWindowsTheme);
    connect(chkFollowWindowsTheme, &QCheckBox::clicked, this, &TWelcomeForm::chbxFollowWindowsThemeClick);
    right->addWidget(grpTheme);

    auto* fonts = new QGroupBox(QStringLiteral("Font sizes (windows must be reopened to take effect)"), page);
    fonts->setObjectName(QStringLiteral("grpFontSizes"));
    auto* fontLayout = new QFormLayout(fonts);
    const auto sizeEdit = [fonts](const char* name) {
        auto* edit = new QLineEdit(fonts);
        edit->setObjectName(QString::fromLatin1(name));
        // Limits typing to whole numbers from 0 to 999. An edit may still be left empty, so
        // ApplyColoursClick has a fallback for text that is no number.
        edit->setValidator(new QIntValidator(0, 999, edit));
        edit->setMaximumWidth(60);
        return edit;
    };
    TxtTableTextSize = sizeEdit("TxtTableTextSize");
    TxtAxesTextSize = sizeEdit("TxtAxesTextSize");
    fontLayout->addRow(QStringLiteral("Table Text"), TxtTableTextSize);
    fontLayout->addRow(QStringLiteral("Axis Text"), TxtAxesTextSize);
    auto* resetFonts = NewButton(fonts, "BtnResetFontToDefault", QStringLiteral("Default"));
    connect(resetFonts, &QPushButton::clicked, this, &TWelcomeForm::BtnResetFontToDefaultClick);
    fontLayout->addRow(resetFonts);
    right->addWidget(fonts);
    auto* apply = NewButton(page, "btnApplyColours", QStringLiteral("Save Appearance"));
    connect(apply, &QPushButton::clicked, this, &TWelcomeForm::ApplyColoursClick);
    right->addWidget(apply, 0, Qt::AlignLeft);
    right->addStretch();
    layout->addLayout(right);
    layout->addStretch();
    return page;
}

QWidget* TWelcomeForm::BuildPrivatePage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsPrivate"));
    auto* layout = new QVBoxLayout(page);
    auto* units = new QGroupBox(QStringLiteral("Units"), page);
    units->setObjectName(QStringLiteral("grpUnits"));
    auto* unitsLayout = new QHBoxLayout(units);
    lvUnits = new QListWidget(units);
    lvUnits->setObjectName(QStringLiteral("lvUnits"));
    unitsLayout->addWidget(lvUnits, 1);
    auto* unitButtons = new QVBoxLayout;
    auto* add = NewButton(units, "btnUnitAdd", QStringLiteral("Add"));
    auto* remove = NewButton(units, "btnUnitRemove", QStringLiteral("Remove"));
    unitButtons->addWidget(add);
    unitButtons->addWidget(remove);
    unitButtons->addStretch();
    unitsLayout->addLayout(unitButtons);
    layout->addWidget(units, 1);
    // These buttons change the list on the page and nothing else; neither handler writes to the
    // settings.
    connect(add, &QPushButton::clicked, this, &TWelcomeForm::btnUnitAddClick);
    connect(remove, &QPushButton::clicked, this, &TWelcomeForm::btnUnitRemoveClick);

    auto* folder = new QHBoxLayout;
    folder->addWidget(new QLabel(QStringLiteral("Private Data folder"), page));
    TbxPrivateDataFolder = new QLineEdit(page);
    TbxPrivateDataFolder->setObjectName(QStringLiteral("TbxPrivateDataFolder"));
    folder->addWidget(TbxPrivateDataFolder, 1);
    auto* choose = NewButton(page, "btnPrivateDataFolder", QStringLiteral("..."));
    connect(choose, &QPushButton::clicked, this,
            [this] { SelectFolderInto(QStringLiteral("Private Data"), *TbxPrivateDataFolder); });
    folder->addWidget(choose);
    layout->addLayout(folder);
    return page;
}

QWidget* TWelcomeForm::BuildAboutPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsAbout"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NewText(page, QStringLiteral("<h2>About Quorvane\u00AE</h2>")));
    // Created without text. The constructor fills in the architecture, and SetLinks gives the link
    // labels below their addresses and captions.
    LblArchitecture = new QLabel(page);
    LblArchitecture->setObjectName(QStringLiteral("LblArchitecture"));
    layout->addWidget(LblArchitecture);
    LblWeb = NewLink(page, "LblWeb");
    LblDownload = NewLink(page, "LblDownload");
    layout->addWidget(LblWeb);
    layout->addWidget(LblDownload);
    layout->addSpacing(8);

    // The logos are framed texts. They are kept as members because ThemeChanged hides them in dark
    // mode.
    const auto logo = [page](const char* name, const QString& text) {
        auto* label = new QLabel(text, page);
        label->setObjectName(QString::fromLatin1(name));
        label->setFrameShape(QFrame::Box);
        label->setMargin(6);
        return label;
    };
    auto* market = new QHBoxLayout;
    ImgAEMOLogo = logo("ImgAEMOLogo", QStringLiteral("<b>AEMO</b>"));
    market->addWidget(ImgAEMOLogo, 0, Qt::AlignTop);
    market->addWidget(NewText(page, QStringLiteral("Market data is sourced from the Australian Energy Market Operator "
                                                   "and is used under its copyright permissions.")),
                      1);
    layout->addLayout(market);
    auto* weather = new QHBoxLayout;
    ImgBOMLogo = logo("ImgBOMLogo", QStringLiteral("<b>BoM</b>"));
    weather->addWidget(ImgBOMLogo, 0, Qt::AlignTop);
    auto* weatherText = new QVBoxLayout;
    weatherText->addWidget(NewText(page, QStringLiteral("Weather observations are sourced from the Bureau of "
                                                        "Meteorology. See its disclaimer:")));
    LblBoM = NewLink(page, "LblBoM");
    weatherText->addWidget(LblBoM);
    weather->addLayout(weatherText, 1);
    layout->addLayout(weather);
    layout->addWidget(NewText(page, QStringLiteral("Rooftop PV capacities are estimates derived from public "
                                                   "registers of installed systems.")));
    layout->addSpacing(8);
    LblPrivacyPolicy = NewLink(page, "LblPrivacyPolicy");
    LblEULA = NewLink(page, "LblEULA");
    layout->addWidget(LblPrivacyPolicy);
    layout->addWidget(LblEULA);
    layout->addStretch();
    return page;
}

void TWelcomeForm::SetLinks()
{
    const QString download = DownloadServer();
    const struct
    {
        QLabel* Label;
        QString Url;
        QString Caption;
    } links[] = {
        {lblQuorvaneMobileHelpURL, download + QStringLiteral("/QuorvaneMobileGuide.pdf"), QStringLiteral("Quorvane Mobile Guide")},
        {lblSupportPortalURL, download + QStringLiteral("/QuorvaneSupportPortalGuide.pdf"), QStringLiteral("Quorvane Support Guide")},
        {LblWeb, QStringLiteral("https://") + ZuQuorvaneServer::HostName(THost::hFennick), {}},
        {LblBoM, QStringLiteral("https://www.bom.gov.au/other/disclaimer.shtml"), {}},
        {LblDownload, download, QStringLiteral("Download Latest Version")},
        {LblPrivacyPolicy, download + QStringLiteral("/QuorvanePrivacyPolicy.pdf"), QStringLiteral("Privacy Policy")},
        {LblEULA, download + QStringLiteral("/QuorvaneEULA.pdf"), QStringLiteral("End User Licence Agreement")},
    };
    for (const auto& link : links) {
        link.Label->setText(ZuUtils::HtmlLink(link.Url, link.Caption));
        // The unique connection lets SetLinks run again without a click opening the link twice. Qt
        // offers that check for a member function but not for a lambda.
        connect(link.Label, &QLabel::linkActivated, this, &TWelcomeForm::OpenLink, Qt::UniqueConnection);
    }
}

void TWelcomeForm::OpenLink(const QString& Url)
{
    // Runs as a slot, and an exception must not travel back through Qt's signal delivery, so a
    // failure to open is logged here and ends here.
    try {
        TUtils::OpenFile(Url);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Cannot open ") + Url, e);
    }
}

// Called on the notifications the constructor registers for, so dates on the options page follow a
// finished download while the window is open.
void TWelcomeForm::DisplayTimeStamps() { frameOptions->DisplayTimeStamps(); }

// ------------------------------------------------------------------------ desktop alerts

void TWelcomeForm::LoadAlarmSettings()
{
    // Without the service the page keeps the values it has, and BtnSaveAudioAlertsClick returns at
    // once as well.
    if (FQuorvaneNotify)
        tsAlarms->Load(*FQuorvaneNotify);
}

void TWelcomeForm::BtnSaveAudioAlertsClick()
{
    if (!FQuorvaneNotify)
        return;
    // The highest pre-dispatch prices were measured against the old level.
    if (tsAlarms->Save(*FQuorvaneNotify) && FPriceBarForm) {
        if (TCurrentPeriod* current = FPriceBarForm->LiveCurrentPeriod())
            TAlarmSettingsPage::ResetMaxPredispatchPrices(*current);
    }
    // The order matters: settings are written after the page has been stored, the page is then
    // read back so that it shows what the service holds, and the main window is told last, when
    // the new values are in place.
    FSettings->Save();
    LoadAlarmSettings();
    if (FPriceBarForm)
        FPriceBarForm->UpdateAudioAlarmSettings();
}

// ------------------------------------------------------------------------------ opening

void TWelcomeForm::Execute(bool Running, TConfigurationGroup ConfigurationGroup)
{
    // The window can be opened more than once in its life, so the private page is hidden again
    // here. The steps below also repeat, except for BuildColourControls, which does its work once.
    Tabs->setTabVisible(Tabs->indexOf(tsPrivate), false);
    GotoGroup(ConfigurationGroup);
    LoadGeneralSettings(Running);
    BuildColourControls();
    show();
    const QString bounds = FSettings->GetAsString(cFormWelcome);
    // SavePosition writes this text. It is empty until a position has been saved, and then the
    // window keeps the size and place Qt gives it.
    if (!bounds.isEmpty())
        ZuGUICommon::RestoreFormBounds(*this, bounds);
    FSettings->ValidateWritable();
}

void TWelcomeForm::GotoGroup(TConfigurationGroup ConfigurationGroup)
{
    // Changing the page fires TabsChange, so going to the dashboards from another page also
    // refreshes their list. The default group, like any value without a case, leads to the
    // overview.
    switch (ConfigurationGroup) {
    case TConfigurationGroup::cgPriceBins: Tabs->setCurrentWidget(tsPriceBins); return;
    case TConfigurationGroup::cgDashboards: Tabs->setCurrentWidget(tsDashboards); return;
    case TConfigurationGroup::cgDefault: break;
    }
    Tabs->setCurrentWidget(tsOverview);
}

// Copies the settings into the controls, replacing whatever was typed and not saved. Running is
// handed on to the folders frame.
void TWelcomeForm::LoadGeneralSettings(bool Running)
{
    LoadAlarmSettings();
    frameOptions->LoadOptions();
    FrameFolders->LoadSettings(Running);
    // Writes the default out so that closeEvent, which compares with Auto exactly, saves the
    // position for a user who has not chosen yet.
    if (FSettings->GetAsString(cSaveWindows).isEmpty())
        FSettings->SetAsString(cSaveWindows, cAuto);
    for (int i = 0; i < ElectricityPriceBinCount; ++i)
        FElectricityEdits[static_cast<std::size_t>(i)]->setText(IntToStr(FSettings->GetElectricityPriceBin(i + 1)));
    // Written with the user's number format and read back with the same one in
    // GasPriceBinsSaveClick. If the two differed, a price such as 3,5 might not be read as a
    // number and the fallback would be stored.
    for (int i = 0; i < GasPriceBinCount; ++i)
        FGasEdits[static_cast<std::size_t>(i)]->setText(FloatToStr(FSettings->GetGasPriceBin(i + 1), TFormatSettings::User()));
    TxtTableTextSize->setText(IntToStr(FSettings->GetIntegerDefault(cTextFontSize, cDefaultFontSize)));
    TxtAxesTextSize->setText(IntToStr(FSettings->GetIntegerDefault(cAxesFontSize, cDefaultFontSize)));
}

QString TWelcomeForm::SavePosition()
{
    // Stores x, y, width, height and the state, where 0 is normal, 1 minimised and 2 maximised:
    // "100,50,800,600,0" is a normal window of 800 by 600. Execute hands the same text to
    // RestoreFormBounds, so both must agree on the order.
    const int state = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    FSettings->SetAsString(cFormWelcome, QStringLiteral("%1,%2,%3,%4,%5")
                                             .arg(x())
                                             .arg(y())
                                             .arg(width())
                                             .arg(height())
                                             .arg(state));
    return QStringLiteral("Welcome");
}

// ------------------------------------------------------------------------------ closing

void TWelcomeForm::closeEvent(QCloseEvent* event)
{
    // Refuses the close before asking or storing anything, so a refused attempt leaves no trace.
    if (FBusy) {
        event->ignore();
        return;
    }
    if (HasUnsavedAlerts()) {
        const TModalResult answer = ZuGUICommon::MessageBoxDlg(
            QStringLiteral("Save existing alert changes?"), TMsgDlgType::mtConfirmation,
            {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel});
        if (answer == mrYes) {
            // The save goes on the pool: the window closes once it has succeeded, and
            // stays open with the failure in sight otherwise.
            const QPointer<TWelcomeForm> self(this);
            // This attempt is refused, and the callback calls close again, which brings control
            // back here from the top. The guarded pointer covers a form destroyed before the save
            // reports back.
            BtnSaveAlertsClick([self] {
                if (self)
                    self->close();
            });
            event->ignore();
            return;
        }
        // Any answer other than yes or no, Cancel above all, keeps the window open. No goes on and
        // leaves the changes unsaved.
        if (answer != mrNo) {
            event->ignore();
            return;
        }
    }
    // Reached only when the close goes ahead. In manual mode the stored position is left as it
    // was.
    if (FSettings->GetAsString(cSaveWindows) == cAuto)
        SavePosition();
    TTaskbarForm::closeEvent(event);
}

bool TWelcomeForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Returning true swallows the key before the edit sees it, so the answer of AlertEditKeyPress
    // is inverted. BuildWindow installs this filter on the edits that hold an alarm level.
    if (Event->type() == QEvent::KeyPress)
        if (auto* edit = qobject_cast<QLineEdit*>(Watched))
            return !AlertEditKeyPress(*edit, static_cast<const QKeyEvent&>(*Event));
    return TTaskbarForm::eventFilter(Watched, Event);
}

bool TWelcomeForm::AlertEditKeyPress(QLineEdit& Edit, const QKeyEvent& Key)
{
    // Keys that type nothing (moves, Delete, shortcuts) are the edit's own.
    const QString text = Key.text();
    if (text.size() != 1 || !text.at(0).isPrint() || Key.modifiers().testAnyFlags(Qt::ControlModifier | Qt::AltModifier))
        return true;
    const QChar c = text.at(0);
    // isDigit accepts the digits of other scripts too; the test for codes below 128 leaves 0 to 9.
    if (c.isDigit() && c.unicode() < 128)
        return true;
    QString refusal;
    // A minus is taken when the cursor is at the start: before 50 it makes -50, while between the
    // 5 and the 0 it is refused. Each refusal has its own text for the balloon.
    if (c != u'-')
        refusal = QStringLiteral("Unacceptable character ") + c;
    else if (Edit.cursorPosition() != 0 || (Edit.hasSelectedText() && Edit.selectionStart() != 0))
        refusal = QStringLiteral("Invalid position for -");
    else
        return true;
    // The hint is attached to the edit in question, and the one FInvalidInput is shared by the
    // alarm edits.
    ZuGUICommon::ShowBalloonHint(FInvalidInput, Edit, refusal);
    return false;
}

void TWelcomeForm::TabsChange()
{
    // Pages are brought up to date as they come into view, because their content can change while
    // another page is shown. Pages not named here keep what they have.
    QWidget* page = Tabs->currentWidget();
    if (page == tsDashboards)
        RefreshDashboardList();
    else if (page == tsOptions)
        frameOptions->LoadOptions();
    else if (page == tsFolders)
        FrameFolders->Analyse();
    // The support buttons follow the keys held each time the page comes up.
    else if (page == tsTests)
        frameTests->Initialise();
}

void TWelcomeForm::btnUnitAddClick()
{
    // The dialog runs modally and lives on the stack. The field added by Setup has index 0, which
    // AsString reads back.
    TEditForm dialog(this);
    dialog.Setup(QStringLiteral("Add New Unit"), QStringLiteral("T"), QStringLiteral("Unit name"));
    dialog.ButtonsOKCancel();
    // Any text is taken, an empty one too.
    dialog.SetValidate(false);
    if (dialog.Execute())
        lvUnits->addItem(dialog.AsString(0));
}

void TWelcomeForm::btnUnitRemoveClick()
{
    // An item can be current without being selected, so both are required. Deleting a list item
    // also takes it out of its list, so no separate removal is needed.
    if (QListWidgetItem* item = lvUnits->currentItem(); item && item->isSelected())
        delete item;
}

// The qualifier reaches the free function; without it the name would resolve to this member, which
// takes other arguments.
void TWelcomeForm::SelectFolderInto(const QString& Kind, QLineEdit& Edit) { qv::SelectFolderInto(this, Kind, Edit); }

void TWelcomeForm::DoDialogKey(QKeyEvent& Msg, bool& Handled)
{
    // Plain Escape goes through close and so meets the same questions in closeEvent as the
    // window's own button. For other keys Handled keeps the caller's value.
    if (Msg.key() == Qt::Key_Escape && Msg.modifiers() == Qt::NoModifier) {
        close();
        Handled = true;
    }
}

// ------------------------------------------------------------------------------- themes

void TWelcomeForm::LoadThemeControls()
{
    // Every build here can switch styles, the Classic look included, so the theme
    // group is never disabled as a whole: following the desktop only locks the list.
    ZuGUICommon::SelectComboText(*cmbxTheme, TQuorvaneThemes::CurrentTheme().Name);
    grpTheme->setEnabled(true);
    chkFollowWindowsTheme->setChecked(TQuorvaneThemes::FollowWindowsTheme());
    cmbxTheme->setEnabled(!TQuorvaneThemes::FollowWindowsTheme());
}

// Locks or frees the list on the page alone. The choice takes effect in ApplyColoursClick.
void TWelcomeForm::chbxFollowWindowsThemeClick() { cmbxTheme->setEnabled(!chkFollowWindowsTheme->isChecked()); }

void TWelcomeForm::BtnResetFontToDefaultClick()
{
    // Empty: each window keeps its own font size.
    FSettings->SetAsString(cTextFontSize, QString());
    FSettings->SetAsString(cAxesFontSize, QString());
    // Shows the same number that LoadGeneralSettings passes as the default, so the boxes are not
    // left blank.
    TxtTableTextSize->setText(IntToStr(cDefaultFontSize));
    TxtAxesTextSize->setText(IntToStr(cDefaultFontSize));
}

void TWelcomeForm::ThemeChanged()
{
    TTaskbarForm::ThemeChanged();
    // The logos are shown on a light theme and hidden on a dark one.
    const bool light = !TQuorvaneThemes::IsDarkMode();
    ImgAEMOLogo->setVisible(light);
    ImgBOMLogo->setVisible(light);
    // The swatches' frames follow the text colour.
    for (auto* boxes : {&FColBar, &FColLine})
        for (TColourBox* box : *boxes)
            if (box)
                for (int i = 0; i < box->count(); ++i)
                    if (box->itemData(i).isValid())
                        box->setItemIcon(i, Swatch(TColourBox::ToColor(box->itemData(i).toInt())));
}

// The caption of the current tab doubles as the help topic, so renaming a tab also changes the
// topic that is asked for.
QString TWelcomeForm::HelpSubTopic() const { return Tabs->tabText(Tabs->currentIndex()); }

void TWelcomeForm::ShowHelp() { HelpLinks::ShowHelp(QStringLiteral("TWelcomeForm"), HelpSubTopic()); }

// ------------------------------------------------------------------------- dashboards

void TWelcomeForm::RefreshDashboardList()
{
    // Rebuilds the list from FDashboards, leaving out the floating ones, and selects the first
    // row. FDashboardMappings is rebuilt in step and holds exactly the dashboards in the list.
    lbDashboards->clear();
    FDashboardMappings.clear();
    for (int i = 0; i < FDashboards->Count(); ++i) {
        TDashboard& dashboard = (*FDashboards)[i];
        if (dashboard.IsFloatingDashboard())
            continue;
        FDashboardMappings.insert(&dashboard);
        auto* item = new QListWidgetItem(dashboard.Name(), lbDashboards);
        // The item holds a plain pointer and owns nothing. It is valid for as long as FDashboards
        // keeps the object, so an item must go when its dashboard does.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(&dashboard)));
    }
    SelectDashboard(0);
}

void TWelcomeForm::SelectDashboard(int Index)
{
    // Skips a row that is out of range, such as -1 for an empty list, and one that is already
    // current. setCurrentRow calls back here through currentRowChanged, and the last test ends
    // that round.
    if (Index >= 0 && Index < lbDashboards->count() && lbDashboards->currentRow() != Index)
        lbDashboards->setCurrentRow(Index);
    UpdateDashboardButtons();
}

void TWelcomeForm::UpdateDashboardButtons()
{
    // Commands on one dashboard need a selection, and displaying, importing and creating need a
    // connected main window. Export All looks at the whole of FDashboards, including floating
    // dashboards that the list leaves out.
    const bool selected = lbDashboards->currentRow() >= 0;
    const bool connected = FPriceBarForm && FPriceBarForm->Connected();
    btnRenameDashboard->setEnabled(selected);
    btnDeleteDashboard->setEnabled(selected);
    btnExportSelectedDashboard->setEnabled(selected);
    btnExportAllDashboards->setEnabled(FDashboards->Count() > 1);
    btnDisplayDashboard->setEnabled(selected && connected);
    btnImportDashboards->setEnabled(connected);
    btnNewDashboard->setEnabled(connected);
}

TDashboard* TWelcomeForm::SelectedDashboard() const
{
    const QListWidgetItem* item = lbDashboards->currentItem();
    // Null when no row is current; callers test for it before they use the result.
    return item ? static_cast<TDashboard*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

void TWelcomeForm::DeleteDashboardClick()
{
    const int index = lbDashboards->currentRow();
    TDashboard* dashboard = SelectedDashboard();
    if (!dashboard)
        return;
    // Asks first, and anything but Yes leaves all as it was. The question comes before the file is
    // touched.
    if (FDashboardMappings.contains(dashboard) &&
        ZuGUICommon::MessageBoxDlg(QStringLiteral("Are you sure you want to delete ") + dashboard->Name() + u'?',
                                   TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
        return;
    try {
        // The file goes first: when that throws, the list, the mapping and FDashboards are still
        // untouched and the dashboard remains in sight.
        dashboard->DeleteFile();
    } catch (const Exception& e) {
        ZuDialogs::ShowWarning(e.Message(), this);
        return;
    }
    FDashboardMappings.erase(dashboard);
    // The item goes before the object it points to. takeItem hands over ownership, so the item has
    // to be deleted here.
    delete lbDashboards->takeItem(index);
    FDashboards->Remove(*dashboard);
    // Selects the row that moved up, or the new last one: after deleting row 3 of four, min(3, 2)
    // gives 2. An empty list gives -1. The call also updates the buttons now that the count in
    // FDashboards is right.
    SelectDashboard(std::min(index, lbDashboards->count() - 1));
}

void TWelcomeForm::DisplayDashboardClick()
{
    if (const QListWidgetItem* item = lbDashboards->currentItem(); item && FPriceBarForm)
        FPriceBarForm->DisplayDashboard(item->text());
}

void TWelcomeForm::ExportSelectedDashboardClick()
{
    const TDashboard* dashboard = SelectedDashboard();
    if (!dashboard)
        return;
    // Makes a temporary list with this one file, so a single export takes the same route as Export
    // All.
    TDashboardList selected;
    selected.Add(dashboard->FileName());
    ExportDashboardsToFile(selected);
}

void TWelcomeForm::ExportAllDashboardsClick() { ExportDashboardsToFile(*FDashboards); }

void TWelcomeForm::ExportDashboardsToFile(const TDashboardList& List)
{
    // Read as the click arrives: Ctrl alone asks for the built-in set, Ctrl+Shift for
    // the migration archive of the global files.
    const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
    const bool ctrl = keys.testFlag(Qt::ControlModifier);
    // Without Ctrl the format is the standard one, and Shift alone changes nothing.
    const TDashboardExportFormat format = !ctrl ? TDashboardExportFormat::defStandard
                                          : keys.testFlag(Qt::ShiftModifier) ? TDashboardExportFormat::defTestMigration
                                                                             : TDashboardExportFormat::defZuDefaultDashboards;
    QFileDialog dialog(this, QStringLiteral("Export Dashboards"), QString(), TDashboardUtils::FileFilter());
    // Given to the constructor, the folder's own name would stand as the file name.
    dialog.setDirectory(FSettings->GetAsString(cImportExportFolder));
    dialog.setObjectName(QStringLiteral("ExportDashboardsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("qvdx"));
    // Merely suggests a file name for the built-in set; the user can still choose another.
    if (format == TDashboardExportFormat::defZuDefaultDashboards)
        dialog.selectFile(cDefaultSetFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    try {
        TDashboardUtils::ExportDashboards(List, fileName, format, *FSettings);
    } catch (const Exception& e) {
        GetLog()->Error(QStringLiteral("Export failed"), e);
        ZuGUICommon::ShowInformation(e.Message(), QStringLiteral("Export Dashboards"), this);
        return;
    }
    // Recorded after a successful export, so a cancelled or failed one leaves the folder for the
    // next dialog as it was.
    FSettings->SetAsString(cImportExportFolder, QFileInfo(fileName).absolutePath());
}

void TWelcomeForm::ImportDashboardsClick()
{
    QFileDialog dialog(this, QStringLiteral("Import Dashboards"), QString(), TDashboardUtils::FileFilter());
    dialog.setObjectName(QStringLiteral("ImportDashboardsDialog"));
    dialog.setDirectory(FSettings->GetAsString(cImportExportFolder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("qvdx"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    // Filled in by ImportDashboards: whether the file held dashboards. It is read further down,
    // once the import has reported success.
    bool hasDashboards = false;
    bool imported = false;
    try {
        imported = TDashboardUtils::ImportDashboards(*FDashboards, fileName, *FSettings, hasDashboards);
    } catch (const Exception& e) {
        // What was read or written, the message names it.
        GetLog()->Error(QStringLiteral("Import failed"), e);
        ZuDialogs::ShowWarning(e.Message(), this);
        // The list is rebuilt after a failure as well, so its items match whatever FDashboards
        // holds at that point.
        RefreshDashboardList();
        return;
    }
    if (!imported)
        return;
    RefreshDashboardList();
    // A file without dashboards clears the migration flag and has the main window refresh its
    // market data. A file with dashboards needs just the rebuilt list.
    if (!hasDashboards) {
        FSettings->SetAsBoolean(cDashboardMigration, false);
        if (FPriceBarForm)
            FPriceBarForm->RefreshMarketData(true);
    }
    FSettings->SetAsString(cImportExportFolder, QFileInfo(fileName).absolutePath());
}

void TWelcomeForm::RenameDashboardClick()
{
    QListWidgetItem* item = lbDashboards->currentItem();
    TDashboard* dashboard = SelectedDashboard();
    if (!item || !dashboard)
        return;
    // Copied before the rename, because the settings below are searched for the old name. newName
    // starts as the same text and is changed by the prompt.
    const QString oldName = dashboard->Name();
    QString newName = oldName;
    if (!TDashboardUtils::PromptUserForDashboardName(*FDashboards, TDashboardNameEditMode::dnemEdit, false, newName))
        return;
    // The files move first: when a move is refused nothing else has changed.
    try {
        dashboard->Rename(newName);
    } catch (const Exception& e) {
        ZuDialogs::ShowWarning(e.Message(), this);
        return;
    }
    item->setText(newName);
    // The dashboards to open at the start are stored by name, so the entry must change with the
    // dashboard or it would go on naming the old one.
    FSettings->SetAsString(cAutoOpenDashboards,
                           RenameInDashboardNames(FSettings->GetAsString(cAutoOpenDashboards), oldName, newName));
    // Null when the dashboard is not shown in a window; then there is no caption to change.
    if (ui::TDashboard* shown = ui::TDashboard::Of(dashboard))
        shown->UpdateCaption();
}

void TWelcomeForm::SaveDashboardSettingsClick()
{
    // The radio buttons informed the main window when they were clicked; here the choice reaches
    // the settings, where closeEvent reads it at the next close.
    if (rbtnWindowsAutoSave->isChecked())
        FSettings->SetAsString(cSaveWindows, cAuto);
    else if (rbtnWindowsManualSave->isChecked())
        FSettings->SetAsString(cSaveWindows, cManual);
    FSettings->Save();
}

// ------------------------------------------------------------------------- appearance

void TWelcomeForm::BuildColourControls()
{
    // The first box tells whether the grid exists. A later Execute returns here, so the boxes keep
    // unsaved choices and are not created twice.
    if (FColBar[0])
        return;
    auto* grid = new QGridLayout(FColourRows);
    grid->setContentsMargins(0, 0, 0, 0);
    // Rows 26 pixels apart: a 22-pixel box and 4 pixels between.
    grid->setVerticalSpacing(4);
    // Grid row 0 holds the headings, so row numbers 1 to 16 serve as grid row, visible label and
    // settings key, while the arrays use the number less one.
    grid->addWidget(new QLabel(QStringLiteral("Bars"), FColourRows), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Lines and Points"), FColourRows), 0, 3);
    for (int row = 1; row <= cColourRows; ++row) {
        const std::size_t i = static_cast<std::size_t>(row - 1);
        FColBar[i] = new TColourBox(FColourRows);
        FColBar[i]->setObjectName(QStringLiteral("ColBar%1").arg(row));
        FColBar[i]->setProperty("tag", row);
        FColLine[i] = new TColourBox(FColourRows);
        FColLine[i]->setObjectName(QStringLiteral("ColLine%1").arg(row));
        FColLine[i]->setProperty("tag", row);
        grid->addWidget(new QLabel(QString::number(row), FColourRows), row, 0, Qt::AlignRight);
        grid->addWidget(FColBar[i], row, 1);
        grid->addWidget(new QLabel(QString::number(row), FColourRows), row, 2, Qt::AlignRight);
        grid->addWidget(FColLine[i], row, 3);
    }
    LoadColours();
}

void TWelcomeForm::LoadColours()
{
    if (!FColBar[0])
        return;
    for (int row = 1; row <= cColourRows; ++row) {
        const std::size_t i = static_cast<std::size_t>(row - 1);
        // A row with nothing stored gets the default red. A stored colour that is not in the
        // drop-down is added to that box by SetSelected.
        FColBar[i]->SetSelected(FSettings->GetIntegerDefault(QStringLiteral("Bar%1").arg(row), cDefaultColour));
        FColLine[i]->SetSelected(FSettings->GetIntegerDefault(QStringLiteral("Line%1").arg(row), cDefaultColour));
    }
}

void TWelcomeForm::LoadPalette(TColourPalette Palette)
{
    if (!FColBar[0])
        return;
    const std::array<int, 16>& colours = PaletteColours(Palette);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // Changes the boxes and not the settings, so Revert can still undo it until Save
        // Appearance. The bar takes the palette's colour and the line a darker form of it:
        // 0x0000FF for the bar gives 0x0000BF for the line.
        FColBar[i]->SetSelected(colours[i]);
        FColLine[i]->SetSelected(DarkenedLineColour(colours[i]));
    }
}

void TWelcomeForm::ApplyColoursClick()
{
    // Without boxes there are no choices to store, and the stored colours are left alone.
    if (FColBar[0])
        for (int row = 1; row <= cColourRows; ++row) {
            const std::size_t i = static_cast<std::size_t>(row - 1);
            FSettings->SetAsInteger(QStringLiteral("Bar%1").arg(row), FColBar[i]->Selected());
            FSettings->SetAsInteger(QStringLiteral("Line%1").arg(row), FColLine[i]->Selected());
        }
    const auto fontSize = [](const QLineEdit* edit) {
        int value = 0;
        // Empty or unreadable text is stored as size 10 rather than refused; the box itself keeps
        // the text.
        return TryStrToInt(edit->text(), value) ? value : cDefaultFontSize;
    };
    FSettings->SetAsInteger(cTextFontSize, fontSize(TxtTableTextSize));
    FSettings->SetAsInteger(cAxesFontSize, fontSize(TxtAxesTextSize));

    // The theme service takes the new theme to every open window itself, once, and
    // only when the theme really changed; nothing is re-themed a second time here.
    if (chkFollowWindowsTheme->isChecked() != TQuorvaneThemes::FollowWindowsTheme()) {
        TQuorvaneThemes::SetFollowWindowsTheme(chkFollowWindowsTheme->isChecked());
        TQuorvaneThemes::SaveSettings(*FSettings);
        LoadThemeControls();
    }
    if (cmbxTheme->currentText() != TQuorvaneThemes::CurrentTheme().Name) {
        TQuorvaneThemes::SetTheme(cmbxTheme->currentText());
        TQuorvaneThemes::SaveSettings(*FSettings);
        LoadThemeControls();
    }
    FSettings->Save();
}

// ------------------------------------------------------------------------- price bins

void TWelcomeForm::ElectricityPriceBinsSaveClick()
{
    for (int i = 0; i < ElectricityPriceBinCount; ++i) {
        int value = 0;
        // Text that is no whole number is replaced by the fallback for its own bin: "abc" in bin 3
        // stores 15. The box keeps what was typed until the settings are loaded again.
        if (!TryStrToInt(FElectricityEdits[static_cast<std::size_t>(i)]->text(), value))
            value = ElectricityFallbacks[static_cast<std::size_t>(i)];
        FSettings->SetElectricityPriceBin(i + 1, value);
    }
    // Written out once after the loop, so the bins are saved together.
    FSettings->Save();
}

void TWelcomeForm::GasPriceBinsSaveClick()
{
    for (int i = 0; i < GasPriceBinCount; ++i) {
        double value = 0;
        // Reads with the user's number format, the one LoadGeneralSettings used to fill the boxes,
        // so a decimal comma survives the round trip.
        if (!TryStrToFloat(FGasEdits[static_cast<std::size_t>(i)]->text(), value, TFormatSettings::User()))
            value = GasFallbacks[static_cast<std::size_t>(i)];
        FSettings->SetGasPriceBin(i + 1, value);
    }
    FSettings->Save();
}

} // namespace qv
