/*
 * Draws one live energy map per window, in one of six modes, with hover hints, a context menu and
 * clipboard text. Notifications lead to RefreshDisplay, which repaints from the live model's
 * snapshot or, for rooftop PV and FCAS, first fetches series into FRooftopPV and FFCAS. Each paint
 * sets the header, fits the background into FRectWindow and runs the mode's drawers, whose boxes
 * go into FRgnBoxes and FIcBoxes. Hints and menus look the mouse position up in those boxes, and
 * the box index selects the snapshot's region, interconnector or weather station. The order of
 * drawing is therefore part of the lookup.
 */
#include "MapDisplay.h"

#include "Container.h"
#include "Exception.h"
#include "Format.h"
#include "Paths.h"
#include "GlobalFunctions.h"
#include "HelpLinks.h"
#include "ILiveModel.h"
#include "LiveMarketConstants.h"
#include "LiveRules.h"
#include "PriceBarIntf.h"
#include "PriceBarWindows.h"
#include "QuorvaneThemes.h"
#include "RestApiDefs.h"
#include "Session.h"
#include "Settings.h"
#include "ZuDateUtils.h"
#include "ZuNemMarket.h"
#include "ZuQuorvaneConstants.h"
#include "ZuVcl.Clipboard.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

#include "MapOutline.inc"

const QColor MapTitleBlue(0, 0, 255);
const QColor MapGrey(128, 128, 128);
const QString MapMW = QStringLiteral("MW");
const QString MapCRLF = QStringLiteral("\r\n");

using N = TNotificationType;

// The braced list at the end of each row names the notifications that refresh a window of that
// mode. The settings key of a row becomes part of the names under which the window's background
// choice and layout are stored, so a changed key no longer finds what was saved.
const TMapModeInfo MapModeTable[] = {
    {TMapMode::mmOverview, TFormType::ftMapOverview, "Energy", "Energy", "Overview", "Overview",
     {N::ntPriceRevisionAvailable, N::ntDispatchDataAvailable, N::ntWeatherAvailable, N::ntGasAvailable}},
    {TMapMode::mmElec, TFormType::ftMapElectricity, "Electricity", "NEM Overview", "Electricity", "Electricity",
     {N::ntPriceRevisionAvailable, N::ntDispatchDataAvailable}},
    {TMapMode::mmGas, TFormType::ftMapGas, "Gas Overview", "Gas Overview", "Gas", "Gas", {N::ntGasAvailable}},
    {TMapMode::mmWeather, TFormType::ftMapWeather, "Weather", "Live Temperatures", "Temperature", "Weather",
     {N::ntWeatherAvailable}},
    {TMapMode::mmRooftopPV, TFormType::ftMapRooftopPV, "Rooftop PV", "Rooftop PV", "RooftopPV", "Rooftop_PV",
     {N::ntRooftopPVAvailable, N::ntPeriodic}},
    {TMapMode::mmFCAS, TFormType::ftMapFCAS, "FCAS", "FCAS", "FCAS", "FCAS", {N::ntElecDispatchAvailable}},
};

QString MapKey(TMapMode mode) { return QLatin1String(MapModeInfo(mode).SettingsKey); }

// The size is in pixels rather than points because the header has a fixed height of 58 pixels, and
// the three lines of 24, 11 and 11 have to fit into it.
QFont MapHeaderFont(const QString& family, int pixels, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Only the text colour is replaced; the label's other palette entries are copied back as they
// were.
void MapInk(QLabel& label, const QColor& colour)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

QString MapRow(const QStringList& cells) { return cells.join(u'\t') + MapCRLF; }

// The picture's own palette: land, border lines and coast, light and dark.
struct TMapPalette
{
    QColor Land, Coast, Border;
};
// The theme is asked at each call, and PaintOutline calls this at each paint, so a change of theme
// needs no more than a repaint.
TMapPalette MapPalette()
{
    if (TQuorvaneThemes::IsDarkMode())
        return {QColor(62, 70, 64), QColor(150, 160, 150), QColor(120, 128, 120)};
    return {QColor(226, 232, 214), QColor(96, 112, 96), QColor(150, 150, 140)};
}

// Longitude and latitude to the picture's pixels, linearly over the extent.
void PaintOutline(QPainter& painter, const QRect& target, double west, double east, double north, double south)
{
    // For an extent of 129 to 154 degrees on a picture 500 pixels wide, longitude 141.5 lands 250
    // pixels from the left. Latitude is subtracted from the north edge because pixels grow
    // downwards while latitude grows upwards.
    const auto at = [&](const QPointF& p) {
        return QPointF(target.left() + (p.x() - west) / (east - west) * target.width(),
                       target.top() + (north - p.y()) / (north - south) * target.height());
    };
    const TMapPalette colours = MapPalette();
    // The same painter goes on to draw the regions and interconnectors; without the save and
    // restore they would inherit the clip, brush and pen set here.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Parts of the outline that lie beyond the extent map to points outside the picture and are
    // cut off here instead of running into the margins.
    painter.setClipRect(target);
    painter.setBrush(colours.Land);
    painter.setPen(QPen(colours.Coast, 1.2));
    for (const auto& shape : MapCoast) {
        QPolygonF polygon;
        for (const QPointF& p : shape)
            polygon << at(p);
        painter.drawPolygon(polygon);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colours.Border, 1.0, Qt::DashLine));
    for (const auto& line : MapBorders) {
        QPolygonF polyline;
        for (const QPointF& p : line)
            polyline << at(p);
        painter.drawPolyline(polyline);
    }
    painter.restore();
}

} // namespace

// A mode without a row gets the first row, so callers can use the reference without a check.
const TMapModeInfo& MapModeInfo(TMapMode mode)
{
    for (const TMapModeInfo& info : MapModeTable)
        if (info.Mode == mode)
            return info;
    return MapModeTable[0];
}

// The rows must keep the order of the snapshot's regions. PaintElements adds one box per row in
// this order, and the hints and the region menu use the box index directly as the region index:
// the second row's box opens whatever region stands at index 1.
const std::array<TMapRegionRow, 5> MapRegionRows = {{
    {{"QLD1", 55, 5}, {"QLD1", 55, 5}, {"QLD1", 55, 4}, {"QLD1", 55, 1}},
    {{"NSW1", 55, 30}, {"NSW1", 55, 30}, {"NSW1", 55, 28}, {"NSW1", 55, 26}},
    {{"VIC1", 55, 55}, {"VIC1", 55, 55}, {"VIC1", 55, 52}, {"VIC1", 55, 51}},
    {{"SA1", 5, 55}, {"SA1", 7, 55}, {"SA1", 5, 52}, {"SA1", 5, 51}},
    {{"TAS1", 55, 80}, {"TAS1", 55, 80}, {"TAS1", 55, 76}, {"TAS1", 55, 76}},
}};

// The same rule holds here for the snapshot's interconnectors: box i is read back as
// Interconnectors()[i], so a row moved here alone would give one link the hint and menu of
// another.
const std::array<TInterconnectorDefn, 6> MapInterconnectors = {{
    {"Terranora", "N-Q-MNSP1", 76, 25.5f, true},
    {"QNI", "NSW1-QLD1", 58, 25.5f, true},
    {"VIC to NSW", "VIC1-NSW1", 67, 50.5f, true},
    {"Murraylink", "V-S-MNSP1", 45, 55.5f, false},
    {"Heywood", "V-SA", 45, 65.5f, false},
    {"Basslink", "T-V-MNSP1", 67, 75.5f, true},
}};
// These heights replace y on the electricity map and are paired with the rows above by index, so
// QNI stands at 25.2 there and at 25.5 on the overview. Both arrays must keep the same length and
// order.
const std::array<float, 6> MapInterconnectorElecY = {25.2f, 25.2f, 50.2f, 55.2f, 65.2f, 75.2f};

