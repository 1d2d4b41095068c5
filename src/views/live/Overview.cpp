/*
 * Paints the NEM diagram window: region panels, interconnector panels with arrows, the alarm list
 * and two price lists. The constructor builds the widgets at fixed positions; Initialise adds the
 * alarm frame, restores the settings and makes the first refresh. RefreshDisplay redraws from the
 * current period of LiveModel. Building an interconnector panel leaves direction, colour and flow
 * in FIcDisplay under the picture's tag, and ArrowStep draws the arrow from that entry, so panels
 * have to be built before arrows. Steps come from the timer while animation is on and once per
 * refresh while it is off.
 */
#include "Overview.h"

#include "AlarmsFrame.h"
#include "Format.h"
#include "GlobalFunctions.h"
#include "HelpLinks.h"
#include "ILiveModel.h"
#include "LiveMarketConstants.h"
#include "PriceBarIntf.h"
#include "QuorvaneThemes.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "ZuGUICommon.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>

namespace qv {

namespace {

using LiveRules::TArrowDirection;

const QColor Maroon(128, 0, 0);
const QColor Navy(0, 0, 128);
const QColor Blue(0, 0, 255);
const QColor Green(0, 128, 0);
const QColor Red(255, 0, 0);
const QColor Grey(128, 128, 128);
const QColor Black(0, 0, 0);
const QColor HighPrice(208, 0, 0);

// A font of the diagram: Arial at a size in points of a 96-dpi screen.
QFont PanelFont(int points, bool bold = false)
{
    QFont font(QStringLiteral("Arial"));
    // A pixel size keeps the text in step with the fixed pixel coordinates whatever the screen's
    // dpi. The division truncates: 10 points give 13 pixels, 22 give 29.
    font.setPixelSize(points * 96 / 72);
    font.setBold(bold);
    return font;
}

// Here x and y are the top left corner of the text, not its baseline. The large rectangle only
// leaves room, so the text is cut by the image edge and not by the rectangle.
void TextAt(QPainter& p, int x, int y, const QString& text)
{
    p.drawText(QRect(x, y, 1000, 200), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}
void TextRight(QPainter& p, const QRect& r, const QString& text)
{
    p.drawText(r, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, text);
}

// The region panel background, our own picture: a light (or, for dark themes, mid)
// grey face with a shaded edge.
QImage RegionBackground(bool dark)
{
    // The size has to match the 172 by 152 geometry of the region pictures, and the text positions
    // in BuildRegionPanel count on it.
    QImage image(172, 152, QImage::Format_RGB32);
    const QColor face = dark ? QColor(150, 150, 156) : QColor(236, 236, 238);
    image.fill(dark ? QColor(90, 90, 96) : QColor(200, 200, 204));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient edge(0, 0, 0, 152);
    edge.setColorAt(0, face.lighter(108));
    edge.setColorAt(1, face.darker(108));
    p.setPen(Qt::NoPen);
    p.setBrush(edge);
    p.drawRoundedRect(QRectF(2, 2, 168, 148), 8, 8);
    // The inner face is one flat colour, because BuildRegionPanel samples the centre pixel as the
    // background to adapt its text colours to.
    p.setBrush(face);
    p.drawRoundedRect(QRectF(5, 5, 162, 142), 6, 6);
    return image;
}

// The company logo, our own picture: three rising bars.
QPixmap CompanyLogo()
{
    QPixmap logo(190, 36);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor bars[] = {QColor(55, 104, 185), QColor(0, 150, 136), QColor(240, 160, 40)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(TQuorvaneThemes::AdaptColour(bars[i]));
        // Top and height change together so that the bars share a base line at y 34: the first
        // runs from 26 for 8 pixels, the third from 8 for 26.
        p.drawRoundedRect(QRectF(2 + i * 11, 26 - i * 9, 8, 8 + i * 9), 2, 2);
    }
    p.setPen(TQuorvaneThemes::AdaptColour(QColor(55, 104, 185)));
    QFont font = PanelFont(14, true);
    p.setFont(font);
    p.drawText(QRect(40, 0, 150, 36), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Quorvane"));
    return logo;
}

QTreeWidget* MakeList(QWidget* parent, const QString& name, QRect geometry, const QStringList& captions,
                      const QList<int>& widths)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setGeometry(geometry);
    list->setRootIsDecorated(false);
    list->setIndentation(0);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy a right click only emits customContextMenuRequested, which the form's
    // constructor connects to the shared copy menu.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setHeaderLabels(captions);
    for (int c = 0; c < widths.size(); ++c)
        list->setColumnWidth(c, widths[c]);
    return list;
}

// The rows of a list, their text in the colour given before theming.
void AddListRow(QTreeWidget& list, const QStringList& cells, const QColor& text, Qt::Alignment cellAlignment)
{
    // Constructing the item with the list as parent appends it, so rows appear in the order of the
    // calls and the list owns them.
    auto* item = new QTreeWidgetItem(&list, cells);
    const QColor shown = TQuorvaneThemes::AdaptColour(text);
    for (int c = 0; c < list.columnCount(); ++c) {
        item->setForeground(c, shown);
        // The first column holds the region or the time and keeps the default left alignment.
        if (c > 0)
            item->setTextAlignment(c, cellAlignment);
    }
}

// Run again after every fill, so that a changed theme reaches the list background through the
// ordinary refresh.
void ListBackground(QTreeWidget& list)
{
    QPalette palette = list.palette();
    palette.setColor(QPalette::Base, TQuorvaneThemes::StyleColor(TStyleColor::scListBox));
    list.setPalette(palette);
}

// Name is the object name by which Picture finds the widget again, while Code is the key of the
// region in the live snapshot. Network is what a double-click opens.
struct TRegionPicture
{
    const char* Name;
    const char* Code;
    QRect Geometry;
    TLiveNetwork Network;
};
// Used twice: the constructor makes one picture per row and RefreshDisplay looks the same pictures
// up by name. A row added here gets both.
const TRegionPicture RegionPictures[] = {
    {"QLD", "QLD1", {743, 4, 172, 152}, TLiveNetwork::lnQLD},
    {"NSW", "NSW1", {743, 272, 172, 152}, TLiveNetwork::lnNSW},
    {"VIC", "VIC1", {383, 272, 172, 152}, TLiveNetwork::lnVIC},
    {"SA", "SA1", {23, 272, 172, 152}, TLiveNetwork::lnSA},
    {"TAS", "TAS1", {384, 540, 172, 152}, TLiveNetwork::lnTAS},
};

// Tag is the picture's index into FIcDisplay, so it must be unique and stay within that array's
// seven entries. Vertical chooses where the limits stand and is passed on to the choice of the
// flow direction.
struct TLinkPicture
{
    const char* Name;
    int Tag;
    QRect Geometry;
    const char* Code;
    bool Vertical;
};
// In the order the refresh draws them.
const TLinkPicture LinkPictures[] = {
    {"N2Q1", 6, {834, 158, 145, 112}, "N-Q-MNSP1", true},  {"N2Q2", 5, {686, 158, 145, 112}, "NSW1-QLD1", true},
    {"V2N", 4, {575, 293, 145, 112}, "VIC1-NSW1", false},  {"V2SA1", 1, {215, 360, 145, 112}, "V-SA", false},
    {"V2SA2", 2, {215, 242, 145, 112}, "V-S-MNSP1", false}, {"T2V", 3, {399, 426, 145, 112}, "T-V-MNSP1", true},
};

// The sign is dropped because the small arrow beside the figure shows the direction. Magnitudes
// above 10000 give an empty text: -478.6 becomes 479, 10000 is still printed and 10001 is not.
QString LimitText(double limit)
{
    const double magnitude = std::abs(limit);
    return magnitude > 10000 ? QString() : QString::number(std::llround(magnitude));
}

} // namespace

// ---- The pictures ----

TOverviewPicture::TOverviewPicture(QWidget* parent, const QString& name, QRect geometry, int tag)
    : QLabel(parent), FTag(tag)
{
    setObjectName(name);
    setGeometry(geometry);
    // Image() needs a canvas of the right size before the first SetImage, since ArrowStep may
    // paint on a picture whose panel has not been built yet.
    FImage = QImage(geometry.size(), QImage::Format_RGB32);
    FImage.fill(Qt::transparent);
}

// The image is kept beside the pixmap so that ArrowStep can take it back, repaint only the arrow
// band and leave the rest of the panel as drawn.
void TOverviewPicture::SetImage(const QImage& image)
{
    FImage = image;
    setPixmap(QPixmap::fromImage(image));
}

// The panels rebuild their menu at each refresh. Clearing deletes the actions the menu owns, so
// entries neither pile up nor keep handlers with old constraint names.
QMenu* TOverviewPicture::Menu()
{
    if (!FMenu)
        FMenu = new QMenu(this);
    else
        FMenu->clear();
    return FMenu;
}

void TOverviewPicture::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLabel::mouseDoubleClickEvent(event);
    emit DoubleClicked();
}

void TOverviewPicture::contextMenuEvent(QContextMenuEvent* event)
{
    // A picture without built data has no menu yet, and then a right click shows nothing. The
    // popup call returns at once and does not block the refreshes.
    if (FMenu && !FMenu->isEmpty())
        FMenu->popup(event->globalPos());
}

// ---- The window ----

TOverviewForm::TOverviewForm()
    : FLblCurrent(new QLabel(QStringLiteral("Current Time"), this)),
      FLblPollTime(new QLabel(QStringLiteral("Last refresh time"), this)),
      FImgCompanyLogo(new QLabel(this)),
      FLblQTDPrices(new QLabel(QStringLiteral("QTD Spot Price Averages ($/MWh)"), this)),
      FLabel5(new QLabel(QStringLiteral("5 minute pre-dispatch prices"), this)),
      FPrices(MakeList(this, QStringLiteral("lvPrices"), {8, 520, 370, 169},
                       {QStringLiteral("Rgn"), QStringLiteral("Flat"), QStringLiteral("Peak"),
                        QStringLiteral("Off-Peak"), QStringLiteral("Cap Est"), QStringLiteral("Cap Min"),
                        QStringLiteral("Status")},
                       {43, 64, 64, 67, 65, 65, 60})),
      FPredispatch(MakeList(this, QStringLiteral("lvPredispatch"), {575, 465, 408, 224},
                            {QStringLiteral("Time"), QStringLiteral("QLD"), QStringLiteral("NSW"),
                             QStringLiteral("VIC"), QStringLiteral("SA"), QStringLiteral("TAS")},
                            {65, 65, 65, 65, 65, 65})),
      FChkAnimated(new QCheckBox(QStringLiteral("&Animated arrows"), this)),
      FTimArrows(new QTimer(this)),
      FPuListViews(new QMenu(this))
{
    setObjectName(QStringLiteral("OverviewForm"));
    setWindowTitle(QStringLiteral("NEM Overview"));
    // Closing destroys the window together with its child widgets, so a pointer kept elsewhere
    // must be a guarded one, as in FindExistingForm.
    setAttribute(Qt::WA_DeleteOnClose);
    // The children are placed by absolute coordinates without a layout, so a resized window would
    // not rearrange them.
    setFixedSize(999, 705);
    FLblCurrent->setObjectName(QStringLiteral("LblCurrent"));
    FLblCurrent->setGeometry(231, 4, 435, 29);
    FLblCurrent->setAlignment(Qt::AlignCenter);
    FLblCurrent->setFont(PanelFont(18, true));
    FLblPollTime->setObjectName(QStringLiteral("LblPollTime"));
    FLblPollTime->setGeometry(232, 35, 435, 13);
    FLblPollTime->setAlignment(Qt::AlignCenter);
    QFont narrow(QStringLiteral("Arial Narrow"));
    narrow.setPixelSize(11);
    FLblPollTime->setFont(narrow);
    FImgCompanyLogo->setObjectName(QStringLiteral("ImgCompanyLogo"));
    FImgCompanyLogo->setGeometry(8, 16, 190, 36);
    FLblQTDPrices->setObjectName(QStringLiteral("LblQTDPrices"));
    FLblQTDPrices->setGeometry(8, 496, 560, 18);
    FLabel5->setObjectName(QStringLiteral("Label5"));
    FLabel5->setGeometry(575, 447, 290, 18);
    for (QLabel* label : {FLblQTDPrices, FLabel5}) {
        QFont font = label->font();
        font.setPixelSize(13);
        label->setFont(font);
    }
    // Columns 1 to 5 are the figures in both lists. The status column, number 6, exists only in
    // the averages list and is set separately below.
    for (int c = 1; c <= 5; ++c) {
        FPrices->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        FPredispatch->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    }
    FPrices->headerItem()->setTextAlignment(6, Qt::AlignCenter);
    FChkAnimated->setObjectName(QStringLiteral("chkAnimatedArrows"));
    FChkAnimated->setGeometry(871, 435, 125, 20);
    // The clicked signal comes from the user only and not from setChecked, so Initialise can set
    // the box without running the handler.
    connect(FChkAnimated, &QCheckBox::clicked, this, &TOverviewForm::chkAnimatedArrowsClick);
    FTimArrows->setObjectName(QStringLiteral("TimArrows"));
    // Five steps a second. The timer is only configured here; chkAnimatedArrowsClick starts and
    // stops it.
    FTimArrows->setInterval(200);
    connect(FTimArrows, &QTimer::timeout, this, &TOverviewForm::TimArrowsTimer);

    // These pictures keep the default tag 0 and are not put in FIcPictures, so the arrow steps
    // pass them by.
    for (const TRegionPicture& r : RegionPictures) {
        auto* picture = new TOverviewPicture(this, QLatin1String(r.Name), r.Geometry);
        const TLiveNetwork network = r.Network;
        connect(picture, &TOverviewPicture::DoubleClicked, this, [this, network] { OpenRegionNetwork(network); });
    }
    // The form owns the pictures as their parent; the vector only lists the ones that ArrowStep
    // has to visit.
    for (const TLinkPicture& l : LinkPictures)
        FIcPictures.push_back(new TOverviewPicture(this, QLatin1String(l.Name), l.Geometry, l.Tag));

    // Both lists share one menu, so its actions work on FMenuList, which is set just before the
    // menu pops up.
    QAction* copyList = FPuListViews->addAction(QStringLiteral("Copy List"), this, [this] {
        if (FMenuList)
            ZuGUICommon::CopyListItemsToClipboard(*FMenuList);
    });
    copyList->setObjectName(QStringLiteral("mnuCopyList"));
    QAction* copyRow = FPuListViews->addAction(QStringLiteral("Copy Row"), this, [this] {
        if (FMenuList)
            ZuGUICommon::CopySelectedListItem(*FMenuList);
    });
    copyRow->setObjectName(QStringLiteral("mnuCopyRow"));
    for (QTreeWidget* list : {FPrices, FPredispatch})
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](QPoint at) {
            FMenuList = list;
            // The position arrives in coordinates of the viewport, below the header, so mapping it
            // from the list itself would put the menu too high.
            FPuListViews->popup(list->viewport()->mapToGlobal(at));
        });
}

