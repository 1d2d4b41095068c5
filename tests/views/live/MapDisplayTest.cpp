// The live map over the fake live model: the six modes with their captions, headers
// and hub kinds, the background picture (stored choice, custom picture, none), the
// rooftop PV and FCAS fetches, the hints, the menus and what their entries open, the
// weather stations' toggles and the copied tables.

#include "MapDisplay.h"

#include "FakeAvalanche.h"
#include "GlobalFunctions.h"
#include "LiveMarketConstants.h"
#include "LiveTestSupport.h"
#include "LogCapture.h"
#include "Octopus.h"
#include "RestApiDefs.h"
#include "WindowTestKit.h"
#include "ZuDateUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// The time machine as the map sees it until the window lands: it records the lines.
class TRecordingTimeMachine final : public TFeatureForm, public ISettingsForm
{
public:
    // The lines of the latest call replace those before, so a test reads what the last chosen menu
    // entry handed over, not a running list.
    void LoadSettings(const QStringList& lines) override { Lines = lines; }
    TSettingsFormData* FormData() override { return nullptr; }
    QString SettingsFileName() override { return {}; }
    void ShowPanels() override {}
    QStringList Lines;
};

// The recording main window with the network overload the map uses, a time machine
// to hand back, and the top-most toggles.
class TMapMainWindow final : public TRecordingMainWindow
{
public:
    using TRecordingMainWindow::OpenNetwork;
    // The base class records the call, and its own result is dropped for the address of Machine.
    // The map thus has a settings form to load its tree lines into, which a test then reads from
    // Machine.Lines. The same object comes back on each call.
    TFeatureForm* NewTimeMachine(const QString& DUID, TDateTime Date, bool ShowPanels, const QString& Name) override
    {
        TRecordingMainWindow::NewTimeMachine(DUID, Date, ShowPanels, Name);
        return &Machine;
    }
    // The region goes into the record as its number, so the New South Wales diagram opened from
    // the menu reads "OpenNetwork(1,,0,true)": an empty DUID, no dispatch time and the left panel
    // hidden. No window is handed back, so whoever calls this has to accept null.
    TFeatureForm* OpenNetwork(TLiveNetwork Region, const QString& DUID, TDateTime DispatchTime,
                              bool HideLeftPanel) override
    {
        Calls << QStringLiteral("OpenNetwork(%1,%2,%3,%4)")
                     .arg(static_cast<int>(Region))
                     .arg(DUID)
                     .arg(DispatchTime)
                     .arg(HideLeftPanel ? QStringLiteral("true") : QStringLiteral("false"));
        return nullptr;
    }
    void RestoreTopMosts() override { Calls << QStringLiteral("RestoreTopMosts"); }
    void NormalizeTopMosts() override { Calls << QStringLiteral("NormalizeTopMosts"); }
    // Held by value, so the form handed out stays owned by this window and a test must not delete
    // it.
    TRecordingTimeMachine Machine;
};

// One weather station as FillMapMarket copies it into the snapshot. Longitude comes before
// latitude, and the temperature is text because the reading it fills is text.
struct TStation
{
    const char* ID;
    const char* Name;
    double Long, Lat;
    const char* Temp;
};
// The order counts: it becomes the order of the snapshot's Weathers and so of the station boxes on
// the map. Index 1 (Darwin) and index 2 (Broome) are used by number in the hint test, so new
// stations belong at the end.
const TStation MapStations[] = {
    {"94608", "Perth Airport", 115.98, -31.93, "33.4"},     {"94120", "Darwin Airport", 130.89, -12.42, "31.2"},
    {"94203", "Broome Airport", 122.24, -17.95, "34.1"},    {"94326", "Alice Springs Airport", 133.89, -23.80, "38.6"},
    {"94637", "Kalgoorlie-Boulder Airport", 121.45, -30.78, "35.0"},
    {"94576", "Brisbane", 153.03, -27.48, "29.3"},          {"94768", "Sydney - Observatory Hill", 151.21, -33.86, "26.1"},
    {"94926", "Canberra Airport", 149.20, -35.30, "24.8"},  {"95936", "Melbourne (Olympic Park)", 144.98, -37.83, "21.7"},
    {"94675", "Adelaide (West Terrace / ngayirdapira)", 138.59, -34.93, "27.9"},
    {"94970", "Hobart (Ellerslie Road)", 147.33, -42.89, "16.4"},
    {"94312", "Port Hedland Airport", 118.63, -20.37, "36.8"}, {"94332", "Mount Isa Airport", 139.49, -20.68, "37.5"},
    {"94346", "Longreach Airport", 144.28, -23.44, "36.0"}, {"95896", "Mildura Airport", 142.08, -34.24, "30.2"},
    {"94693", "Wilsons Promontory", 146.42, -39.13, "17.8"}, {"94855", "Mount Hotham", 147.13, -36.98, "9.5"},
};