// The order is free here, since the gas map gives neither hints nor a context menu and its box
// indexes are not looked up again. Each market is found in the snapshot by its code.
const std::array<TGasDefn, 6> MapGasMarkets = {{
    {"Brisbane", "QLD1", 55, 1, 21},
    {"Sydney", "NSW1", 55, 23, 21},
    {"VicGas", "VIC1", 55, 67, 42},
    {"Adelaide", "SA1", 55, 45, 21},
    {"WAL", "WAL1", 10, 1, 21},
    {"SEQ", "SEQ1", 10, 23, 21},
}};

// Used by WeatherStations while the setting is blank. The numbers must match the snapshot's
// weather identifiers as text, because that is how PaintElements compares them.
const char* const DefaultWeatherStationIDs =
    "95936,95918,94693,94855,95896,94768,94926,95719,94791,94689,94703,94576,94367,94380,94346,94332,94970,94969,"
    "94675,95666,94821,95458,94608,94120,94203,94637,94326,94312";

// ---- The pictures ----

namespace MapPictures {

void PaintSouthEast(QPainter& painter, const QRect& target)
{
    // 25 degrees of longitude across; the latitudes keep the picture's shape at about 31 S.
    PaintOutline(painter, target, 129.0, 154.0, -20.0, -43.7);
}

void PaintAustralia(QPainter& painter, const QRect& target)
{
    // The extent the weather stations are placed by (115 E to 153.57 E, 11 S to 44.33 S).
    PaintOutline(painter, target, 115.0, 115.0 + 40.5 / 1.05, -11.0, -11.0 - 35 / 1.05);
}

// The size of 140 by 98 is repeated where the constructor sizes the two labels, so a change has to
// be made in both places. The pixmap starts transparent to let the map show around the drawing.
QPixmap WeatherBadge(bool dark)
{
    QPixmap badge(140, 98);
    badge.fill(Qt::transparent);
    QPainter p(&badge);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = dark ? QColor(200, 210, 225) : QColor(30, 60, 110);
    p.setPen(QPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1, 1, 138, 96), 8, 8);
    // A sun behind a cloud.
    p.setBrush(dark ? QColor(230, 180, 60) : QColor(245, 170, 30));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(44, 34), 15, 15);
    p.setBrush(dark ? QColor(170, 180, 195) : QColor(200, 210, 225));
    p.drawEllipse(QPointF(58, 44), 16, 12);
    p.drawEllipse(QPointF(78, 40), 18, 15);
    p.drawEllipse(QPointF(96, 46), 13, 10);
    // Fills the gaps between the three ellipses and gives the cloud a flat base: the rectangle
    // ends at y 56, where the ellipses end at 56, 55 and 56.
    p.drawRect(QRectF(58, 44, 38, 12));
    p.setPen(ink);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(4, 62, 132, 32), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("Weather data:\nBureau of Meteorology"));
    return badge;
}

// The colours are adapted to the theme while drawing, so the finished pixmap fits only the theme
// it was made under. ThemeChanged therefore makes a new one.
QPixmap CompanyBadge()
{
    QPixmap logo(114, 19);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor bars[] = {QColor(55, 104, 185), QColor(0, 150, 136), QColor(240, 160, 40)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(TQuorvaneThemes::AdaptColour(bars[i]));
        // Each bar starts 5 pixels higher and is 5 taller than the one before: tops at 13, 8 and 3
        // with heights of 5, 10 and 15, so they share a bottom line at 18.
        p.drawRoundedRect(QRectF(1 + i * 6, 13 - i * 5, 4, 5 + i * 5), 1, 1);
    }
    p.setPen(TQuorvaneThemes::AdaptColour(QColor(55, 104, 185)));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(22, 0, 92, 19), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Quorvane"));
    return logo;
}

} // namespace MapPictures

// ---- The menu ----

TMapMenu::TMapMenu(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("puMenu"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
}

// Rebuilds the whole menu from the items on each call. A new column starts wherever the column
// number differs from the item before, so the items of one column must follow one another;
// AddMenuItem hands the numbers out in rising order.
void TMapMenu::Popup(const std::vector<TMapMenuItem>& items, QPoint globalPos)
{
    // Items made while the pop-up shows would stay hidden.
    hide();
    // Deleting a layout does not delete the widgets it arranges, so the buttons, lines and bars
    // are removed first. The loop after this one takes the emptied column layouts out of the row.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (QLayoutItem* item = row->takeAt(0))
        delete item;
    FColumns = 0;
    QVBoxLayout* column = nullptr;
    int current = -1;
    for (const TMapMenuItem& item : items) {
        // The first item differs from -1 and opens the first column. The bar is added only when a
        // column already exists, so there is none at the left edge.
        if (item.Column != current) {
            if (column) {
                auto* bar = new QFrame(this);
                bar->setObjectName(QStringLiteral("mnuColumnBar"));
                bar->setFrameShape(QFrame::VLine);
                bar->setFrameShadow(QFrame::Sunken);
                row->addWidget(bar);
            }
            column = new QVBoxLayout;
            column->setSpacing(0);
            row->addLayout(column);
            current = item.Column;
            ++FColumns;
        }
        if (item.Caption == QLatin1String("-")) {
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            column->addWidget(line);
            continue;
        }
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("mnuItem"));
        button->setText(item.Caption);
        button->setProperty("tag", item.Tag);
        button->setProperty("column", item.Column);
        button->setAutoRaise(true);
        // A button has to be checkable before setChecked has an effect. Unticked items stay plain
        // buttons, and the next call builds the ticks afresh.
        button->setCheckable(item.Checked);
        button->setChecked(item.Checked);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 2px 12px 2px 18px; }"));
        if (item.Default) {
            QFont bold = button->font();
            bold.setBold(true);
            button->setFont(bold);
        }
        // An item without an action is greyed, as with the weather source note. A default item
        // stays enabled without one because it serves as a bold heading.
        button->setEnabled(static_cast<bool>(item.Action) || item.Default);
        // The copy belongs to the button's handler, so the click does not depend on the caller's
        // item list, which bgContextPopup clears before building the next menu.
        const std::function<void()> action = item.Action;
        connect(button, &QToolButton::clicked, this, [this, action] {
            // The pop-up closes before the action runs, so it is not left open over a window that
            // the action brings up.
            hide();
            if (action)
                action();
        });
        column->addWidget(button);
    }
    // The stretch at the foot of each column keeps the items of a shorter column at the top
    // instead of spreading them over the full height. The bars between the columns are not layouts
    // and are skipped by the cast.
    for (int i = 0; i < row->count(); ++i)
        if (auto* c = qobject_cast<QVBoxLayout*>(row->itemAt(i)->layout()))
            c->addStretch();
    adjustSize();
    QPoint at = globalPos;
    if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        // On a screen from 0 to 1919, a menu 200 wide opened at x 1900 moves left to 1719. The
        // left and top limits are applied last, so a menu larger than the screen keeps its first
        // items in view.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() - height())));
    }
    move(at);
    show();
}

QList<QAbstractButton*> TMapMenu::Buttons() const { return findChildren<QAbstractButton*>(QStringLiteral("mnuItem")); }

// Returns the first button with exactly this caption, or null. Separators are not found, since
// only real items carry the object name that Buttons searches for.
QAbstractButton* TMapMenu::Button(const QString& caption) const
{
    for (QAbstractButton* button : Buttons())
        if (button->text() == caption)
            return button;
    return nullptr;
}

// ---- The paint box ----

TMapPaintBox::TMapPaintBox(TMapForm& form) : QWidget(&form), FForm(form)
{
    setObjectName(QStringLiteral("bg"));
    // Without tracking, Qt reports moves only while a mouse button is held, and the hover hints
    // would not appear.
    setMouseTracking(true);
    // Qt has to fill the background before each paint: the picture covers only its own rectangle,
    // and with the map hidden nothing else paints behind the elements.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TMapPaintBox::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // The painter works in this widget's coordinates. The mouse handlers below pass positions in
    // the same coordinates, so they can be compared with the stored boxes as they are.
    FForm.bgPaint(painter);
}