TOverviewForm::~TOverviewForm() = default;

// The form data is ignored: any open overview answers the request. The pointers are guarded, and
// one whose form is gone is passed over.
TFeatureForm* TOverviewForm::FindExistingForm(TFormData* /*FormData*/)
{
    for (const QPointer<TOverviewForm>& form : SearchForForms<TOverviewForm>())
        if (form)
            return form.data();
    return nullptr;
}

// Returns null for a name that is not a direct child picture. RefreshDisplay dereferences the
// result unchecked, which holds because its names come from the same tables the constructor used.
TOverviewPicture* TOverviewForm::Picture(const QString& name) const
{
    return findChild<TOverviewPicture*>(name, Qt::FindDirectChildrenOnly);
}

// The alarm frame is made here and not in the constructor because it is handed RefreshNotifier and
// Settings of the opened window.
void TOverviewForm::Initialise(ui::TDashboard* Dashboard)
{
    TFeatureForm::Initialise(Dashboard);
    FFraAlarms = new TFraAlarms(this, RefreshNotifier, Settings);
    FFraAlarms->setObjectName(QStringLiteral("FraAlarms"));
    FFraAlarms->setGeometry(24, 60, 650, 173);
    FFraAlarms->show();
    show();
    if (Settings)
        ZuGUICommon::RestoreFormBounds(*this, Settings->GetAsString(QStringLiteral("Form.Overview")));
    // Without settings the arrows stand still.
    FAnimatedArrows = Settings && Settings->GetBooleanDefault(QStringLiteral("AnimatedArrows"), false);
    FChkAnimated->setChecked(FAnimatedArrows);
    // Setting the box did not run the handler, so it is called here to start the timer. It also
    // repaints and writes the unchanged value back to the settings.
    if (FAnimatedArrows)
        chkAnimatedArrowsClick();
    FFraAlarms->Init(PriceBar);
    RefreshDisplay();
}