// A market a map draws: prices and demand of each region, flows and limits, the gas
// markets of the day and yesterday's hub prices, the weather stations, the rooftop PV
// and FCAS of the latest intervals.
void FillMapMarket(TLiveContext& live, TDateTime day)
{
    // Of the regional prices below, only Queensland's 352.10 is over this 300.
    live.Model.Notify.Service->SetTrigger(TNotifyType::tntSpotPrice, 300);
    // The update time is 10:30 on the given day. Flows and import limits may be negative here; the
    // copied table drops the sign, so Terranora's -40 with limits -210 and 107 reads 40, 210 and
    // 107 MW.
    live.Snapshot()
        .Updated(day + 10.5 / 24, day + 10.5 / 24)
        .RegionValues("QLD1", {352.1, 120, 6543, 6400, 6600, 9800})
        .RegionValues("NSW1", {88.75, 95, 8123, 8000, 7200, 12000, QStringLiteral("non-firm")})
        .RegionValues("VIC1", {-12.5, 40, 4890, 4800, 5300, 8100})
        .RegionValues("SA1", {120.4, 130, 1450, 1400, 1100, 2600})
        .RegionValues("TAS1", {45.2, 50, 1100, 1080, 1500, 2300})
        .Flow("N-Q-MNSP1", -40, -210, 107)
        .Flow("NSW1-QLD1", 650, -1000, 1078)
        .Flow("VIC1-NSW1", -345, -1200, 1350)
        .Flow("V-S-MNSP1", 118, -220, 121)
        .Flow("V-SA", -420, -550, 600)
        .Flow("T-V-MNSP1", 280, -478, 594);
    TCurrentPeriod& current = *live.Model.Snapshot;
    // This table and the next are indexed by the region's place in the snapshot, which runs
    // Queensland, New South Wales, Victoria, South Australia, Tasmania. They have five rows, so
    // the snapshot must not hold more regions than that.
    const char* temperatures[] = {"29.3 EST", "26.1 EST", "21.7 EST", "27.9 EST", "16.4 EST"};
    // Each row holds the power of the previous interval, of the current one, and at the current
    // time.
    const double rooftop[][3] = {{2100, 2240, 2180}, {2650, 2580, 2610}, {1700, 1765, 1740}, {980, 1010, 995},
                                 {160, 150, 155}};
    for (int r = 0; r < current.Regions().Count(); ++r) {
        TRegionData& region = *current.Regions()[r];
        region.Temperature = QLatin1String(temperatures[r]);
        // The steps by region make each figure tell its region apart and give round sums:
        // non-scheduled 150 + 170 + 190 + 210 + 230 = 950 MW, semi-scheduled 800 + 900 + 1,000 +
        // 1,100 + 1,200 = 5,000 MW. The NEM hint is checked against both.
        region.CumulPrice = 250000 + 10000 * r;
        region.NonScheduled = 150 + 20 * r;
        region.SemiScheduleCleared = 800 + 100 * r;
        TRooftopPV& pv = region.RooftopPV();
        pv.PrevInterval().SetPower(rooftop[r][0]);
        pv.PrevInterval().SetIntervalDateTime(day + 10.0 / 24);
        pv.CurrInterval().SetPower(rooftop[r][1]);
        pv.CurrInterval().SetIntervalDateTime(day + 10.5 / 24);
        // The forecast is dated 9:30, an hour before the 10:30 interval it belongs to.
        pv.CurrInterval().SetForecastDateTime(day + 9.5 / 24);
        pv.SetCurrentTimePower(rooftop[r][2]);
        TFCAS& fcas = region.FCAS();
        fcas.CurrentTime = QStringLiteral("10:30");
        // Slot 0 is left as it was. The price is half the slot number plus the region's index, so
        // a column mixed up with another shows: slot 6 is $3.00 for Queensland (index 0) and $4.00
        // for New South Wales (index 1).
        for (std::size_t k = 1; k < fcas.CurrentPrice.size(); ++k)
            fcas.CurrentPrice[k] = 0.5 * static_cast<double>(k) + r;
    }
    // Yesterday marks the two hubs whose schedule is dated a day back, in step with GshGasDate
    // below.
    const struct
    {
        const char* Name;
        const char* Code;
        double Price;
        bool Yesterday;
    } gas[] = {{"Brisbane", "QLD1", 12.4, false}, {"Sydney", "NSW1", 13.1, false}, {"Victoria", "VIC1", 12.9, false},
               {"Adelaide", "SA1", 13.6, false},  {"Wallumbilla", "WAL1", 11.8, true}, {"SEQ", "SEQ1", 12.2, true}};
    for (const auto& g : gas) {
        // The gallery fills the same snapshot once for each of its map windows, so a market is
        // looked up first and added when it is not there; adding blindly would ask for the same
        // code again on the second fill.
        TGasMarket* market = current.GasMarkets().Find(QLatin1String(g.Code));
        if (!market)
            market = current.GasMarkets().Add(QLatin1String(g.Name), QLatin1String(g.Code));
        auto schedule = std::make_unique<TGasSchedule>();
        schedule->GasDate = g.Yesterday ? day - 1 : day;
        schedule->GasHour = 6;
        schedule->Price = g.Price;
        schedule->UncontrolledWdls = 21000;
        schedule->GasLocations().AddOrUpdate(QStringLiteral("Longford"), QStringLiteral("I"), 310000);
        schedule->GasLocations().AddOrUpdate(QStringLiteral("Melbourne"), QStringLiteral("W"), 190000);
        schedule->GasLocations().AddOrUpdate(QStringLiteral("Iona"), QStringLiteral("I"), 45000);
        schedule->GasLocations().AddOrUpdate(QStringLiteral("Iona"), QStringLiteral("W"), 12000);
        // The fixed key makes a second fill replace the schedule of the first instead of adding
        // one beside it.
        market->GasSchedules()[QStringLiteral("S1")] = std::move(schedule);
    }
    // The cast keeps the whole day number, which has to match the GasDate of the Wallumbilla and
    // SEQ schedules, also day - 1.
    current.GshGasDate = static_cast<std::int32_t>(day - 1);
    // Emptied first, since a repeated fill would otherwise append the stations a second time and
    // shift nothing but double the list.
    current.Weathers.clear();
    for (const TStation& s : MapStations) {
        TWeather w;
        w.ID = QLatin1String(s.ID);
        w.Name = QLatin1String(s.Name);
        w.Long = s.Long;
        w.Lat = s.Lat;
        w.Temp = QLatin1String(s.Temp);
        w.TempIsValid = true;
        w.DateTime = day + 10.5 / 24;
        w.WindDir = QStringLiteral("SSW");
        w.WindSpeed = QStringLiteral("17");
        current.Weathers.push_back(w);
    }
    // Broome alone gets a forecast maximum, so its hint has the extra last line that the hint test
    // expects.
    current.Weathers[2].ForecastMax = QStringLiteral("36");
}

// Builds one map for the gallery on the shared context. The market is dated today rather than on
// the tests' fixed day, because no fixed clock is set up here. The returned pointer owns the dock
// panel, and the form goes with it.
std::unique_ptr<QWidget> MapWindow(TMapMode mode)
{
    TLiveContext& live = GalleryContext();
    FillMapMarket(live, ZuDateUtils::AESTToday());
    auto* form = live.Open<TMapForm>(std::make_unique<TMapFormData>(mode));
    // Stands in for the capacity lookup, with zero for Tasmania so that a region without capacity
    // is drawn too.
    form->CapacityOf = [](const QString& code) {
        return code == QLatin1String("QLD1") ? 5200.0 : code == QLatin1String("TAS1") ? 0.0 : 4100.0;
    };
    form->DockPanel()->resize(640, 720);
    return AsGalleryWindow(form);
}
// The gallery name follows the window's caption, not the mode's name: mmOverview is the map titled
// "Energy".
QV_GALLERY_WINDOW("LiveMap-Energy", [] { return MapWindow(TMapMode::mmOverview); });
QV_GALLERY_WINDOW("LiveMap-Electricity", [] { return MapWindow(TMapMode::mmElec); });
QV_GALLERY_WINDOW("LiveMap-Gas", [] { return MapWindow(TMapMode::mmGas); });
QV_GALLERY_WINDOW("LiveMap-Weather", [] { return MapWindow(TMapMode::mmWeather); });
QV_GALLERY_WINDOW("LiveMap-RooftopPV", [] { return MapWindow(TMapMode::mmRooftopPV); });
QV_GALLERY_WINDOW("LiveMap-FCAS", [] { return MapWindow(TMapMode::mmFCAS); });

// A fixed day, since the expected texts spell it out, as in "05/03/2024 10:30".
const TDateTime MapDay = EncodeDate(2024, 3, 5);