void TMapPaintBox::mouseMoveEvent(QMouseEvent* event)
{
    FForm.bgMouseMove(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TMapPaintBox::contextMenuEvent(QContextMenuEvent* event) { FForm.bgContextPopup(event->pos()); }

// ---- The window ----

TMapForm::TMapForm()
    : FHeader(new QWidget(this)),
      FLblCurrent(new QLabel(QStringLiteral("Current Time"), FHeader)),
      FLblPollTime(new QLabel(FHeader)),
      FLblForecast(new QLabel(FHeader)),
      FBg(new TMapPaintBox(*this)),
      FImgBoM(new QLabel(FBg)),
      FImgBoMDark(new QLabel(FBg)),
      FImgCompanyLogo(new QLabel(FBg)),
      FChkSoKeyPreviewWillWork(new QCheckBox(this)),
      FMenu(new TMapMenu(this))
{
    setObjectName(QStringLiteral("MapForm"));
    setWindowTitle(QStringLiteral("Energy Map"));
    // The window destroys itself when closed, while notifications or fetches may still be on their
    // way. That is why their callbacks hold a QPointer and test it first.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(432, 493);
    FHeader->setObjectName(QStringLiteral("pnlHeader"));
    FHeader->setFixedHeight(58);
    FLblCurrent->setObjectName(QStringLiteral("LblCurrent"));
    FLblCurrent->setFont(MapHeaderFont(QStringLiteral("Arial"), 24, true));
    FLblPollTime->setObjectName(QStringLiteral("LblPollTime"));
    FLblForecast->setObjectName(QStringLiteral("lblRooftopPVForecastTime"));
    // The substitute applies where Arial Narrow is not installed, so the two small header lines
    // stay narrow there as well.
    QFont::insertSubstitution(QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"));
    for (QLabel* label : {FLblPollTime, FLblForecast})
        label->setFont(MapHeaderFont(QStringLiteral("Arial Narrow"), 11, false));
    auto* headerLayout = new QVBoxLayout(FHeader);
    headerLayout->setContentsMargins(8, 2, 8, 2);
    headerLayout->setSpacing(0);
    for (QLabel* label : {FLblCurrent, FLblPollTime, FLblForecast}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        headerLayout->addWidget(label);
    }
    FChkSoKeyPreviewWillWork->setObjectName(QStringLiteral("ChkSoKeyPreviewWillWork"));
    // The check box is in no layout. One pixel at the back of the window keeps it from taking room
    // or covering the header and the map.
    FChkSoKeyPreviewWillWork->setGeometry(0, 0, 1, 1);
    FChkSoKeyPreviewWillWork->lower();
    FImgBoM->setObjectName(QStringLiteral("ImgBoM"));
    FImgBoMDark->setObjectName(QStringLiteral("ImgBoMDark"));
    FImgCompanyLogo->setObjectName(QStringLiteral("ImgCompanyLogo"));
    FImgBoM->setPixmap(MapPictures::WeatherBadge(false));
    FImgBoMDark->setPixmap(MapPictures::WeatherBadge(true));
    FImgBoM->resize(140, 98);
    FImgBoMDark->resize(140, 98);
    FImgCompanyLogo->resize(114, 19);
    // The images lie on top of the paint box. Letting mouse events through keeps the hints and the
    // context menu working for boxes beneath them.
    for (QLabel* image : {FImgBoM, FImgBoMDark, FImgCompanyLogo})
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FHeader);
    layout->addWidget(FBg, 1);
    FHeader->raise();
    // The notify service gives the drawers the spot-price alert's threshold.
    FTrigger = LiveRules::SpotPriceTrigger();
}

// Lets go of the notification registration first, while the rest of the form is still whole.
TMapForm::~TMapForm() { FNotifierReference.reset(); }

// One folder is shared by the map windows of the whole process, and the reference lets a caller
// set it. While it is empty, bgPaint looks in the application's folder.
QString& TMapForm::CustomMapFolder()
{
    static QString folder;
    return folder;
}

// Null while there is no live model. The pointer is asked for anew in each method rather than
// stored, and the menu builders rely on bgContextPopup having checked it.
const TCurrentPeriod* TMapForm::Snapshot() const { return LiveModel ? &LiveModel->Current() : nullptr; }

void TMapForm::Initialise(ui::TDashboard* Dashboard)
{
    TFeatureForm::Initialise(Dashboard);
    // The mode comes first because the title, the settings keys, the notifications and the logo
    // positions below all depend on it. Without map form data the form keeps the mode it already
    // has.
    if (const auto* data = dynamic_cast<const TMapFormData*>(FormData()))
        FMode = data->Mode;
    const TMapModeInfo& info = MapModeInfo(FMode);
    setWindowTitle(QLatin1String(info.Caption));
    if (RefreshNotifier) {
        // The callback keeps this weak pointer instead of the form, so a notification that arrives
        // after the window is gone finds null and does nothing.
        QPointer<TMapForm> self(this);
        TNotificationTypes kinds;
        for (const TNotificationType kind : info.HubKinds)
            kinds.Include(kind);
        FNotifierReference = RefreshNotifier->RegisterNotify(
            kinds,
            [self](TNotificationType, const IBroadcastDataPtr&) {
                if (self && !self->IsCancelled())
                    self->RefreshDisplay();
            },
            QStringLiteral("TMapForm-") + windowTitle(), 100, false);
    }
    ThemeChanged();
    int stored = Settings ? Settings->GetIntegerDefault(QStringLiteral("Map.") + MapKey(FMode) + QStringLiteral(".ShowBgMap"), 1)
                          : 1;
    // The number is cast to the background enum next, so anything outside 0 to 2 is replaced by 1,
    // the same value that the menu's "Show map" stores.
    if (stored < 0 || stored > 2)
        stored = 1;
    FBackgroundMap = static_cast<TBackgroundMap>(stored);
    DisplayDockWindow(info.FormType, Dashboard,
                      Settings ? Settings->GetAsString(QStringLiteral("Form.Map.") + MapKey(FMode)) : QString(),
                      QStringLiteral("MapDisplay_"));
    show();
    // The first refresh follows show. For rooftop PV and FCAS it starts the first fetch; the other
    // modes are merely stamped with the time and repainted.
    RefreshDisplay();
}

void TMapForm::PlaceLogos()
{
    const bool weather = FMode == TMapMode::mmWeather;
    const bool dark = TQuorvaneThemes::IsDarkMode();
    FImgBoM->setVisible(weather && !dark);
    FImgBoMDark->setVisible(weather && dark);
    const int bottom = FBg->height();
    FImgBoM->move(4, bottom - FImgBoM->height() - 4);
    FImgBoMDark->move(4, bottom - FImgBoMDark->height() - 4);
    // Both weather badges have the same place and size, so the light one can be measured even when
    // the dark one is showing. On the weather map the company logo starts at 4 + 140 + 12 = 156,
    // otherwise at 12.
    const int left = weather ? FImgBoM->x() + FImgBoM->width() + 12 : 12;
    FImgCompanyLogo->move(left, bottom - FImgCompanyLogo->height() - 8);
}

void TMapForm::ThemeChanged()
{
    TFeatureForm::ThemeChanged();
    FImgCompanyLogo->setPixmap(MapPictures::CompanyBadge());
    PlaceLogos();
    FBg->update();
}

// The badges are in no layout and hang from the bottom edge of the paint box, so they have to be
// moved by hand whenever the height changes.
void TMapForm::resizeEvent(QResizeEvent* event)
{
    TFeatureForm::resizeEvent(event);
    PlaceLogos();
}

void TMapForm::ShowHelp() { HelpLinks::ShowHelp(QStringLiteral("TMapForm"), QLatin1String(MapModeInfo(FMode).HelpTopic)); }

// The key must match the one Initialise reads. It contains the mode's settings key, so each mode
// remembers its own background.
void TMapForm::SaveMapSettings()
{
    if (Settings)
        Settings->SetAsInteger(QStringLiteral("Map.") + MapKey(FMode) + QStringLiteral(".ShowBgMap"),
                               static_cast<int>(FBackgroundMap));
}

QStringList TMapForm::WeatherStations() const
{
    QString ids = Settings ? Settings->GetAsString(QStringLiteral("WeatherStationIDs")) : QString();
    // A blank setting counts as no choice and brings the default stations. Blank entries between
    // commas are dropped below and the others trimmed, so " 94768, ,94926" gives two stations.
    if (ids.trimmed().isEmpty())
        ids = QLatin1String(DefaultWeatherStationIDs);
    QStringList list;
    for (const QString& id : ids.split(u','))
        if (!id.trimmed().isEmpty())
            list << id.trimmed();
    return list;
}

// Gives 0 when the market data, or the region's rooftop PV unit, cannot be found, so callers need
// no error path. PaintElements passes this function to the drawers unless CapacityOf has been set.
double TMapForm::RooftopPVCapacity(const QString& regionCode)
{
    try {
        const IMarketDataPtr market = Session::GetMarketData();
        if (!market)
            return 0;
        const TMarketUnitPtr unit = market->GetUnit(regionCode, TDispatchableUnitType::RooftopPV);
        return unit ? unit->Capacity() : 0;
    } catch (const EContainerException&) {
        return 0;
    }
}

// ---- Paint ----

void TMapForm::PaintHeader()
{
    const TMapModeInfo& info = MapModeInfo(FMode);
    const TCurrentPeriod* current = Snapshot();
    QString time;
    bool withTime = false;
    // Each mode decides what stands after "for" in the title. Weather leaves the time empty and
    // shows the bare title; rooftop PV shows the moment of the last fetch, not of the paint; the
    // default case takes the dispatch period from the snapshot.
    switch (FMode) {
    case TMapMode::mmWeather:
        break;
    case TMapMode::mmFCAS:
        withTime = true;
        if (current && current->Regions().Count() > 0) {
            const TRegionData& first = *current->Regions()[0];
            // Fetched values win over the snapshot's. One region is enough for the title, so the
            // first is taken. The cast is needed because FCAS() cannot be called on the const
            // region.
            time = FFCAS.count(first.Code()) ? FFCAS.at(first.Code()).CurrentTime
                                              : const_cast<TRegionData&>(first).FCAS().CurrentTime;
        }
        time += QStringLiteral(" AEST");
        break;
    case TMapMode::mmRooftopPV:
        time = FormatDateTime(u"hh:mm:ss", FCurrentMarketTime) + QStringLiteral(" AEST");
        break;
    default:
        time = (current ? current->DispatchPeriod() : QString()) + QStringLiteral(" AEST");
        break;
    }
    QString title = QLatin1String(info.HeaderTitle);
    if (withTime || !time.isEmpty())
        title += QStringLiteral(" for ") + time;
    FLblCurrent->setText(title);
    // Against the header's own colour: the title stays legible in dark themes.
    const QColor header = TQuorvaneThemes::StyleColor(TStyleColor::scWindow);
    const QColor titleColour = TQuorvaneThemes::AdaptColour(MapTitleBlue, header, true);
    MapInk(*FLblCurrent, TQuorvaneThemes::LightOrDark(titleColour, titleColour.lighter(190)));
    MapInk(*FLblPollTime, TQuorvaneThemes::AdaptColour(MapGrey, header, true));
    // A time before the year 2000 stands for no refresh yet, and the label's text is then left
    // alone instead of showing a meaningless date.
    if (FLastRefreshTime >= EncodeDate(2000, 1, 1))
        FLblPollTime->setText(QStringLiteral("Refreshed ") + FormatDateTime(u"c", FLastRefreshTime) + u' ' +
                              ZuDateUtils::TimeZoneName());
    FLblForecast->setVisible(FMode == TMapMode::mmRooftopPV);
    if (FMode == TMapMode::mmRooftopPV) {
        MapInk(*FLblForecast, TQuorvaneThemes::AdaptColour(MapGrey, header, true));
        // The drawing context is borrowed only for its two text functions, so no canvas or
        // rectangle is filled in. If the forecast text is empty, the label keeps the text it had.
        TMapDrawContext values;
        values.Current = current;
        values.RooftopPV = &FRooftopPV;
        if (const QString forecast = values.CurrRooftopPVForecastText(); !forecast.isEmpty())
            FLblForecast->setText(
                QStringLiteral("Data interval %1 from forecast %2").arg(values.CurrRooftopPVIntervalText(), forecast));
    }
}

void TMapForm::bgPaint(QPainter& painter)
{
    // This runs inside a Qt paint event, which exceptions must not leave. A failure is logged, and
    // what was painted up to then stays.
    try {
        // The labels are filled as part of painting the map, so code that changes the data needs
        // only FBg->update() to bring the header up to date too.
        PaintHeader();
        QImage custom;
        QSize picture = MapPictures::SouthEastSize;
        // The south-east picture is the starting choice. A custom map that is missing or cannot be
        // read leaves it in place, together with its size.
        enum class TPicture { None, SouthEast, Australia, Custom } kind = TPicture::SouthEast;
        if (FMode == TMapMode::mmWeather) {
            kind = TPicture::Australia;
            picture = MapPictures::AustraliaSize;
        } else if (FBackgroundMap == TBackgroundMap::bmNone) {
            kind = TPicture::None;
        } else if (FBackgroundMap == TBackgroundMap::bmCustomMap) {
            const QString folder =
                CustomMapFolder().isEmpty() ? TSettings::GetApplicationDir() : IncludeTrailingPathDelimiter(CustomMapFolder());
            const QString path = folder + QStringLiteral("map.png");
            // The file is read at each paint, so a replaced map.png appears at the next repaint.
            if (QFile::exists(path) && custom.load(path) && !custom.isNull()) {
                kind = TPicture::Custom;
                picture = custom.size();
            }
        }
        // A size with a zero side would make the scale below divide by zero.
        if (picture.width() == 0 || picture.height() == 0)
            picture = MapPictures::SouthEastSize;
        // The smaller ratio fits the whole picture without distorting it. In a box of 432 by 435,
        // a picture of 200 by 100 scales by 2.16 to 432 by 216 and is centred with its top at 109.
        const double scale = std::min(static_cast<double>(FBg->height()) / picture.height(),
                                      static_cast<double>(FBg->width()) / picture.width());
        const int w = static_cast<int>(std::trunc(picture.width() * scale));
        const int h = static_cast<int>(std::trunc(picture.height() * scale));
        // PaintElements passes this rectangle to the drawers, so it must be set before they run.
        // With the map hidden it still has the south-east shape, and the elements stay where they
        // were with that picture.
        FRectWindow = QRect((FBg->width() - w) / 2, (FBg->height() - h) / 2, w, h);
        switch (kind) {
        case TPicture::SouthEast:
            MapPictures::PaintSouthEast(painter, FRectWindow);
            break;
        case TPicture::Australia:
            MapPictures::PaintAustralia(painter, FRectWindow);
            break;
        case TPicture::Custom:
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(FRectWindow, custom);
            break;
        case TPicture::None:
            break;
        }
        TMapPainterCanvas canvas(painter, FBg->size());
        PaintElements(canvas);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error in repaint: ") + QString::fromUtf8(e.what()));
    }
}

void TMapForm::PaintElements(IMapCanvas& canvas)
{
    // The boxes are emptied before the snapshot is tested. Without a snapshot nothing is drawn,
    // and no box from an earlier paint is left for the mouse to hit.
    FRgnBoxes.clear();
    FIcBoxes.clear();
    const TCurrentPeriod* current = Snapshot();
    if (!current)
        return;
    // The context lives for this one paint and holds pointers into the snapshot and the form's
    // fetched values.
    TMapDrawContext context;
    context.Canvas = &canvas;
    context.MapRect = FRectWindow;
    context.Current = current;
    context.Trigger = FTrigger;
    context.Now = ZuDateUtils::AESTNow();
    context.Capacity = CapacityOf ? CapacityOf : &TMapForm::RooftopPVCapacity;
    context.RooftopPV = &FRooftopPV;
    context.FCAS = &FFCAS;
    const auto region = [&](const char* code) { return current->Regions().ObjectOf(QLatin1String(code)); };
    // The position at which a box is stored is its only link to what was drawn, so the order of
    // the calls below sets the indexes that the hints and menus use.
    const auto draw = [](TBaseDrawer& drawer, std::vector<QRect>& boxes) {
        boxes.push_back(drawer.Box());
        drawer.Draw();
    };
    const auto interconnectors = [&](bool electricity) {
        for (std::size_t i = 0; i < MapInterconnectors.size(); ++i) {
            const TInterconnectorDefn& defn = MapInterconnectors[i];
            TIcDrawer drawer(context, defn.x, electricity ? MapInterconnectorElecY[i] : defn.y, 8, 6, defn, electricity);
            draw(drawer, FIcBoxes);
        }
    };
    switch (FMode) {
    case TMapMode::mmOverview:
        for (const TMapRegionRow& row : MapRegionRows) {
            const TRegionDefn& d = row.Energy;
            TOverviewDrawer drawer(context, d.x, d.y, 38, 19, region(d.Name),
                                   current->GasMarkets().Find(QLatin1String(d.Name)));
            draw(drawer, FRgnBoxes);
        }
        {
            // This box follows those of the five regions and so gets index 5. With five regions in
            // the snapshot that is past the last one, which HintText reads as the NEM total and
            // bgContextPopup as a place without a menu.
            TGSHDrawer drawer(context, 5, 5, 38, 19);
            draw(drawer, FRgnBoxes);
        }
        interconnectors(false);
        break;
    case TMapMode::mmElec:
        for (const TMapRegionRow& row : MapRegionRows) {
            const TRegionDefn& d = row.Electricity;
            TElecRegionDrawer drawer(context, d.x, d.y, 33, 18, region(d.Name));
            draw(drawer, FRgnBoxes);
        }
        // Interconnector boxes go into their own list, so drawing them here does not shift the
        // index of the NEM box that follows.
        interconnectors(true);
        {
            TElecNEMDrawer drawer(context, 7, 5, 33, 18);
            draw(drawer, FRgnBoxes);
        }
        break;
    case TMapMode::mmRooftopPV:
        for (const TMapRegionRow& row : MapRegionRows) {
            const TRegionDefn& d = row.RooftopPV;
            TRooftopPVRegionDrawer drawer(context, d.x, d.y, 38, 21, region(d.Name));
            draw(drawer, FRgnBoxes);
        }
        {
            TRooftopPVNEMDrawer drawer(context, 5, 4, 38, 21);
            draw(drawer, FRgnBoxes);
        }
        break;
    case TMapMode::mmFCAS:
        for (const TMapRegionRow& row : MapRegionRows) {
            const TRegionDefn& d = row.FCAS;
            TFCASRegionDrawer drawer(context, d.x, d.y, 38, 22, region(d.Name));
            draw(drawer, FRgnBoxes);
        }
        break;
    case TMapMode::mmGas:
        for (const TGasDefn& d : MapGasMarkets) {
            TGasDrawer drawer(context, d.x, d.y, 35, d.h, current->GasMarkets().Find(QLatin1String(d.Code)));
            draw(drawer, FRgnBoxes);
        }
        break;
    case TMapMode::mmWeather: {
        const QStringList stations = WeatherStations();
        // One drawer serves the stations in turn. Its box is read after FWeather has been set, so
        // that it belongs to the current station.
        TTempDrawer drawer(context, 0, 0, 105, 105);
        for (const TWeather& weather : current->Weathers) {
            if (!stations.contains(weather.ID)) {
                // A station that is not chosen still adds an empty box, which contains no point.
                // Box i thus stays with Weathers[i], which HintText relies on.
                FRgnBoxes.emplace_back();
                continue;
            }
            drawer.FWeather = weather;
            drawer.Draw();
            FRgnBoxes.push_back(drawer.Box());
        }
        break;
    }
    }
}

// ---- Refresh ----

void TMapForm::RefreshDisplay()
{
    // These modes draw straight from the snapshot, so a new time stamp and a repaint are enough.
    // Rooftop PV and FCAS need recent series and are stamped only once the results have arrived.
    if (FMode != TMapMode::mmRooftopPV && FMode != TMapMode::mmFCAS) {
        FLastRefreshTime = ZuDateUtils::OffsetNow();
        FBg->update();
        return;
    }
    FetchLatest();
}

void TMapForm::FetchLatest()
{
    const TCurrentPeriod* current = Snapshot();
    const auto cache = TContainer::Global().TryResolve<IAvalanche>();
    // The header, the time window and the later interpolation share this one moment, so they agree
    // with each other however long the fetch takes.
    FCurrentMarketTime = ZuDateUtils::AESTNow();
    // Without a snapshot or a cache the repaint still moves the header's clock on, while the
    // refresh time stays as it was.
    if (!current || !cache) {
        FBg->update();
        return;
    }
    const bool rooftop = FMode == TMapMode::mmRooftopPV;
    // These are fractions of a day: 30 minutes for rooftop PV and 5 minutes for dispatch prices,
    // on each side of now. At 10:07 the rooftop window is based on 09:37 to 10:37.
    const double half = rooftop ? 0.020833333333333332 : 0.003472222222222222;
    const TDatePeriod start = TDatePeriod::CreateFromDateTime(FCurrentMarketTime - half, 5);
    const TDatePeriod end = TDatePeriod::CreateFromDateTime(FCurrentMarketTime + half, 5);
    // The same series in the same order, once for the callback and once for the request.
    // ApplyResults pairs result i with specs[i], so both have to be filled together.
    std::vector<TSeriesSpec> specs;
    QList<TSeriesSpec> variables;
    for (const auto& region : current->Regions()) {
        specs.push_back(rooftop ? TSeriesSpec::Create(TNodeType::Region, region->Code(), TVariable::RooftopPV,
                                                      TSeriesFileSource::RESTrooftopPV)
                                : TSeriesSpec::Create(TNodeType::Region, region->Code(), TVariable::ElecDispatchPrice,
                                                      TSeriesFileSource::RESTElec));
        variables << specs.back();
    }
    const QPointer<TMapForm> self(this);
    cache->GetMultipleDataSeries(
        start, end, variables, {},
        [self, specs](TDatumEnumerables results) {
            // The answer may come after the window was closed or while the application is shutting
            // down; it is then dropped.
            if (self && !self->IsCancelled() && !QCoreApplication::closingDown())
                self->ApplyResults(specs, results);
        },
        [self](std::exception_ptr error, TCancellationTokenPtr token) {
            // A cancelled fetch is an expected end and is not logged as an error.
            if (token && token->IsSignalled())
                return;
            if (self)
                self->GetLog()->Error(QStringLiteral("RefreshDisplay: Failed to retrieve data: ") +
                                      ExceptionMessage(error));
        },
        rooftop ? QString() : LiveModel->ElecDispatchAPIServerCacheSerial(), this);
}

void TMapForm::ApplyResults(const std::vector<TSeriesSpec>& specs, const TDatumEnumerables& results)
{
    const TCurrentPeriod* current = Snapshot();
    if (!current)
        return;
    std::vector<TDatumEnumerable> lists;
    if (results)
        for (const TDatumEnumerable& list : *results)
            lists.push_back(list);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // Fewer lists than series, or an empty entry, ends the pass here, so the header does not
        // get a new refresh time. Null results leave no lists at all and end at the first series.
        if (i >= lists.size() || !lists[i])
            return;
        const TRegionData* region = current->Regions().ObjectOf(specs[i].NodeName);
        if (!region)
            return;
        // Null entries are dropped first, so the positions and counts tested below refer to real
        // data.
        std::vector<ITimeSeriesDatumPtr> data;
        for (const ITimeSeriesDatumPtr& datum : *lists[i])
            if (datum)
                data.push_back(datum);
        if (FMode == TMapMode::mmRooftopPV) {
            // Interpolation needs two points. With fewer, the region keeps its earlier values and
            // the loop goes on to the next one.
            if (data.size() < 2)
                continue;
            // Works on a copy of the last fetched values or, the first time, of the snapshot's.
            // The result is stored in the form's own map, and the snapshot stays as the live model
            // left it.
            TRooftopPV pv = FRooftopPV.count(region->Code()) ? FRooftopPV.at(region->Code()) : region->RooftopPV();
            const auto fill = [](TRooftopPVInterval& interval, const ITimeSeriesDatumPtr& datum) {
                interval.SetIntervalDateTime(datum->GetTimestamp().ToDateTime());
                // Only a rooftop PV datum brings a forecast time. For another kind the power alone
                // is taken, and the forecast time already in the interval stays.
                if (const auto rooftop = DatumCast<IRooftopPVTimeSeriesDatum>(datum)) {
                    interval.SetPower(rooftop->GetPower());
                    interval.SetForecastDateTime(rooftop->GetForecastDateTime());
                } else {
                    interval.SetPower(datum->AsFloat());
                }
            };
            fill(pv.PrevInterval(), data[0]);
            fill(pv.CurrInterval(), data[1]);
            // The power now lies on the straight line between the two intervals: 100 MW at 10:00
            // and 160 MW at 10:30 give 120 MW at 10:10.
            pv.SetCurrentTimePower(GlobalFunctions::InterpolateLinear(
                pv.PrevInterval().IntervalDateTime(), pv.PrevInterval().Power(), pv.CurrInterval().IntervalDateTime(),
                pv.CurrInterval().Power(), FCurrentMarketTime));
            FRooftopPV[region->Code()] = pv;
        } else {
            if (data.empty())
                continue;
            // The last datum in the list is used. A record of another type gives null and skips
            // the region.
            const auto* record = dynamic_cast<const TRestElecDispatchPrice*>(data.back()->AsObject());
            if (!record)
                continue;
            // The entry is created only after the record has been checked. An empty entry would
            // hide the snapshot's values, because the readers prefer FFCAS as soon as it holds the
            // region.
            TFCAS& fcas = FFCAS[region->Code()];
            // In a text laid out as yyyy-mm-dd hh:mm:ss, characters 0 to 9 are the date and the
            // five from position 11 are hh:mm.
            fcas.CurrentTime = record->SETTLEMENTDATE.mid(11, 5);
            using M = TElectricityMarket;
            const auto set = [&](M market, float value) {
                // The market's number is the index into the price array, and at() throws if the
                // array has no such place.
                fcas.CurrentPrice.at(static_cast<std::size_t>(market)) = static_cast<double>(value);
            };
            set(M::Lower1s, record->LOWER1SECRRP);
            set(M::Lower6s, record->LOWER6SECRRP);
            set(M::Lower60s, record->LOWER60SECRRP);
            set(M::Lower5m, record->LOWER5MINRRP);
            set(M::LowerReg, record->LOWERREGRRP);
            set(M::Raise1s, record->RAISE1SECRRP);
            set(M::Raise6s, record->RAISE6SECRRP);
            set(M::Raise60s, record->RAISE60SECRRP);
            set(M::Raise5m, record->RAISE5MINRRP);
            set(M::RaiseReg, record->RAISEREGRRP);
        }
    }
    FLastRefreshTime = ZuDateUtils::OffsetNow();
    FBg->update();
}

// ---- Hover ----

QString TMapForm::HintText(QPoint at) const
{
    const TCurrentPeriod* current = Snapshot();
    if (!current)
        return {};
    // Where boxes overlap, the one drawn first wins. The answer is -1 when the point is in none of
    // them.
    const auto firstBox = [&](const std::vector<QRect>& boxes) -> int {
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].contains(at))
                return static_cast<int>(i);
        return -1;
    };
    const TRegionDataList& regions = current->Regions();
    const auto q = [](double v) { return GlobalFunctions::FormatQuantity(v, MapMW); };
    using TLine = std::pair<const char*, std::function<double(const TRegionData&)>>;
    const auto regionText = [&](int index, const std::vector<TLine>& lines) {
        if (index < 0)
            return QString();
        // With five regions, indexes 0 to 4 name a region and 5 stands for the whole market. Each
        // line is then the sum of the same function over the regions, so a new line needs no
        // separate NEM version.
        const bool nem = index >= regions.Count();
        QString text = nem ? QStringLiteral("NEM") : regions[index]->Name();
        for (const auto& [label, value] : lines)
            text += QStringLiteral("\r\n") + QLatin1String(label) + QStringLiteral(": ") +
                    q(nem ? regions.SumRegionValue(value) : value(*regions[index]));
        return text;
    };
    const TLine estimated{"Estimated Demand", [](const TRegionData& r) { return r.DemandNative; }};
    const TLine scheduled{"Scheduled Demand", [](const TRegionData& r) { return r.DemandSched; }};
    const TLine nonScheduled{"Non-scheduled", [](const TRegionData& r) { return r.NonScheduled; }};
    const TLine semi{"Semi-scheduled", [](const TRegionData& r) { return r.SemiScheduleCleared; }};
    switch (FMode) {
    case TMapMode::mmGas:
    case TMapMode::mmFCAS:
        return {};
    case TMapMode::mmWeather: {
        const int index = firstBox(FRgnBoxes);
        // The boxes come from the last paint, but the snapshot may have been replaced since with a
        // shorter list of stations, so the index is tested again.
        if (index < 0 || index >= static_cast<int>(current->Weathers.size()))
            return {};
        const TWeather& w = current->Weathers[static_cast<std::size_t>(index)];
        QString text;
        if (w.TempIsValid) {
            text = w.Name + MapCRLF + w.Temp + QStringLiteral("°C at ") + FormatDateTime(u"hh:nn", w.DateTime) +
                   QStringLiteral(" EST") + MapCRLF;
            if (!w.LowTemp.isEmpty() && !w.LowTime.isEmpty())
                text += QStringLiteral("Low: ") + w.LowTemp + QStringLiteral("°C at ") + w.LowTime +
                        QStringLiteral(" EST") + MapCRLF;
            if (!w.HighTemp.isEmpty() && !w.HighTime.isEmpty())
                text += QStringLiteral("High: ") + w.HighTemp + QStringLiteral("°C at ") + w.HighTime +
                        QStringLiteral(" EST") + MapCRLF;
            text += QStringLiteral("Wind: ") + w.WindDir + u' ' + w.WindSpeed + QStringLiteral("km/h");
        }
        // The forecast does not depend on a valid temperature: it starts a new line after the
        // readings, or stands alone when there are none.
        if (!w.ForecastMax.isEmpty()) {
            if (!text.isEmpty())
                text += MapCRLF;
            text += QStringLiteral("Forecast max: ") + w.ForecastMax + QStringLiteral("°C ") + w.Forecast;
        }
        return text;
    }
    case TMapMode::mmRooftopPV:
        return regionText(firstBox(FRgnBoxes),
                          {{"Rooftop PV Generation",
                            [this](const TRegionData& r) {
                                // Takes the fetched and interpolated power if there is one, so
                                // that the hint and the clipboard text give the same figure.
                                return (FRooftopPV.count(r.Code()) ? FRooftopPV.at(r.Code()) : r.RooftopPV())
                                    .CurrentTimePower();
                            }},
                           estimated,
                           scheduled,
                           {"Generation", [](const TRegionData& r) { return r.Generation; }},
                           nonScheduled,
                           semi});
    case TMapMode::mmOverview:
    case TMapMode::mmElec:
        break;
    }
    QString text = regionText(firstBox(FRgnBoxes), {estimated, scheduled, nonScheduled, semi});
    const TInterconnectorList& links = current->Interconnectors();
    // An interconnector replaces the region text when both lie under the mouse. The second bound
    // covers a snapshot that has fewer links than the boxes drawn.
    for (std::size_t i = 0; i < FIcBoxes.size() && static_cast<int>(i) < links.Count(); ++i) {
        if (!FIcBoxes[i].contains(at))
            continue;
        const TInterconnector& ic = *links[static_cast<int>(i)];
        // The constraint is used without a null check, so this may be called only after the link
        // has reported that side as constrained.
        const auto binding = [](const TConstraint* c) {
            return QStringLiteral(" (Binding)\r\n   RHS: ") + FloatToStr(c->RHS) + QStringLiteral("   MV: ") +
                   GlobalFunctions::FormatPrice(c->MarginalValue, false);
        };
        text = ic.Name() + QStringLiteral("\r\nTarget Flow: ") +
               GlobalFunctions::FormatMagnitude(std::abs(ic.TargetFlow), MapMW) +
               QStringLiteral("\r\nInitial Metered Flow: ") +
               GlobalFunctions::FormatMagnitude(std::abs(ic.MeteredFlow), MapMW) +
               QStringLiteral("\r\nImport Constraint: ") + ic.ImportConstraintID;
        if (ic.ImportIsConstrained())
            text += binding(ic.ImportConstraint);
        text += QStringLiteral("\r\nExport Constraint: ") + ic.ExportConstraintID;
        if (ic.ExportIsConstrained())
            text += binding(ic.ExportConstraint);
    }
    return text;
}

