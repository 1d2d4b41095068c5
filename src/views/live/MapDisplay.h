#pragma once
// The live map: the market drawn over a map picture in one of six modes (energy,
// electricity, gas, weather, rooftop PV, FCAS), each element through its drawer
// (MapDrawers.h) in the places of the mode's layout table. Hovering shows an element's
// figures, a right click offers follow-up windows (or the weather stations to show),
// Ctrl+C and F11 copy the mode's figures. The rooftop PV and FCAS modes fetch their
// latest intervals through the time-series cache and keep them in the window: the
// live model is read-only to windows.

#include "FeatureForm.h"
#include "MapDrawers.h"
#include "QuorvaneConstants.h"
#include "Avalanche.h"
#include "Octopus.h"
#include "ViewFormData.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <vector>

class QAbstractButton;
class QCheckBox;

namespace qv {

class TMapForm;

enum class TBackgroundMap : std::uint8_t { bmNone, bmDefaultMap, bmCustomMap };

// What each mode is opened, titled, stored and refreshed as.
struct TMapModeInfo
{
    TMapMode Mode;
    TFormType FormType;
    const char* Caption;
    const char* HeaderTitle;
    const char* SettingsKey;
    const char* HelpTopic;
    std::vector<TNotificationType> HubKinds;
};
const TMapModeInfo& MapModeInfo(TMapMode mode);

// The layout tables, in the snapshot's region and interconnector order.
struct TMapRegionRow
{
    TRegionDefn Energy, Electricity, RooftopPV, FCAS;
};
extern const std::array<TMapRegionRow, 5> MapRegionRows;
extern const std::array<TInterconnectorDefn, 6> MapInterconnectors;
// The y of each interconnector in the electricity mode (the table's is the energy mode's).
extern const std::array<float, 6> MapInterconnectorElecY;
extern const std::array<TGasDefn, 6> MapGasMarkets;
// The stations shown while "WeatherStationIDs" is empty.
extern const char* const DefaultWeatherStationIDs;

// One entry of the map's menu.
struct TMapMenuItem
{
    QString Caption; // "-": a separator
    int Tag = 0;
    bool Checked = false;
    bool Default = false; // bold
    std::function<void()> Action;
    int Column = 0;
};

// The map's pop-up menu: columns of items, a bar between them. A QMenu cannot break
// its columns where asked, so the pop-up is our own.
class TMapMenu final : public QFrame
{
    Q_OBJECT
public:
    explicit TMapMenu(QWidget* parent);
    void Popup(const std::vector<TMapMenuItem>& items, QPoint globalPos);
    // The item buttons shown, in order.
    QList<QAbstractButton*> Buttons() const;
    QAbstractButton* Button(const QString& caption) const;
    int ColumnCount() const { return FColumns; }

private:
    int FColumns = 0;
};

// The paint box: its paint, mouse and menu go to the window.
class TMapPaintBox final : public QWidget
{
    Q_OBJECT
public:
    explicit TMapPaintBox(TMapForm& form);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TMapForm& FForm;
};

class TMapForm : public TFeatureForm
{
    Q_OBJECT
public:
    // Every item added to a column after this many starts a new column.
    static constexpr int MenuColumnItems = 24;

    TMapForm();
    ~TMapForm() override;

    void Initialise(ui::TDashboard* Dashboard) override;
    void RefreshDisplay() override;
    void ThemeChanged() override;
    void ShowHelp() override;
    void SaveMapSettings();

    TMapMode Mode() const { return FMode; }
    TBackgroundMap BackgroundMap() const { return FBackgroundMap; }
    const QRect& RectWindow() const { return FRectWindow; }
    const std::vector<QRect>& RgnBoxes() const { return FRgnBoxes; }
    const std::vector<QRect>& IcBoxes() const { return FIcBoxes; }
    TDateTime LastRefreshTime() const { return FLastRefreshTime; }
    TDateTime CurrentMarketTime() const { return FCurrentMarketTime; }
    // The fetched values, by region code.
    const std::map<QString, TRooftopPV>& FetchedRooftopPV() const { return FRooftopPV; }
    const std::map<QString, TFCAS>& FetchedFCAS() const { return FFCAS; }