// Opens maps over a filled market with the clock held still. A test changes the snapshot or the
// settings, calls Open, then drives the window with Hover, RightClick and ChooseItem and reads the
// result from the form, MainWindow or Cache. UseCache has to come before Open when a test wants to
// see the fetch that opening a rooftop PV or FCAS map makes.
class MapDisplayTest : public ThemeTest
{
protected:
    // The market is in place before a test body starts, so a test can alter single figures before
    // it opens a window.
    MapDisplayTest() : Now(Utc) { FillMapMarket(Live, MapDay); }
    // Later by days.
    void Later(double days)
    {
        // Utc is kept along with the clock so that several steps add up; 1.0 / 1440 is one minute.
        Utc += days;
        Now.Set(Utc);
    }
    ~MapDisplayTest() override
    {
        // The windows go before the model, the main window and the clock they read.
        for (const QPointer<TMapForm>& form : TFeatureForm::SearchForForms<TMapForm>())
            if (form && form->DockPanel())
                delete form->DockPanel();
        // Runs what the closing windows have posted while the model and the clock still exist. The
        // folder and the container registration below are shared by the whole process, so they are
        // put back for the next test.
        QCoreApplication::processEvents();
        TMapForm::CustomMapFolder().clear();
        TContainer::Global().Unregister<IAvalanche>();
    }

    // Opens a map of the given mode ready to be examined: sized, its pending events run and
    // painted once, so that the header and the element boxes can be read straight away. Without a
    // hub the window hears no broadcasts.
    TMapForm* Open(TMapMode mode, IRefreshNotifierPtr hub = nullptr)
    {
        auto* form = TFeatureForm::Execute<TMapForm>(Live.Settings, &MainWindow, nullptr, TDashboardCreateMode::dcmNew,
                                                     std::move(hub), &Live.Model, std::make_unique<TMapFormData>(mode));
        // Tasmania's zero and the 4,000 of the others are the capacities the copied rooftop PV
        // table shows.
        form->CapacityOf = [](const QString& code) { return code == QLatin1String("TAS1") ? 0.0 : 4000.0; };
        form->DockPanel()->resize(640, 720);
        QCoreApplication::processEvents();
        Paint(*form);
        return form;
    }
    // Grabbing renders the widget at once, so the paint code has run when this returns; the
    // picture itself is dropped. A plain update() would leave the paint to the event loop.
    static void Paint(TMapForm& form) { (void)form.bg()->grab(); }
    // Registers the recording cache for the windows opened afterwards. Tests that skip this open
    // rooftop PV and FCAS maps which show the snapshot's own figures.
    void UseCache()
    {
        Cache = std::make_shared<TFakeAvalanche>();
        TContainer::Global().RegisterInstance<IAvalanche>(Cache);
    }
    // The point is in the picture widget's own coordinates, the same as those of RgnBoxes and
    // IcBoxes.
    static void Hover(TMapForm& form, QPoint at) { QTest::mouseMove(form.bg(), at); }
    static void RightClick(TMapForm& form, QPoint at)
    {
        // The event is built and sent directly, so it is handled before this returns and MenuItems
        // can be read on the next line.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, form.bg()->mapToGlobal(at));
        QApplication::sendEvent(form.bg(), &event);
    }
    // Separators are items too and come back as "-", so expected lists have to include them.
    static QStringList Captions(const TMapForm& form)
    {
        QStringList captions;
        for (const TMapMenuItem& item : form.MenuItems())
            captions << item.Caption;
        return captions;
    }
    // Clicks an entry of the menu raised by the last RightClick. A missing caption is reported by
    // name as a failure instead of clicking through a null button.
    static ::testing::AssertionResult ChooseItem(TMapForm& form, const QString& caption)
    {
        QAbstractButton* button = form.puMenu()->Button(caption);
        if (!button)
            return ::testing::AssertionFailure() << "no menu item " << caption.toStdString();
        return Click(button);
    }
    // The code must be one the snapshot holds, as the result is dereferenced unchecked.
    TRegionData& Region(const char* code) { return *Live.Model.Snapshot->Regions().ObjectOf(QLatin1String(code)); }

    // 10:30 market time less the ten hours AEST is ahead of UTC, so 00:30 UTC on the same day.
    // Declared before Now, which is built from it.
    TDateTime Utc = MapDay + 10.5 / 24 - 10.0 / 24;
    TFixedNow Now;
    TLiveContext Live;
    TMapMainWindow MainWindow;
    std::shared_ptr<TFakeAvalanche> Cache;
};

// Opens the modes one after another on one hub and checks that one kind of broadcast refreshes the
// map and another leaves it alone. The clock moves on a minute in each case, so the order of the
// cases shows in the rooftop PV header: four cases come before it, hence 10:34:00.
TEST_F(MapDisplayTest, EachModeHasItsCaptionHeaderAndHubKinds)
{
    struct Case
    {
        TMapMode Mode;
        const char* Caption;
        const char* Header;
        TNotificationType Refreshes;
        TNotificationType Ignores;
    };
    const Case cases[] = {
        {TMapMode::mmOverview, "Energy", "Energy for 10:30 AEST", TNotificationType::ntGasAvailable,
         TNotificationType::ntRooftopPVAvailable},
        {TMapMode::mmElec, "Electricity", "NEM Overview for 10:30 AEST", TNotificationType::ntPriceRevisionAvailable,
         TNotificationType::ntGasAvailable},
        {TMapMode::mmGas, "Gas Overview", "Gas Overview for 10:30 AEST", TNotificationType::ntGasAvailable,
         TNotificationType::ntDispatchDataAvailable},
        {TMapMode::mmWeather, "Weather", "Live Temperatures", TNotificationType::ntWeatherAvailable,
         TNotificationType::ntGasAvailable},
        {TMapMode::mmRooftopPV, "Rooftop PV", "Rooftop PV for 10:34:00 AEST", TNotificationType::ntPeriodic,
         TNotificationType::ntWeatherAvailable},
        {TMapMode::mmFCAS, "FCAS", "FCAS for 10:30 AEST", TNotificationType::ntElecDispatchAvailable,
         TNotificationType::ntDispatchDataAvailable},
    };
    // Registered before the first window opens, so the requests of the two fetching modes are
    // counted and not answered.
    UseCache();
    auto hub = std::make_shared<TOctopus>();
    for (const Case& c : cases) {
        TMapForm* form = Open(c.Mode, hub);
        EXPECT_EQ(form->windowTitle(), QLatin1String(c.Caption));
        EXPECT_EQ(form->LblCurrent()->text(), QLatin1String(c.Header));
        EXPECT_EQ(form->ImgBoM()->isVisibleTo(form), c.Mode == TMapMode::mmWeather);
        // These two modes get their data by a request, so their refresh shows up as a new request
        // rather than a new refresh time.
        const bool fetching = c.Mode == TMapMode::mmRooftopPV || c.Mode == TMapMode::mmFCAS;
        // Counted after opening, so the request made by the opening itself is not taken for a
        // refresh.
        const qsizetype asked = Cache->RequestCount();
        const TDateTime before = form->LastRefreshTime();
        // The clock stands still otherwise, and a refresh would then leave the same time as before
        // and go unnoticed.
        Later(1.0 / 1440);
        hub->Broadcast(c.Ignores, nullptr, false);
        QCoreApplication::processEvents();
        EXPECT_EQ(Cache->RequestCount(), asked) << c.Caption;
        EXPECT_EQ(form->LastRefreshTime(), before) << c.Caption;
        hub->Broadcast(c.Refreshes, nullptr, false);
        QCoreApplication::processEvents();
        // The request stays unanswered, so a fetching map is judged by the count going up by
        // exactly one; the others by a later refresh time.
        if (fetching)
            EXPECT_EQ(Cache->RequestCount(), asked + 1) << c.Caption;
        else
            EXPECT_GT(form->LastRefreshTime(), before) << c.Caption;
        // A window left open would go on listening to the hub, and its requests would fall into
        // the next case's count.
        form->DockPanel()->close();
        QCoreApplication::processEvents();
    }
}