void TMapForm::bgMouseMove(QPoint at)
{
    // The old tip is cleared before the lookup, so a mouse that has left a box does not bring its
    // text up again.
    FBg->setToolTip(QString());
    const QString text = HintText(at);
    if (text.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    // The text is set as the widget's tip and also shown at once at the mouse position, in both
    // cases for 20 seconds.
    FBg->setToolTip(text);
    FBg->setToolTipDuration(20000);
    if (FBg->isVisible())
        QToolTip::showText(FBg->mapToGlobal(at), text, FBg, QRect(), 20000);
}

// ---- Menu ----

void TMapForm::AddMenuItem(const QString& caption, int tag, bool checked, bool isDefault, std::function<void()> action)
{
    // The column changes before the item that would exceed the limit is added, so a column holds
    // at most MenuColumnItems entries. Separators count like any other entry.
    if (FColumnItems >= MenuColumnItems) {
        ++FColumn;
        FColumnItems = 0;
    }
    // A separator loses any action passed with it; TMapMenu::Popup draws a line for the same "-"
    // caption.
    const bool separator = caption == QLatin1String("-");
    FMenuItems.push_back({caption, tag, checked, isDefault, separator ? std::function<void()>() : std::move(action),
                          FColumn});
    ++FColumnItems;
}

void TMapForm::bgContextPopup(QPoint at)
{
    // The item list and both counters belong together: AddMenuItem goes on from them, so they are
    // reset before each menu, even when none will open.
    FMenuItems.clear();
    FColumnItems = 0;
    FColumn = 0;
    const TCurrentPeriod* current = Snapshot();
    if (!current || FMode == TMapMode::mmGas)
        return;
    if (FMode == TMapMode::mmWeather) {
        WeatherMenu();
    } else {
        for (std::size_t i = 0; i < FRgnBoxes.size(); ++i) {
            if (!FRgnBoxes[i].contains(at))
                continue;
            // A box past the last region is the market total, which has no menu of its own;
            // returning also keeps the background choices from appearing there.
            if (static_cast<int>(i) >= current->Regions().Count())
                return;
            RegionMenu(static_cast<int>(i));
        }
        for (std::size_t i = 0; i < FIcBoxes.size(); ++i)
            if (FIcBoxes[i].contains(at) && static_cast<int>(i) < current->Interconnectors().Count())
                InterconnectorMenu(static_cast<int>(i));
        // Only a click outside the boxes arrives here with an empty list, so the background
        // choices belong to the free area of the map.
        if (FMenuItems.empty()) {
            for (const auto& [caption, tag] : {std::pair{"Hide map", 0}, std::pair{"Show map", 1}}) {
                // A lambda cannot capture a structured binding before C++20, hence the plain copy.
                // The number doubles as the enum value that is cast and saved.
                const int choice = tag;
                AddMenuItem(QLatin1String(caption), tag, false, false, [this, choice] {
                    FBackgroundMap = static_cast<TBackgroundMap>(choice);
                    SaveMapSettings();
                    FBg->update();
                });
            }
        }
    }
    if (!FMenuItems.empty())
        FMenu->Popup(FMenuItems, FBg->mapToGlobal(at));
}

void TMapForm::RegionMenu(int index)
{
    // The index must be below the number of regions, and there must be a snapshot; bgContextPopup
    // tests both.
    const TRegionData& region = *Snapshot()->Regions()[index];
    // "SA1" stays three characters and loses its 1, giving "SA"; "QLD1" is cut to "QLD", which has
    // no 1 to lose.
    QString abbreviation = region.Code().left(3);
    if (abbreviation.endsWith(u'1'))
        abbreviation.chop(1);
    if (FMode == TMapMode::mmOverview || FMode == TMapMode::mmElec) {
        const QString network = abbreviation + QStringLiteral(" Network Diagram");
        AddMenuItem(network, 0, false, false, [this, network] {
            // The region is read back from the caption: "SA Network Diagram" gives "SA " and,
            // trimmed, "SA". The abbreviation must therefore stay at the front and be at most
            // three characters long.
            const TRegion r = ZuQuorvaneConstants::RegionFromAbbrev(network.left(3).trimmed());
            if (PriceBar)
                PriceBar->OpenNetwork(QuorvaneConstants::LiveNetworkOfRegion(r), QString(), 0, true);
        });
        AddMenuItem(QStringLiteral("-"), 0, false, false, {});
        const char* presets[] = {" Price, Demand, Gen, Int and Avail", " Sensitivity", " Demand and STPASA",
                                 " Cumulative Price"};
        // The tag is both the position in the list of captions, counted from 1, and the number
        // that selects the series preset, so the captions must keep the order of the presets.
        for (int tag = 1; tag <= 4; ++tag) {
            const QString caption = abbreviation + QLatin1String(presets[tag - 1]);
            AddMenuItem(caption, tag, false, false, [this, caption, tag] {
                if (PriceBar)
                    PriceBar->NewLiveChart(caption,
                                           LiveMarketConstants::LiveSeriesPresets(tag, caption.left(3).trimmed()));
            });
        }
    }
    AddMenuItem(QStringLiteral("-"), 0, false, false, {});
    QString caption;
    // TimeMachine chooses the series to load by this number: 1 for price and demand, 2 for demand
    // and rooftop PV, and anything else for FCAS.
    int tag = 1;
    if (FMode == TMapMode::mmRooftopPV) {
        caption = region.Name() + QStringLiteral(" Demand, Rooftop PV");
        tag = 2;
    } else if (FMode == TMapMode::mmFCAS) {
        caption = region.Name() + QStringLiteral(" FCAS");
        tag = 3;
    } else {
        caption = region.Name() + QStringLiteral(" Price, Demand");
    }
    AddMenuItem(caption, tag, false, false, [this, caption, tag] { TimeMachine(caption, tag); });
}

void TMapForm::TimeMachine(const QString& caption, int tag)
{
    if (!PriceBar)
        return;
    TFeatureForm* form = PriceBar->NewTimeMachine(QString(), 0, true, QStringLiteral("New Market Time Machine"));
    // The new window is filled through its settings interface. If no window came back, or it lacks
    // that interface, the cast gives null and there is nothing to load.
    auto* machine = dynamic_cast<ISettingsForm*>(form);
    if (!machine)
        return;
    // The caption begins with the region's name, so the region whose name matches its start
    // supplies the tree entry. If none matches, the whole caption is used.
    QString name = caption;
    if (const TCurrentPeriod* current = Snapshot())
        for (const auto& region : current->Regions())
            if (caption.startsWith(region->Name())) {
                name = region->Name();
                break;
            }
    const QString tree = QStringLiteral("Tree,Electricity/") + name;
    QStringList lines;
    if (tag == 1)
        lines << tree + QStringLiteral("/Price") << tree + QStringLiteral("/Scheduled Demand");
    else if (tag == 2)
        lines << tree + QStringLiteral("/Scheduled Demand") << tree + QStringLiteral("/Rooftop PV");
    else
        lines << QStringLiteral("Tree,FCAS/") + name;
    machine->LoadSettings(lines);
}

void TMapForm::InterconnectorMenu(int index)
{
    const TInterconnector& ic = *Snapshot()->Interconnectors()[index];
    // The actions run later, when the snapshot may have been replaced, so they capture copies of
    // texts and not the interconnector itself.
    const QString code = ic.Code();
    // Being the default item without an action, this becomes a bold heading; clicking it only
    // closes the menu.
    AddMenuItem(QStringLiteral("Open live chart for:"), 0, false, true, {});
    AddMenuItem(code, 0, false, false, [this, code] {
        QStringList definitions;
        for (const char* variable : {"Target Flow", "Initial Metered Flow", "Import Limit", "Export Limit"})
            definitions << QStringLiteral("Live Dispatch,") + QLatin1String(variable) + u',' + code;
        if (PriceBar)
            PriceBar->NewLiveChart(code, definitions);
    });
    for (const QString& caption :
         {QStringLiteral("Import: ") + ic.ImportConstraintID, QStringLiteral("Export: ") + ic.ExportConstraintID}) {
        AddMenuItem(caption, 0, false, false, [this, caption] {
            // "Import: " and "Export: " are both 8 characters long, so the rest is the
            // constraint's identifier. A change of either prefix has to change this number too.
            const QString id = caption.mid(8);
            QStringList definitions;
            for (const char* variable : {"Marginal Value", "Constraint RHS", "Constraint LHS"})
                definitions << QStringLiteral("Live Dispatch,") + QLatin1String(variable) + u',' + id;
            if (PriceBar)
                PriceBar->NewLiveChart(id, definitions);
        });
    }
    const QString constraints = QStringLiteral("30 min pre-dispatch constraints for ") + code;
    AddMenuItem(constraints, 0, false, false, [this, constraints] {
        if (PriceBar)
            PriceBar->NewConstraintsList(constraints.mid(36));
    });
}

void TMapForm::WeatherMenu()
{
    const QStringList stations = WeatherStations();
    for (const TWeather& weather : Snapshot()->Weathers) {
        // The identifier passes through an integer and is turned back into text by ToggleStation,
        // so it has to be a plain number without leading zeros to match the stored list again.
        const int tag = weather.ID.toInt();
        AddMenuItem(weather.Name, tag, stations.contains(weather.ID), false, [this, tag] { ToggleStation(tag); });
    }
    AddMenuItem(QStringLiteral("Sourced from Bureau of Meteorology"), 0, false, false, {});
}

void TMapForm::ToggleStation(int tag)
{
    // Starts from the list in force, so the first change made while the defaults apply writes the
    // defaults, with that one change, into the setting.
    QStringList stations = WeatherStations();
    const QString id = QString::number(tag);
    // removeAll also clears a station that the setting lists twice, which would otherwise stay on
    // after one click.
    if (stations.contains(id))
        stations.removeAll(id);
    else
        stations << id;
    if (Settings)
        Settings->SetAsString(QStringLiteral("WeatherStationIDs"), stations.join(u','));
    // Without settings nothing is stored, and the refresh shows the same stations as before.
    RefreshDisplay();
}

// ---- Keys and clipboard ----

QString TMapForm::ClipboardText() const
{
    const TCurrentPeriod* current = Snapshot();
    if (!current)
        return {};
    const auto price = [](double v) { return GlobalFunctions::FormatPrice(v, true); };
    const auto q = [](double v) { return GlobalFunctions::FormatQuantity(v, MapMW); };
    const auto m = [](double v) { return GlobalFunctions::FormatMagnitude(v, MapMW); };
    QString text;
    // Only electricity, rooftop PV and FCAS have a table. The other modes leave the text empty,
    // which keyPressEvent takes as nothing to copy.
    switch (FMode) {
    case TMapMode::mmElec:
        text = FormatDateTime(u"dd/mm/yyyy hh:nn", current->DispatchTime) + MapCRLF;
        // The heading and the rows are separate lists matched only by position, so a new column
        // has to go into the same place in both.
        text += MapRow({"Region", "Dispatch Price", "Firm", "Native Demand", "Scheduled Generation",
                     "Non-scheduled Generation", "Dispatchable Generation", "Availability", "Cumulative Price"});
        for (const auto& r : current->Regions())
            text += MapRow({r->Name(), price(r->DispatchPrice), r->Firm, q(r->DemandNative), q(r->DemandSched),
                         q(r->NonScheduled), q(r->Generation), q(r->Availability), price(r->CumulPrice)});
        text += MapRow({"Interconnector", "Target Flow", "Metered Flow", "Import Limit", "Export Limit",
                     "Import Constraint ID", "Export Constraint ID"});
        for (const auto& ic : current->Interconnectors())
            text += MapRow({ic->Name(), m(ic->TargetFlow), m(ic->MeteredFlow), m(ic->ImportLimit), m(ic->ExportLimit),
                         ic->ImportConstraintID, ic->ExportConstraintID});
        break;
    case TMapMode::mmRooftopPV:
        text = FormatDateTime(u"dd/mm/yyyy hh:nn", FCurrentMarketTime) + MapCRLF;
        text += MapRow({"Region", "Rooftop PV Capacity", "Rooftop PV Generation", "Native Demand", "Scheduled Demand",
                     "Dispatchable Generation", "Non-scheduled Generation", "Semi-scheduled Generation"});
        for (const auto& r : current->Regions()) {
            const TRooftopPV& pv = FRooftopPV.count(r->Code()) ? FRooftopPV.at(r->Code()) : r->RooftopPV();
            // The same override as in PaintElements, so the copied capacity agrees with the one
            // given to the drawers.
            const double capacity = CapacityOf ? CapacityOf(r->Code()) : RooftopPVCapacity(r->Code());
            text += MapRow({r->Name(), q(capacity), q(pv.CurrentTimePower()), q(r->DemandNative), q(r->DemandSched),
                         q(r->Generation), q(r->NonScheduled), q(r->SemiScheduleCleared)});
        }
        break;
    case TMapMode::mmFCAS: {
        // Fetched prices come before the snapshot's, as in the header. The region is taken as
        // non-const because FCAS() requires it.
        const auto fcasOf = [this](TRegionData& r) -> const TFCAS& {
            return FFCAS.count(r.Code()) ? FFCAS.at(r.Code()) : r.FCAS();
        };
        text = QStringLiteral("FCAS ") +
               (current->Regions().Count() > 0 ? fcasOf(*current->Regions()[0]).CurrentTime : QString()) + MapCRLF;
        text += MapRow({"Region", "R1s", "R6s", "R60s", "R5m", "RReg", "L1s", "L6s", "L60s", "L5m", "LReg"});
        using M = TElectricityMarket;
        for (const auto& r : current->Regions()) {
            const TFCAS& fcas = fcasOf(*r);
            QStringList cells{r->Name()};
            // The markets are listed in the order of the heading above, raise before lower and the
            // shortest time first; the two must change together.
            for (const M market : {M::Raise1s, M::Raise6s, M::Raise60s, M::Raise5m, M::RaiseReg, M::Lower1s,
                                   M::Lower6s, M::Lower60s, M::Lower5m, M::LowerReg})
                cells << price(fcas.CurrentPrice.at(static_cast<std::size_t>(market)));
            text += MapRow(cells);
        }
        break;
    }
    case TMapMode::mmOverview:
    case TMapMode::mmGas:
    case TMapMode::mmWeather:
        break;
    }
    return text;
}

void TMapForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        // Asks PriceBar for a refresh of the live data as a whole instead of only repainting this
        // map.
        if (PriceBar)
            PriceBar->LiveDataRefresh();
        event->accept();
        return;
    }
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+C goes on to the base class. F11 copies
    // with any modifier.
    if ((event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) || event->key() == Qt::Key_F11) {
        const QString text = ClipboardText();
        // An empty text is not copied, so the clipboard keeps its content, but the key still
        // counts as handled.
        if (!text.isEmpty())
            ZuVcl::Clipboard::CopyText(text, false);
        event->accept();
        return;
    }
    TFeatureForm::keyPressEvent(event);
}

void TMapForm::changeEvent(QEvent* event)
{
    TFeatureForm::changeEvent(event);
    // Qt sends this event both when the window becomes active and when it stops being so;
    // isActiveWindow tells the two apart.
    if (event->type() == QEvent::ActivationChange && PriceBar) {
        if (isActiveWindow())
            PriceBar->RestoreTopMosts();
        else
            PriceBar->NormalizeTopMosts();
    }
}

} // namespace qv