// Both the panel and the erased arrow band use this colour. If they differed, each step would
// leave a visible rectangle.
QColor TOverviewForm::PanelFill() const
{
    const QColor window = TQuorvaneThemes::StyleColor(TStyleColor::scWindow);
    return TQuorvaneThemes::AdaptColour(window, window, true);
}

// Redraws everything from one snapshot. Without a model the window keeps what it showed before,
// and FillQuarterList and FillPredispatchList rely on this check because they use LiveModel
// directly.
void TOverviewForm::RefreshDisplay()
{
    if (!LiveModel)
        return;
    const TCurrentPeriod& current = LiveModel->Current();
    FLblCurrent->setText(QStringLiteral("NEM Overview for ") + current.DispatchPeriod() + QStringLiteral(" (AEST)"));
    FLblPollTime->setText(QStringLiteral("Refreshed ") + FormatDateTime(u"c", current.LastUpdate) +
                          QStringLiteral(" AEST"));
    // The logo is painted anew each time because its colours are adapted to the theme, and
    // ThemeChanged relies on this method to renew them.
    FImgCompanyLogo->setPixmap(CompanyLogo());
    const auto ink = [](QLabel& label, const QColor& colour) {
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, TQuorvaneThemes::AdaptColour(colour));
        label.setPalette(palette);
    };
    ink(*FLblCurrent, Blue);
    ink(*FLblPollTime, Grey);
    ink(*FLblQTDPrices, Navy);
    ink(*FLabel5, Navy);
    // A region or link missing from the snapshot is skipped and its picture keeps the previous
    // contents.
    for (const TRegionPicture& r : RegionPictures)
        if (const TRegionData* region = current.Regions().ObjectOf(QLatin1String(r.Code)))
            BuildRegionPanel(*region, *Picture(QLatin1String(r.Name)));
    for (const TLinkPicture& l : LinkPictures)
        if (const TInterconnector* link = current.Interconnectors().ObjectOf(QLatin1String(l.Code)))
            BuildInterconnectorPanel(*link, *Picture(QLatin1String(l.Name)), l.Vertical);
    // The frame is null until Initialise has made it.
    if (FFraAlarms)
        FFraAlarms->RefreshList();
    FillQuarterList();
    FillPredispatchList();
    // Rebuilding the link panels wiped their arrows. With the timer running the next tick puts
    // them back; without it this single step has to, and it must come after the panels because it
    // reads the entries they fill.
    if (!FAnimatedArrows)
        TimArrowsTimer();
}