// Opens the electricity map with different stored choices and works out where the picture should
// lie. The setting and the custom folder are set before each window opens, because a window starts
// from what is stored then.
TEST_F(MapDisplayTest, TheStoredBackgroundChoosesThePictureTheDrawersArePlacedOn)
{
    // A stored 7 is out of range: the built-in map.
    Live.Settings->SetAsInteger(QStringLiteral("Map.Electricity.ShowBgMap"), 7);
    TMapForm* form = Open(TMapMode::mmElec);
    EXPECT_EQ(form->BackgroundMap(), TBackgroundMap::bmDefaultMap);
    const QSize box = form->bg()->size();
    // The built-in picture is 1446 by 1601, fitted whole into the box by the smaller ratio and
    // centred. For a box of 640 by 720 the ratios are 0.4426 across and 0.4497 down, so the width
    // decides; the height is cut to 708 and the top margin is (720 - 708) / 2 = 6.
    const double scale = std::min(box.height() / 1601.0, box.width() / 1446.0);
    const QSize drawn(static_cast<int>(1446 * scale), static_cast<int>(1601 * scale));
    const QRect builtIn(QPoint((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn);
    EXPECT_EQ(form->RectWindow(), builtIn);
    const std::vector<QRect> onTheMap = form->RgnBoxes();
    // Five regions and, last, the NEM box.
    ASSERT_EQ(onTheMap.size(), 6U);
    // A box is placed by percentages of the picture, here 55 across and 5 down, added to the
    // picture's corner. With a picture 640 wide the first is 35,200 / 100 = 352 from its left
    // edge.
    EXPECT_EQ(onTheMap[0].topLeft(),
              QPoint(builtIn.left() + MapRules::RoundEven(55.0 * builtIn.width()) / 100,
                     builtIn.top() + MapRules::RoundEven(5.0 * builtIn.height()) / 100));
    form->DockPanel()->close();

    // None keeps the places; a custom picture missing falls back to the built-in map.
    for (const int stored : {0, 2}) {
        Live.Settings->SetAsInteger(QStringLiteral("Map.Electricity.ShowBgMap"), stored);
        TMapForm::CustomMapFolder() = Live.Folder.path() + QStringLiteral("/nowhere");
        form = Open(TMapMode::mmElec);
        // The stored choice is kept even when its picture cannot be found; just the drawing falls
        // back.
        EXPECT_EQ(form->BackgroundMap(), static_cast<TBackgroundMap>(stored));
        EXPECT_EQ(form->RectWindow(), builtIn) << stored;
        EXPECT_EQ(form->RgnBoxes(), onTheMap) << stored;
        form->DockPanel()->close();
    }

    // A custom "map.png" is scaled to fit, the drawers over it.
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    TMapForm::CustomMapFolder() = Live.Folder.path();
    ASSERT_TRUE(wide.save(Live.Folder.path() + QStringLiteral("/map.png")));
    // The loop above ended with 2 stored, so this window takes the custom picture, now that the
    // folder has one.
    form = Open(TMapMode::mmElec);
    // The same fit for a wide picture: in a box of 640 by 720 the ratios are 7.2 and 1.6, so it is
    // drawn 640 by 160 and starts 280 from the top.
    const double wideScale = std::min(box.height() / 100.0, box.width() / 400.0);
    const QSize wideDrawn(static_cast<int>(400 * wideScale), static_cast<int>(100 * wideScale));
    const QRect custom(QPoint((box.width() - wideDrawn.width()) / 2, (box.height() - wideDrawn.height()) / 2),
                       wideDrawn);
    EXPECT_EQ(form->RectWindow(), custom);
    EXPECT_EQ(form->RgnBoxes()[0].topLeft(), QPoint(custom.left() + MapRules::RoundEven(55.0 * custom.width()) / 100,
                                                    custom.top() + MapRules::RoundEven(5.0 * custom.height()) / 100));
    // The energy mode's own choice is apart.
    EXPECT_EQ(Live.Settings->GetIntegerDefault(QStringLiteral("Map.Overview.ShowBgMap"), 1), 1);
}

// Follows two fetches: one answered with too little data for some regions, and one whose answer
// arrives after the regions have changed. The lists of an answer are matched to the regions by
// position, Queensland first.
TEST_F(MapDisplayTest, TheRooftopPVFetchFillsTheRegionsItHasTwoIntervalsFor)
{
    UseCache();
    TMapForm* form = Open(TMapMode::mmRooftopPV);
    // Opening the window has already sent request 0.
    ASSERT_EQ(Cache->RequestCount(), 1);
    const TFakeAvalancheRequest& request = Cache->Request(0);
    EXPECT_EQ(request.Kind, TFakeAvalancheCallKind::MultipleDataSeries);
    ASSERT_EQ(request.Variables.size(), 5);
    EXPECT_EQ(request.Variables[0].NodeName, "QLD1");
    EXPECT_EQ(request.Variables[0].Variable, TVariable::RooftopPV);
    EXPECT_EQ(request.Variables[0].FileSource, TSeriesFileSource::RESTrooftopPV);
    // Half an hour to either side of the clock's 10:30, in five-minute periods.
    EXPECT_EQ(request.StartTime, TDatePeriod::CreateFromDateTime(MapDay + 10.0 / 24, 5));
    EXPECT_EQ(request.EndTime, TDatePeriod::CreateFromDateTime(MapDay + 11.0 / 24, 5));
    EXPECT_TRUE(request.ServerCacheSerial.isEmpty());

    // Makes a half-hour datum ending at the given time. Its forecast time is 0.1 of a day, or 2
    // hours 24 minutes, before that end, so the test can tell which datum's forecast was taken.
    const auto datum = [](TDateTime end, double power) -> ITimeSeriesDatumPtr {
        return MakeDatum<TRooftopPVTimeSeriesDatum>(TDatePeriod::CreateFromTimeEnding(end, 30), power, end - 0.1);
    };
    const auto list = [](QList<ITimeSeriesDatumPtr> items) -> TDatumEnumerable {
        return TListEnumerable<ITimeSeriesDatumPtr>::Create(std::move(items));
    };
    // Queensland has one datum: left as it was.
    Cache->AnswerSeries(0, TListEnumerable<TDatumEnumerable>::Create(
                               {list({datum(MapDay + 10.0 / 24, 900)}),
                                list({datum(MapDay + 10.0 / 24, 1000), datum(MapDay + 11.0 / 24, 2000)}),
                                list({}), list({}), list({})}));
    // The answer reaches the form through the event loop, so nothing can be checked before this.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->FetchedRooftopPV().count(QStringLiteral("QLD1")), 0U);
    ASSERT_EQ(form->FetchedRooftopPV().count(QStringLiteral("NSW1")), 1U);
    const TRooftopPV& nsw = form->FetchedRooftopPV().at(QStringLiteral("NSW1"));
    EXPECT_DOUBLE_EQ(nsw.PrevInterval().Power(), 1000);
    EXPECT_DOUBLE_EQ(nsw.CurrInterval().Power(), 2000);
    // The clock's 10:30 is halfway between 10:00 at 1,000 MW and 11:00 at 2,000 MW, so the value
    // between them is 1,000 + 0.5 * 1,000 = 1,500 MW.
    EXPECT_NEAR(nsw.CurrentTimePower(), 1500, 1e-6);
    EXPECT_NEAR(nsw.CurrInterval().ForecastDateTime(), MapDay + 11.0 / 24 - 0.1, 1e-9);
    EXPECT_EQ(form->LblPollTime()->text().left(10), "Refreshed ");
    const QString refreshed = form->LblPollTime()->text();

    // A list for a region the snapshot no longer has ends the processing: no repaint.
    Later(0.01);
    // Sends request 1, which stays open while the regions are changed below. The clock has moved
    // on by about 14 minutes, so a refresh would show another time.
    form->RefreshDisplay();
    ASSERT_EQ(Cache->RequestCount(), 2);
    const TDateTime before = form->LastRefreshTime();
    // Queensland is gone when the answer comes, though the first list is still hers and has the
    // two intervals that would otherwise fill her figures.
    Live.Model.Snapshot->Regions().Clear();
    Live.Model.Snapshot->Regions().Add(QStringLiteral("New South Wales"), QStringLiteral("NSW1"), QString(),
                                       TLiveNetwork::lnNSW);
    Cache->AnswerSeries(1, TListEnumerable<TDatumEnumerable>::Create(
                               {list({datum(MapDay + 10.0 / 24, 1), datum(MapDay + 11.0 / 24, 2)}), list({}), list({}),
                                list({}), list({})}));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->LastRefreshTime(), before);
    // A paint alone must not touch the refresh text either, even with the later clock.
    Paint(*form);
    EXPECT_EQ(form->LblPollTime()->text(), refreshed);
}

// Checks the request, then an answer with two records, then a failed request, with the fetched
// values staying in place after the failure.
TEST_F(MapDisplayTest, TheFCASFetchTakesTheLastRecordAndTheHeaderItsTime)
{
    // Before any answer, with no time: " for " and " AEST" around nothing.
    for (const auto& region : Live.Model.Snapshot->Regions())
        region->FCAS().CurrentTime.clear();
    Live.Model.ElecDispatchSerial = QStringLiteral("serial-7");
    UseCache();
    TMapForm* form = Open(TMapMode::mmFCAS);
    // Two spaces, with the missing time between them.
    EXPECT_EQ(form->LblCurrent()->text(), "FCAS for  AEST");
    ASSERT_EQ(Cache->RequestCount(), 1);
    const TFakeAvalancheRequest& request = Cache->Request(0);
    EXPECT_EQ(request.Variables[0].Variable, TVariable::ElecDispatchPrice);
    EXPECT_EQ(request.Variables[0].FileSource, TSeriesFileSource::RESTElec);
    // The start is 10:25, five minutes before the clock's time.
    EXPECT_EQ(request.StartTime, TDatePeriod::CreateFromDateTime(MapDay + 10.5 / 24 - 5.0 / 1440, 5));
    // Taken from the model's ElecDispatchSerial set above; the rooftop PV request goes without a
    // serial.
    EXPECT_EQ(request.ServerCacheSerial, "serial-7");

    // The period is the same for all records, so the 10:30 expected later can come from
    // SETTLEMENTDATE alone. Prices not set here are expected to arrive as NaN, as Raise6s shows.
    const auto record = [](const char* time, float raise1) -> ITimeSeriesDatumPtr {
        TRestElecDispatchPrice r;
        r.SETTLEMENTDATE = QLatin1String(time);
        r.RAISE1SECRRP = raise1;
        r.LOWERREGRRP = 7.25f;
        return MakeDatum<TTimeSeriesRestGeneric<TRestElecDispatchPrice>>(TDatePeriod::CreateFromTimeEnding(MapDay, 5), r);
    };
    QList<TDatumEnumerable> lists;
    lists << TListEnumerable<ITimeSeriesDatumPtr>::Create(
        {record("2024-03-05T10:25:00", 1.5f), record("2024-03-05T10:30:00", 2.75f)});
    // One list per region is expected, so the other four are given empty ones.
    for (int i = 0; i < 4; ++i)
        lists << TListEnumerable<ITimeSeriesDatumPtr>::Create({});
    Cache->AnswerSeries(0, TListEnumerable<TDatumEnumerable>::Create(lists));
    QCoreApplication::processEvents();
    const TFCAS& qld = form->FetchedFCAS().at(QStringLiteral("QLD1"));
    EXPECT_EQ(qld.CurrentTime, "10:30");
    // The later record wins over the 1.5 of 10:25. Both 2.75 and 7.25 are exact as floats, so they
    // survive the widening to double and can be compared strictly.
    EXPECT_DOUBLE_EQ(qld.CurrentPrice[static_cast<std::size_t>(TElectricityMarket::Raise1s)], 2.75);
    EXPECT_DOUBLE_EQ(qld.CurrentPrice[static_cast<std::size_t>(TElectricityMarket::LowerReg)], 7.25);
    EXPECT_TRUE(std::isnan(qld.CurrentPrice[static_cast<std::size_t>(TElectricityMarket::Raise6s)]));
    // The header is read after a fresh paint, which now has the fetched time to show.
    Paint(*form);
    EXPECT_EQ(form->LblCurrent()->text(), "FCAS for 10:30 AEST");

    // A failure is logged; the values stay.
    TLogCapture log;
    // Makes request 1, the one failed on the next line. The log capture is already in place, since
    // the error is written while the events run.
    form->RefreshDisplay();
    Cache->Fail(1, std::make_exception_ptr(Exception(QStringLiteral("no answer"))));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.Count(TLogLevel::Error, QStringLiteral("RefreshDisplay: Failed to retrieve data: no answer")), 1);
    EXPECT_EQ(form->FetchedFCAS().at(QStringLiteral("QLD1")).CurrentTime, "10:30");
}