    // The paint box's handlers (the point in the box's pixels).
    void bgPaint(QPainter& painter);
    void bgMouseMove(QPoint at);
    void bgContextPopup(QPoint at);
    // The menu's items as the last right click built them.
    const std::vector<TMapMenuItem>& MenuItems() const { return FMenuItems; }
    // The mode's figures as the copy puts them on the clipboard (empty: nothing copied).
    QString ClipboardText() const;
    // The station IDs of "WeatherStationIDs", or the default list when it is empty.
    QStringList WeatherStations() const;
    // The rooftop PV capacity of a region: its market unit's of type rooftop PV, 0 for none.
    static double RooftopPVCapacity(const QString& regionCode);

    QWidget* bg() const { return FBg; }
    QLabel* LblCurrent() const { return FLblCurrent; }
    QLabel* LblPollTime() const { return FLblPollTime; }
    QLabel* lblRooftopPVForecastTime() const { return FLblForecast; }
    QLabel* ImgBoM() const { return FImgBoM; }
    QLabel* ImgBoMDark() const { return FImgBoMDark; }
    QLabel* ImgCompanyLogo() const { return FImgCompanyLogo; }
    TMapMenu* puMenu() const { return FMenu; }

    // Where "map.png" is looked for; empty: the program's folder.
    static QString& CustomMapFolder();
    // The rooftop PV capacity the drawers and the copy read; empty: RooftopPVCapacity.
    std::function<double(const QString& regionCode)> CapacityOf;
    // The elements of the mode on a canvas over the last picture's rectangle: the boxes
    // are recorded, then each element drawn.
    void PaintElements(IMapCanvas& canvas);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PaintHeader();
    void PlaceLogos();
    void FetchLatest();
    void ApplyResults(const std::vector<TSeriesSpec>& specs, const TDatumEnumerables& results);
    void AddMenuItem(const QString& caption, int tag, bool checked, bool isDefault, std::function<void()> action);
    void RegionMenu(int index);
    void InterconnectorMenu(int index);
    void WeatherMenu();
    void TimeMachine(const QString& caption, int tag);
    void ToggleStation(int tag);
    QString HintText(QPoint at) const;
    const TCurrentPeriod* Snapshot() const;

    TMapMode FMode = TMapMode::mmOverview;
    TNotifierReference FNotifierReference;
    QRect FRectWindow;
    std::vector<QRect> FRgnBoxes;
    std::vector<QRect> FIcBoxes;
    TBackgroundMap FBackgroundMap = TBackgroundMap::bmDefaultMap;
    TDateTime FLastRefreshTime = 0;
    TDateTime FCurrentMarketTime = 0;
    std::int32_t FTrigger = 0;
    std::map<QString, TRooftopPV> FRooftopPV;
    std::map<QString, TFCAS> FFCAS;
    std::vector<TMapMenuItem> FMenuItems;
    int FColumnItems = 0;
    int FColumn = 0;

    QWidget* FHeader;
    QLabel* FLblCurrent;
    QLabel* FLblPollTime;
    QLabel* FLblForecast;
    TMapPaintBox* FBg;
    QLabel* FImgBoM;
    QLabel* FImgBoMDark;
    QLabel* FImgCompanyLogo;
    QCheckBox* FChkSoKeyPreviewWillWork;
    TMapMenu* FMenu;
};

namespace MapPictures {

inline constexpr QSize SouthEastSize(1446, 1601);
inline constexpr QSize AustraliaSize(2322, 2155);
// The built-in pictures, painted into the rectangle in the theme's colours: the south-east
// with its state borders, or the whole continent the weather stations are placed on.
void PaintSouthEast(QPainter& painter, const QRect& target);
void PaintAustralia(QPainter& painter, const QRect& target);
// Our own badges: the weather source's (140 x 98) and the company's (114 x 19).
QPixmap WeatherBadge(bool dark);
QPixmap CompanyBadge();

} // namespace MapPictures

} // namespace qv