void TOverviewForm::BuildRegionPanel(const TRegionData& region, TOverviewPicture& picture)
{
    // A price that is not a number means there is nothing to show yet, so the earlier picture,
    // tooltip and menu all stay.
    if (std::isnan(region.DispatchPrice))
        return;
    QImage image = RegionBackground(TQuorvaneThemes::IsDarkMode());
    // Sampled before any text is drawn, so that the pixel is the plain face colour against which
    // the text colours are adapted.
    const QColor b = image.pixelColor(image.width() / 2, image.height() / 2);
    const auto adapted = [&](const QColor& c) { return TQuorvaneThemes::AdaptColour(c, b, true); };
    const QColor blueOrNavy = TQuorvaneThemes::LightOrDark(Blue, Navy);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(PanelFont(10, true));
    p.setPen(adapted(Maroon));
    TextAt(p, 8, 8, region.Name());

    p.setFont(PanelFont(22));
    const bool high = LiveRules::PriceHighlighted(region.DispatchPrice, LiveRules::SpotPriceTrigger());
    p.setPen(high ? TQuorvaneThemes::SoftenColour(HighPrice) : blueOrNavy);
    TextAt(p, 8, 26, GlobalFunctions::FormatPrice(region.DispatchPrice, true));

    // Any status other than "firm", compared without regard to case, is shown in bold red instead
    // of plain green.
    const bool firm = region.Firm.compare(QLatin1String("firm"), Qt::CaseInsensitive) == 0;
    p.setFont(PanelFont(8, !firm));
    p.setPen(adapted(firm ? Green : Red));
    // Only the first letter stays upper case: "FIRM" is shown as "Firm".
    TextAt(p, 9, 55, region.Firm.left(1).toUpper() + region.Firm.mid(1).toLower());

    p.setPen(adapted(Navy));
    p.setFont(PanelFont(10, true));
    // A rectangle made from two points includes both corners, so this text ends at x 164, eight
    // pixels inside the panel's width of 172.
    TextRight(p, QRect(QPoint(64, 30), QPoint(164, 60)), GlobalFunctions::FormatPrice(region.ForecastPrice, true));
    p.setFont(PanelFont(8, true));
    TextRight(p, QRect(QPoint(64, 50), QPoint(164, 80)),
              QStringLiteral("@ ") + (LiveModel ? LiveModel->Current().TradingPeriod : QString()));

    p.setPen(adapted(Grey));
    p.setFont(PanelFont(10));
    TextAt(p, 8, 104, QStringLiteral("Generation"));
    TextAt(p, 8, 126, QStringLiteral("Availability"));
    p.setFont(PanelFont(8));
    TextAt(p, 142, 106, QStringLiteral("MW"));
    TextAt(p, 142, 128, QStringLiteral("MW"));

    p.setPen(blueOrNavy);
    p.setFont(PanelFont(22));
    // The large figure is DemandNative, which the tooltip calls estimated demand. DemandSched
    // appears in the tooltip alone.
    TextAt(p, 8, 68, GlobalFunctions::FormatQuantity(region.DemandNative, QStringLiteral("MW")));

    p.setPen(adapted(Navy));
    p.setFont(PanelFont(10));
    // The figures end at x 138 so that the "MW" drawn at 142 in a smaller font stands clear of
    // them.
    TextRight(p, QRect(QPoint(38, 104), QPoint(138, 134)), GlobalFunctions::FormatQuantity(region.Generation, {}));
    TextRight(p, QRect(QPoint(38, 126), QPoint(138, 156)), GlobalFunctions::FormatQuantity(region.Availability, {}));
    p.end();
    picture.SetImage(image);

    const QString mw = QStringLiteral("MW");
    picture.setToolTip(QStringLiteral("Estimated Demand: ") + GlobalFunctions::FormatQuantity(region.DemandNative, mw) +
                       QStringLiteral("\nDemand: ") + GlobalFunctions::FormatQuantity(region.DemandSched, mw) +
                       QStringLiteral("\nNon-scheduled: ") + GlobalFunctions::FormatQuantity(region.NonScheduled, mw) +
                       QStringLiteral(" (intermittent)\nSemi-scheduled: ") +
                       GlobalFunctions::FormatQuantity(region.SemiScheduleCleared, mw));
    picture.setToolTipDuration(20000);

    QMenu* menu = picture.Menu();
    // Three characters suffice for QLD1, which gives QLD, but SA1 comes through whole and loses
    // its digit below to give SA.
    QString abbreviation = region.Code().left(3);
    if (abbreviation.endsWith(u'1'))
        abbreviation.chop(1);
    const char* kinds[] = {" Price, Demand, Gen, Int and Avail", " Sensitivity", " Demand and STPASA"};
    // The tag picks the caption, selects the series preset and is stored on the action, so the
    // order of the captions must follow the preset numbers.
    for (int tag = 1; tag <= 3; ++tag) {
        const QString caption = abbreviation + QLatin1String(kinds[tag - 1]);
        QAction* item = menu->addAction(caption, this, [this, caption, tag] {
            // The region is read back from the caption. "QLD Price" gives QLD, while "SA Price"
            // gives "SA" and a space, which is why the text is trimmed.
            OpenLiveChart(caption, LiveMarketConstants::LiveSeriesPresets(tag, caption.left(3).trimmed()));
        });
        item->setData(tag);
    }
}