// Moves the pointer over boxes by their index and compares the whole hint. Regions are numbered in
// snapshot order with the NEM box at 5; interconnectors run Terranora, QNI, VIC to NSW,
// Murraylink, Heywood, Basslink.
TEST_F(MapDisplayTest, HintsShowTheFiguresOfTheElementUnderThePointer)
{
    TMapForm* form = Open(TMapMode::mmOverview);
    // The gas supply hub's box gives the market's sums.
    Hover(*form, form->RgnBoxes()[5].center());
    // Summed over the five regions: 6,543 + 8,123 + 4,890 + 1,450 + 1,100 = 22,106 MW estimated
    // demand, and 6,400 + 8,000 + 4,800 + 1,400 + 1,080 = 21,680 MW scheduled.
    EXPECT_EQ(form->bg()->toolTip(), "NEM\r\nEstimated Demand: 22,106 MW\r\nScheduled Demand: 21,680 MW\r\n"
                                     "Non-scheduled: 950 MW\r\nSemi-scheduled: 5,000 MW");
    Hover(*form, form->RgnBoxes()[3].center());
    EXPECT_TRUE(form->bg()->toolTip().startsWith("South Australia\r\nEstimated Demand: 1,450 MW"));

    // An interconnector shows the binding lines of a constraint that binds only.
    TInterconnector& heywood = *Live.Model.Snapshot->Interconnectors().ObjectOf(QStringLiteral("V-SA"));
    heywood.ImportConstraintID = QStringLiteral("V_S_IMPORT");
    heywood.ExportConstraintID = QStringLiteral("V_S_EXPORT");
    Live.Snapshot().Constraint(QStringLiteral("V_S_IMPORT"), 23.5, Dispatch);
    // Constraints are picked by position, so this one has to be added first and the export one
    // second.
    heywood.ImportConstraint = Live.Model.Snapshot->Constraints()[0];
    heywood.ImportConstraint->RHS = 550;
    Live.Snapshot().Constraint(QStringLiteral("V_S_EXPORT"), 0, Dispatch);
    heywood.ExportConstraint = Live.Model.Snapshot->Constraints()[1];
    Hover(*form, form->IcBoxes()[4].center());
    // The import constraint has a marginal value of 23.5 and gets the binding mark and its RHS
    // line; the export one has 0 and shows its name alone. The flow of -420 is shown without its
    // sign.
    EXPECT_EQ(form->bg()->toolTip(), "Heywood\r\nTarget Flow: 420 MW\r\nInitial Metered Flow: 420 MW\r\n"
                                     "Import Constraint: V_S_IMPORT (Binding)\r\n   RHS: 550   MV: 23.50\r\n"
                                     "Export Constraint: V_S_EXPORT");
    // Over the sea: none.
    Hover(*form, QPoint(1, 1));
    // The hint of the last element must be cleared, not left standing.
    EXPECT_TRUE(form->bg()->toolTip().isEmpty());
    form->DockPanel()->close();

    // The weather mode: the station's readings and forecast; NaN shows as "?" in PV.
    Live.Settings->SetAsString(QStringLiteral("WeatherStationIDs"), QStringLiteral("94203,94608"));
    form = Open(TMapMode::mmWeather);
    // There is a box for each station in the snapshot, chosen or not, in the snapshot's order.
    // Darwin at index 1 is not among the stored IDs, so its box is empty, while Broome at 2 has
    // one.
    ASSERT_EQ(form->RgnBoxes().size(), std::size(MapStations));
    EXPECT_TRUE(form->RgnBoxes()[1].isEmpty());
    // Set after the window has opened and painted, so the hint has to read the station when the
    // pointer arrives.
    Live.Model.Snapshot->Weathers[2].LowTemp = QStringLiteral("24.1");
    Live.Model.Snapshot->Weathers[2].LowTime = QStringLiteral("05:40");
    Hover(*form, form->RgnBoxes()[2].center());
    EXPECT_EQ(form->bg()->toolTip(), "Broome Airport\r\n34.1°C at 10:30 EST\r\nLow: 24.1°C at 05:40 EST\r\n"
                                     "Wind: SSW 17km/h\r\nForecast max: 36°C ");
    form->DockPanel()->close();

    // No cache is registered in this test, so the map shows this snapshot figure.
    Region("QLD1").RooftopPV().SetCurrentTimePower(NaN);
    form = Open(TMapMode::mmRooftopPV);
    Hover(*form, form->RgnBoxes()[0].center());
    EXPECT_TRUE(form->bg()->toolTip().startsWith("Queensland\r\nRooftop PV Generation: ? MW\r\n"))
        << form->bg()->toolTip().toStdString();
}

// Raises the menu on a box, compares its captions, chooses entries and then checks what the main
// window was asked to open. MainWindow.Calls gathers over the test and is compared as a whole, so
// the order of the clicks and any extra call matter.
TEST_F(MapDisplayTest, MenusOfferTheFollowUpWindowsOfTheElementClicked)
{
    TMapForm* form = Open(TMapMode::mmElec);
    // No menu on the NEM box.
    RightClick(*form, form->RgnBoxes()[5].center());
    EXPECT_TRUE(form->MenuItems().empty());
    EXPECT_FALSE(form->puMenu()->isVisible());

    RightClick(*form, form->RgnBoxes()[1].center());
    EXPECT_EQ(Captions(*form), (QStringList{"NSW Network Diagram", "-", "NSW Price, Demand, Gen, Int and Avail",
                                            "NSW Sensitivity", "NSW Demand and STPASA", "NSW Cumulative Price", "-",
                                            "New South Wales Price, Demand"}));
    ASSERT_TRUE(form->puMenu()->isVisible());
    // The menu is raised again before each further choice, as a click on an entry ends it.
    EXPECT_TRUE(ChooseItem(*form, QStringLiteral("NSW Network Diagram")));
    RightClick(*form, form->RgnBoxes()[1].center());
    EXPECT_TRUE(ChooseItem(*form, QStringLiteral("NSW Sensitivity")));
    RightClick(*form, form->RgnBoxes()[1].center());
    EXPECT_TRUE(ChooseItem(*form, QStringLiteral("New South Wales Price, Demand")));
    // The time machine handed back by the main window has been given one tree line for each series
    // in the caption.
    EXPECT_EQ(MainWindow.Machine.Lines, (QStringList{"Tree,Electricity/New South Wales/Price",
                                                     "Tree,Electricity/New South Wales/Scheduled Demand"}));

    TInterconnector& qni = *Live.Model.Snapshot->Interconnectors().ObjectOf(QStringLiteral("NSW1-QLD1"));
    qni.ImportConstraintID = QStringLiteral("N>>Q_NIL_A");
    qni.ExportConstraintID = QStringLiteral("Q>>N_NIL_B");
    RightClick(*form, form->IcBoxes()[1].center());
    EXPECT_EQ(Captions(*form), (QStringList{"Open live chart for:", "NSW1-QLD1", "Import: N>>Q_NIL_A",
                                            "Export: Q>>N_NIL_B", "30 min pre-dispatch constraints for NSW1-QLD1"}));
    // The heading line is the item marked as default.
    EXPECT_TRUE(form->MenuItems()[0].Default);
    // The import entry is left out, so the expected calls hold a chart for the export constraint
    // and none for the import one.
    for (const char* item : {"NSW1-QLD1", "Export: Q>>N_NIL_B", "30 min pre-dispatch constraints for NSW1-QLD1"}) {
        RightClick(*form, form->IcBoxes()[1].center());
        EXPECT_TRUE(ChooseItem(*form, QLatin1String(item)));
    }
    const QStringList presets = LiveMarketConstants::LiveSeriesPresets(2, QStringLiteral("NSW"));
    // Three calls from the region's menu, then three from the interconnector's, in the order
    // chosen. The DUID is empty and the date 0 throughout, since a map entry names neither.
    EXPECT_EQ(MainWindow.Calls,
              (QStringList{"OpenNetwork(1,,0,true)", "NewLiveChart(NSW Sensitivity|" + presets.join(u'|') + ")",
                           "NewTimeMachine(,0,true,New Market Time Machine)",
                           "NewLiveChart(NSW1-QLD1|Live Dispatch,Target Flow,NSW1-QLD1|Live Dispatch,Initial Metered "
                           "Flow,NSW1-QLD1|Live Dispatch,Import Limit,NSW1-QLD1|Live Dispatch,Export Limit,NSW1-QLD1)",
                           "NewLiveChart(Q>>N_NIL_B|Live Dispatch,Marginal Value,Q>>N_NIL_B|Live Dispatch,Constraint "
                           "RHS,Q>>N_NIL_B|Live Dispatch,Constraint LHS,Q>>N_NIL_B)",
                           "NewConstraintsList(NSW1-QLD1)"}));

    // Empty map: hide it, and the choice is stored.
    RightClick(*form, QPoint(1, form->bg()->height() - 2));
    EXPECT_EQ(Captions(*form), (QStringList{"Hide map", "Show map"}));
    EXPECT_TRUE(ChooseItem(*form, QStringLiteral("Hide map")));
    // The open window changes at once, and the 0 stored below is what the next electricity map
    // starts from.
    EXPECT_EQ(form->BackgroundMap(), TBackgroundMap::bmNone);
    EXPECT_EQ(Live.Settings->GetIntegerDefault(QStringLiteral("Map.Electricity.ShowBgMap"), 1), 0);
    form->DockPanel()->close();

    // The FCAS and rooftop PV modes offer their time machine only.
    for (const auto& [mode, caption, lines] :
         {std::tuple{TMapMode::mmFCAS, "Victoria FCAS", QStringList{"Tree,FCAS/Victoria"}},
          std::tuple{TMapMode::mmRooftopPV, "Victoria Demand, Rooftop PV",
                     QStringList{"Tree,Electricity/Victoria/Scheduled Demand", "Tree,Electricity/Victoria/Rooftop PV"}}}) {
        form = Open(mode);
        RightClick(*form, form->RgnBoxes()[2].center());
        EXPECT_EQ(Captions(*form), (QStringList{"-", QLatin1String(caption)}));
        EXPECT_TRUE(ChooseItem(*form, QLatin1String(caption)));
        // Each load replaces the lines before, so a match proves that this entry loaded them.
        EXPECT_EQ(MainWindow.Machine.Lines, lines);
        form->DockPanel()->close();
    }
    // The gas mode has none.
    form = Open(TMapMode::mmGas);
    RightClick(*form, form->RgnBoxes()[0].center());
    EXPECT_TRUE(form->MenuItems().empty());
}