// Paints the name and the two limits, and records what the moving part needs. The large arrow and
// the flow figure are left to ArrowStep, so a freshly built panel has neither.
void TOverviewForm::BuildInterconnectorPanel(const TInterconnector& link, TOverviewPicture& picture, bool vertical)
{
    // Without an export limit neither the panel nor its FIcDisplay entry changes, and the arrow
    // goes on showing the last known flow.
    if (std::isnan(link.ExportLimit))
        return;
    const double tf = link.TargetFlow, il = link.ImportLimit, el = link.ExportLimit;
    const int w = picture.width(), h = picture.height();
    const QColor fill = PanelFill();
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(PanelFont(10, true));
    p.setPen(TQuorvaneThemes::AdaptColour(Maroon, fill, true));
    TextAt(p, 4, 2, link.Name());

    const bool westward = LiveRules::IsWestwardLink(link.Code());
    // The lookup is checked and throws for a tag outside 0 to 6. Offset is deliberately not
    // touched here, so a moving arrow carries on from its place after a refresh.
    TIcDisplay& entry = FIcDisplay.at(static_cast<std::size_t>(picture.Tag()));
    entry.Direction = LiveRules::FlowDirection(link.Code(), tf, vertical);
    entry.Colour = LiveRules::ArrowColour(LiveRules::FlowShade(tf, il, el));
    // Only the size is kept, as Direction already holds the sense of the flow.
    entry.Flow = std::abs(tf);

    const QColor navy = TQuorvaneThemes::AdaptColour(Navy);
    p.setPen(navy);
    p.setFont(PanelFont(10));
    // Takes the pen set above for the outline and fills with the same colour. Size 6 sets these
    // marks apart from the flow arrow's 30.
    const auto smallArrow = [&](TArrowDirection d, int x, int y) {
        p.setBrush(navy);
        p.drawPolygon(LiveRules::ArrowPolygon(d, QPoint(x, y), 6));
    };
    if (vertical) {
        // Export belongs at the top and points up, import at the bottom and points down. An export
        // limit of 600 shows 600 with an up arrow; an import limit of -1000 shows 1000 with a down
        // arrow, and one of 150 turns its arrow up.
        TextAt(p, w - 46, 2, LimitText(el));
        TextAt(p, w - 46, h - 16, LimitText(il));
        smallArrow(el > 0 ? TArrowDirection::adUp : TArrowDirection::adDown, w - 20, 5);
        smallArrow(il < 0 ? TArrowDirection::adDown : TArrowDirection::adUp, w - 20, h - 13);
    } else if (westward) {
        // On a westward link positive values run to the left, so the export limit stands on the
        // left side and the import limit on the right.
        TextAt(p, w - 45, h - 16, LimitText(il));
        TextAt(p, 15, h - 16, LimitText(el));
        smallArrow(il > 0 ? TArrowDirection::adLeft : TArrowDirection::adRight, w - 14, h - 16);
        smallArrow(el < 0 ? TArrowDirection::adRight : TArrowDirection::adLeft, 4, h - 16);
    } else {
        // Positive values run to the right here, the mirror image of the westward case: import on
        // the left, export on the right.
        TextAt(p, 15, h - 16, LimitText(il));
        TextAt(p, w - 45, h - 16, LimitText(el));
        smallArrow(il < 0 ? TArrowDirection::adLeft : TArrowDirection::adRight, 4, h - 16);
        smallArrow(el > 0 ? TArrowDirection::adRight : TArrowDirection::adLeft, w - 14, h - 16);
    }
    p.end();
    picture.SetImage(image);

    // Dereferences the constraint, so it is called only after the matching IsConstrained test has
    // succeeded.
    const auto binding = [](const TConstraint* c) {
        return QStringLiteral(" (Binding)\n   Limit ") + FloatToStr(c->RHS) + QStringLiteral("   Value ") +
               FloatToStr(c->MarginalValue);
    };
    QString hint = QStringLiteral("Initial Metered Flow: ") + FloatToStr(std::abs(link.MeteredFlow)) +
                   QStringLiteral(" MW\nImport Constraint: ") + link.ImportConstraintID;
    if (link.ImportIsConstrained())
        hint += binding(link.ImportConstraint);
    hint += QStringLiteral("\nExport Constraint: ") + link.ExportConstraintID;
    if (link.ExportIsConstrained())
        hint += binding(link.ExportConstraint);
    picture.setToolTip(hint);
    picture.setToolTipDuration(20000);

    QMenu* menu = picture.Menu();
    // A caption with no handler; choosing it does nothing but close the menu.
    QAction* heading = menu->addAction(QStringLiteral("Open live chart for:"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    const QString code = link.Code();
    menu->addAction(code, this, [this, code] {
        QStringList definitions;
        // A definition has three parts split by commas, for example "Live Dispatch,Target
        // Flow,VIC1-NSW1".
        for (const char* variable : {"Target Flow", "Initial Metered Flow", "Import Limit", "Export Limit"})
            definitions << QStringLiteral("Live Dispatch,") + QLatin1String(variable) + u',' + code;
        OpenLiveChart(code, definitions);
    });
    for (const QString& caption : {QStringLiteral("Import: ") + link.ImportConstraintID,
                                   QStringLiteral("Export: ") + link.ExportConstraintID}) {
        // Both prefixes, "Import: " and "Export: ", are 8 characters long, so what remains is the
        // constraint's ID. A reworded prefix must keep that length or change this number.
        const QString id = caption.mid(8);
        menu->addAction(caption, this, [this, id] {
            QStringList definitions;
            for (const char* variable : {"Marginal Value", "Constraint RHS", "Constraint LHS"})
                definitions << QStringLiteral("Live Dispatch,") + QLatin1String(variable) + u',' + id;
            OpenLiveChart(id, definitions);
        });
    }
    const QString constraints = QStringLiteral("30 min pre-dispatch constraints for ") + code;
    menu->addAction(constraints, this, [this, constraints] {
        // The text before the link code is 36 characters long, so this yields the code alone.
        // Changing the wording of the caption means changing the number too.
        if (PriceBar)
            PriceBar->NewConstraintsList(constraints.mid(36));
    });
}

void TOverviewForm::TimArrowsTimer()
{
    for (TOverviewPicture* picture : FIcPictures)
        ArrowStep(*picture);
}

// Repaints only the middle band of a finished panel: erases it, draws the arrow at its stored
// offset, moves the offset on and writes the flow over it.
void TOverviewForm::ArrowStep(TOverviewPicture& picture)
{
    TIcDisplay& entry = FIcDisplay.at(static_cast<std::size_t>(picture.Tag()));
    // Painting on this copy leaves the picture's own image as it was until SetImage replaces it.
    QImage image = picture.Image();
    const QColor fill = PanelFill();
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(fill);
    p.setBrush(fill);
    // The band lies between the name and the limits. With its one-pixel outline it reaches y 95,
    // and the lower limit texts begin at 112 - 16 = 96, so neither name nor limits need redrawing.
    p.drawRect(QRect(QPoint(1, 20), QPoint(picture.width() - 2, 94)));
    // At or below this flow there is no arrow and the offset rests; only the figure is drawn.
    if (entry.Flow > LiveRules::ArrowlessFlow) {
        const QColor colour = TQuorvaneThemes::AdaptColour(entry.Colour, fill, true);
        p.setPen(QPen(colour, 1));
        p.setBrush(colour);
        p.drawPolygon(LiveRules::ArrowPolygon(entry.Direction,
                                              LiveRules::ArrowLocation(entry.Direction, FAnimatedArrows, entry.Offset),
                                              30));
        // Advanced after drawing, so the offset stored is the one for the next step.
        entry.Offset = LiveRules::NextArrowOffset(entry.Direction, entry.Offset, entry.Flow);
    }
    const QString text = GlobalFunctions::FormatMagnitude(entry.Flow, QStringLiteral("MW"));
    p.setFont(PanelFont(14));
    p.setPen(TQuorvaneThemes::AdaptColour(Black, fill, true));
    // While the arrow moves the figure stays at x 45. Standing still, it is fitted to the arrow: a
    // text 40 pixels wide starts at 57 for a right arrow, at 55 for a vertical one and at 45 for a
    // left one.
    int x = 45;
    if (!FAnimatedArrows) {
        const int width = p.fontMetrics().horizontalAdvance(text);
        if (entry.Direction == TArrowDirection::adRight)
            x = 97 - width;
        else if (entry.Direction != TArrowDirection::adLeft)
            x = 75 - width / 2;
    }
    TextAt(p, x, 48, text);
    p.end();
    picture.SetImage(image);
}

void TOverviewForm::FillQuarterList()
{
    const TCurrentPeriod& current = LiveModel->Current();
    FLblQTDPrices->setText(QStringLiteral("  ") + current.Quarter + QStringLiteral(" Spot Price Averages ($/MWh) up to ") +
                           FormatDateTime(u"hh:mm, d mmmm", current.DispatchTime));
    FPrices->clear();
    for (const auto& region : current.Regions()) {
        const QString status = LiveRules::AverageStatus(region->QuarterAverages());
        // The cells must fill the seven columns in order: region, the figures from AverageCells,
        // then the status. The status also decides the colour of the whole row.
        AddListRow(*FPrices,
                   QStringList{LiveRules::ShortRegionCode(region->Code())}
                       << LiveRules::AverageCells(region->QuarterAverages()) << status,
                   LiveRules::StatusOK(status) ? Black : Red, Qt::AlignRight | Qt::AlignVCenter);
    }
    ListBackground(*FPrices);
}

void TOverviewForm::FillPredispatchList()
{
    const LiveRules::TPreDispatchTable table = LiveRules::PreDispatchTable(LiveModel->Current());
    // Region captions go into the columns after the time. The second test stops at the last
    // column, so additional regions would not write past the header.
    for (int i = 0; i < table.Regions.size() && i + 1 < FPredispatch->columnCount(); ++i)
        FPredispatch->headerItem()->setText(i + 1, table.Regions[i]);
    FPredispatch->clear();
    for (const QStringList& row : table.Rows)
        AddListRow(*FPredispatch, row, Black, Qt::AlignCenter);
    ListBackground(*FPredispatch);
}

void TOverviewForm::chkAnimatedArrowsClick()
{
    // The flag must change before the refresh, which reads it: switching off then draws resting
    // arrows at once, and switching on leaves them to the first tick.
    FAnimatedArrows = FChkAnimated->isChecked();
    RefreshDisplay();
    if (FAnimatedArrows)
        FTimArrows->start();
    else
        FTimArrows->stop();
    if (Settings)
        Settings->SetAsBoolean(QStringLiteral("AnimatedArrows"), FAnimatedArrows);
}

void TOverviewForm::OpenLiveChart(const QString& title, const QStringList& definitions)
{
    if (PriceBar)
        PriceBar->NewLiveChart(title, definitions);
}

void TOverviewForm::OpenRegionNetwork(TLiveNetwork network)
{
    // The network opens with its left panel shown, at the latest dispatch.
    if (PriceBar)
        PriceBar->OpenNetwork(network, false, 0);
}

// The fifth number is 2 for maximised, 1 for minimised and 0 otherwise, as in "100,80,999,705,0".
// Initialise reads the same setting back. The name is returned even when there are no settings to
// write to.
QString TOverviewForm::SavePosition() const
{
    TFeatureForm::SavePosition();
    if (Settings)
        Settings->SetAsString(QStringLiteral("Form.Overview"),
                              QStringLiteral("%1,%2,%3,%4,%5")
                                  .arg(x())
                                  .arg(y())
                                  .arg(width())
                                  .arg(height())
                                  .arg(isMaximized() ? 2 : (isMinimized() ? 1 : 0)));
    return QStringLiteral("Overview");
}

// Colours are baked into the painted images, so a new theme needs a full redraw and not just a
// repaint.
void TOverviewForm::ThemeChanged()
{
    TFeatureForm::ThemeChanged();
    RefreshDisplay();
}

void TOverviewForm::closeEvent(QCloseEvent* event)
{
    // The position is stored on closing only when SaveWindows is "Auto", and before the base class
    // handles the event.
    if (Settings && Settings->GetAsString(QStringLiteral("SaveWindows")) == QLatin1String("Auto"))
        SavePosition();
    TFeatureForm::closeEvent(event);
}

} // namespace qv