// Renames the stations so that number and ID run together: "Station 4" is 95003 and "Station 8" is
// 95007. The toggles are then followed through the stored list of IDs.
TEST_F(MapDisplayTest, ThirtyStationsFillTwoColumnsAndAToggleIsWrittenBack)
{
    std::vector<TWeather>& weathers = Live.Model.Snapshot->Weathers;
    // The first 17 keep their readings; the 13 added ones are blank apart from the ID and name
    // given below.
    weathers.resize(30);
    for (int i = 0; i < 30; ++i) {
        weathers[static_cast<std::size_t>(i)].ID = QString::number(95000 + i);
        weathers[static_cast<std::size_t>(i)].Name = QStringLiteral("Station %1").arg(i + 1);
    }
    Live.Settings->SetAsString(QStringLiteral("WeatherStationIDs"), QStringLiteral("95003"));
    TMapForm* form = Open(TMapMode::mmWeather);
    RightClick(*form, QPoint(10, 10));
    const std::vector<TMapMenuItem>& items = form->MenuItems();
    // Thirty stations and the source line at the end. The first column takes 24 items, which
    // leaves seven for the second.
    ASSERT_EQ(items.size(), 31U);
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].Column, i < 24 ? 0 : 1) << i;
    EXPECT_EQ(items.back().Caption, "Sourced from Bureau of Meteorology");
    // Item 3 is the one station stored; its tag carries the station's ID as a number.
    EXPECT_TRUE(items[3].Checked);
    EXPECT_FALSE(items[4].Checked);
    EXPECT_EQ(items[3].Tag, 95003);
    EXPECT_EQ(form->puMenu()->ColumnCount(), 2);
    // Two columns need one bar between them.
    EXPECT_EQ(form->puMenu()->findChildren<QFrame*>(QStringLiteral("mnuColumnBar")).size(), 1);

    EXPECT_TRUE(ChooseItem(*form, QStringLiteral("Station 8")));
    // A newly ticked station is added after those already stored. Unticking Station 4 and then
    // Station 8 takes them out again one by one.
    EXPECT_EQ(Live.Settings->GetAsString(QStringLiteral("WeatherStationIDs")), "95003,95007");
    RightClick(*form, QPoint(10, 10));
    EXPECT_TRUE(ChooseItem(*form, QStringLiteral("Station 4")));
    RightClick(*form, QPoint(10, 10));
    EXPECT_TRUE(ChooseItem(*form, QStringLiteral("Station 8")));
    // Emptied: the default list again.
    EXPECT_EQ(Live.Settings->GetAsString(QStringLiteral("WeatherStationIDs")), "");
    EXPECT_EQ(form->WeatherStations().join(u','), QLatin1String(DefaultWeatherStationIDs));
}

// Compares the copied text in full for two modes, so a change to a caption, a column's order or a
// number's format shows up here. The missing values are set before each window opens.
TEST_F(MapDisplayTest, TheCopiedTablesOfElectricityRooftopPVAndFCAS)
{
    // Shows as "?" in the table instead of the $290,000 the market was filled with.
    Region("TAS1").CumulPrice = NaN;
    TInterconnector& basslink = *Live.Model.Snapshot->Interconnectors().ObjectOf(QStringLiteral("T-V-MNSP1"));
    basslink.ImportConstraintID = QStringLiteral("T_V_NIL");
    TMapForm* form = Open(TMapMode::mmElec);
    // Emptied so that text left from earlier cannot pass for the copy made by the key.
    QApplication::clipboard()->clear();
    QTest::keyClick(form, Qt::Key_F11);
    // Prices keep their sign, as in $-12.50, while flows and limits lose it. The rows follow the
    // snapshot's order, and a constraint column stays blank where no ID is set.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "05/03/2024 10:30\r\n"
              "Region\tDispatch Price\tFirm\tNative Demand\tScheduled Generation\tNon-scheduled Generation\t"
              "Dispatchable Generation\tAvailability\tCumulative Price\r\n"
              "Queensland\t$352.10\tfirm\t6,543 MW\t6,400 MW\t150 MW\t6,600 MW\t9,800 MW\t$250,000\r\n"
              "New South Wales\t$88.75\tnon-firm\t8,123 MW\t8,000 MW\t170 MW\t7,200 MW\t12,000 MW\t$260,000\r\n"
              "Victoria\t$-12.50\tfirm\t4,890 MW\t4,800 MW\t190 MW\t5,300 MW\t8,100 MW\t$270,000\r\n"
              "South Australia\t$120.40\tfirm\t1,450 MW\t1,400 MW\t210 MW\t1,100 MW\t2,600 MW\t$280,000\r\n"
              "Tasmania\t$45.20\tfirm\t1,100 MW\t1,080 MW\t230 MW\t1,500 MW\t2,300 MW\t?\r\n"
              "Interconnector\tTarget Flow\tMetered Flow\tImport Limit\tExport Limit\tImport Constraint ID\t"
              "Export Constraint ID\r\n"
              "Terranora\t40 MW\t40 MW\t210 MW\t107 MW\t\t\r\n"
              "QNI\t650 MW\t650 MW\t1,000 MW\t1,078 MW\t\t\r\n"
              "VIC to NSW\t345 MW\t345 MW\t1,200 MW\t1,350 MW\t\t\r\n"
              "Murraylink\t118 MW\t118 MW\t220 MW\t121 MW\t\t\r\n"
              "Heywood\t420 MW\t420 MW\t550 MW\t600 MW\t\t\r\n"
              "Basslink\t280 MW\t280 MW\t478 MW\t594 MW\tT_V_NIL\t\r\n");
    form->DockPanel()->close();

    // An unknown generation is copied as "? MW", keeping its unit, where an unknown price is a
    // bare "?".
    Region("SA1").RooftopPV().SetCurrentTimePower(NaN);
    form = Open(TMapMode::mmRooftopPV);
    // The generation column is the power at the current time, 2,180 for Queensland, and not that
    // of either interval. The capacities come from the CapacityOf given in Open.
    EXPECT_EQ(form->ClipboardText().toStdString(),
              "05/03/2024 10:30\r\n"
              "Region\tRooftop PV Capacity\tRooftop PV Generation\tNative Demand\tScheduled Demand\t"
              "Dispatchable Generation\tNon-scheduled Generation\tSemi-scheduled Generation\r\n"
              "Queensland\t4,000 MW\t2,180 MW\t6,543 MW\t6,400 MW\t6,600 MW\t150 MW\t800 MW\r\n"
              "New South Wales\t4,000 MW\t2,610 MW\t8,123 MW\t8,000 MW\t7,200 MW\t170 MW\t900 MW\r\n"
              "Victoria\t4,000 MW\t1,740 MW\t4,890 MW\t4,800 MW\t5,300 MW\t190 MW\t1,000 MW\r\n"
              "South Australia\t4,000 MW\t? MW\t1,450 MW\t1,400 MW\t1,100 MW\t210 MW\t1,100 MW\r\n"
              "Tasmania\t0 MW\t155 MW\t1,100 MW\t1,080 MW\t1,500 MW\t230 MW\t1,200 MW\r\n");
    form->DockPanel()->close();

    // Without this New South Wales would show $3.00 there: 0.5 * 4 + 1.
    Region("NSW1").FCAS().CurrentPrice[static_cast<std::size_t>(TElectricityMarket::Lower5m)] = NaN;
    form = Open(TMapMode::mmFCAS);
    const QString fcas = form->ClipboardText();
    // The raise columns come first although their slots follow the lower ones: Queensland's R1s is
    // slot 6 at $3.00 and its L1s slot 1 at $0.50. The first two regions are enough to check the
    // layout and the "?".
    EXPECT_TRUE(fcas.startsWith("FCAS 10:30\r\nRegion\tR1s\tR6s\tR60s\tR5m\tRReg\tL1s\tL6s\tL60s\tL5m\tLReg\r\n"
                                "Queensland\t$3.00\t$3.50\t$4.00\t$4.50\t$5.00\t$0.50\t$1.00\t$1.50\t$2.00\t$2.50\r\n"
                                "New South Wales\t$4.00\t$4.50\t$5.00\t$5.50\t$6.00\t$1.50\t$2.00\t$2.50\t?\t$3.50\r\n"))
        << fcas.toStdString();
    form->DockPanel()->close();

    // The energy mode copies nothing.
    form = Open(TMapMode::mmOverview);
    EXPECT_TRUE(form->ClipboardText().isEmpty());
}

// Sends the window a key, an activation change and a failing paint in turn, and checks that it
// passes the first two on to the main window and outlives the last.
TEST_F(MapDisplayTest, KeysActivationAndAPaintErrorKeepTheWindow)
{
    TMapForm* form = Open(TMapMode::mmRooftopPV);
    QTest::keyClick(form, Qt::Key_F5);
    EXPECT_TRUE(MainWindow.Calls.contains("LiveDataRefresh"));
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(form, &activation);
    // Which of the two is called depends on whether the window counts as active, which differs
    // between platforms, so either will do.
    EXPECT_TRUE(MainWindow.Calls.contains("NormalizeTopMosts") || MainWindow.Calls.contains("RestoreTopMosts"));

    TLogCapture log;
    // Replaces the lookup used while painting with one that throws. Qt does not support exceptions
    // leaving an event handler, so the paint code has to catch this one itself.
    form->CapacityOf = [](const QString&) -> double { throw Exception(QStringLiteral("no capacity")); };
    Paint(*form);
    // One forced paint, one logged error.
    EXPECT_EQ(log.Count(TLogLevel::Error, QStringLiteral("Error in repaint: no capacity")), 1);
    EXPECT_TRUE(form->DockPanel()->isVisible());
}

} // namespace
} // namespace qv::test
