// The main window in the gallery, in its states: before Connect, loading, and five
// prices at reception 3. Each gallery window brings its own seeded folder and services.
#include "PriceBarTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

namespace qv::test {
namespace {

// What a price bar of the gallery stands on; made before the window, gone after it.
struct TGalleryEnvironment
{
    // The clock is the first member, so the time is fixed at 00:02 before the other members are
    // made.
    TGalleryEnvironment() : Now(EncodeDateTime(2024, 3, 5, 0, 2, 0, 0))
    {
        SeedApplicationFolder();
        WriteTestOptions();
        Settings = MakeProgramSettings();
        TContainer::Global().RegisterInstance<ISettings>(Settings);
        TContainer::Global().RegisterInstance<IAvalanche>(Avalanche);
        RegisterMarketData(TContainer::Global());
        RegisterMarketDataLoader(TContainer::Global());
        Threads.Script.Silent = true;
        Notify = std::make_shared<TQuorvaneNotify>(Settings, nullptr, Audio.MakeQueue({}, true),
                                                   TestHome() + QStringLiteral("/"));
        // The thresholds against the prices shown later: NSW1 at 14500 is above 5000, while VIC1
        // at -45.5 does not get down to -100.
        Notify->SetTriggerValue(TNotifyType::tntSpotPrice, 5000);
        Notify->SetTriggerValue(TNotifyType::tntNegativeSpotPrice, -100);
        Notify->SetTriggerValue(TNotifyType::tntMaxPredispatchPrice, 500);
    }
    // Unregisters by interface, not by instance, so two environments should not be alive at the
    // same time: the first to go would take the other's registrations with it.
    ~TGalleryEnvironment()
    {
        TContainer::Global().Unregister<IAvalanche>();
        TContainer::Global().Unregister<ISettings>();
        Session::Finalize();
        TTestSettings::Close();
    }

    TPriceBarServices Services()
    {
        TPriceBarServices s;
        s.Settings = Settings;
        s.Hub = Hub;
        s.Notify = Notify;
        // The lambda holds a pointer to this environment, which therefore has to outlive the form
        // using it.
        s.MakeDataManager = [this](QObject* handle, std::function<void()> gui, IRefreshNotifierPtr hub) {
            return std::make_unique<TDataManager>(handle, std::move(gui), std::move(hub), nullptr, Threads.Factory());
        };
        return s;
    }

    TFixedNow Now;
    TRegisteredNotify ModelNotify;
    std::shared_ptr<TSettings> Settings;
    std::shared_ptr<TOctopus> Hub = std::make_shared<TOctopus>();
    std::shared_ptr<TDataManagerAvalanche> Avalanche = std::make_shared<TDataManagerAvalanche>();
    TFakeThreadFactory Threads;
    shelltest::TFakeAudio Audio;
    std::shared_ptr<TQuorvaneNotify> Notify;
};

enum class TBarState { BeforeConnect, Loading, Prices };

// The order of the bases matters. The environment comes first, so it is complete when Services()
// is called for the form's constructor, and it is destroyed after the form.
class TGalleryPriceBar final : private TGalleryEnvironment, public TPriceBarForm
{
public:
    explicit TGalleryPriceBar(TBarState state) : TPriceBarForm(Services())
    {
        if (state == TBarState::BeforeConnect)
            return;
        // Lets show() run in full without a window appearing on the screen. The attribute is taken
        // off again at the end, so that the gallery can show the window itself.
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
        BuildTickerLabels();
        ConnectFinished();
        // Data of 10:00 on a day that starts at midnight: the market time is 10:02.
        Now.SetMarket(EncodeDateTime(2024, 3, 5, 10, 2, 0, 0));
        // Covers an ordinary price, a very high one, a negative one and a missing one, which is
        // given as NaN.
        TSnapshotBuilder(*LiveData())
            .Updated(EncodeDateTime(2024, 3, 5, 10, 0, 0, 0), EncodeDateTime(2024, 3, 5, 10, 5, 0, 0))
            .Price("QLD1", 85.23)
            .Price("NSW1", 14500)
            .Price("VIC1", -45.5)
            .Price("SA1", 312.4, 900)
            .Price("TAS1", std::nan(""));
        ShowReceptionLevel(3);
        // The loading state has the same prices underneath; it differs from Prices only by this
        // notification.
        if (state == TBarState::Loading)
            HandleNotification(TNotificationType::ntStartWaiting, nullptr);
        UpdatePriceBar();
        hide();
        setAttribute(Qt::WA_DontShowOnScreen, false);
    }
};

// The bar with today's prices, its menu dropped and the Live Map sub-menu open, as the
// user sees them: the menu below the bar's right end, the sub-menu at its left.
class TGalleryPriceBarMenu final : public QLabel
{
public:
    TGalleryPriceBarMenu()
    {
        setObjectName(QStringLiteral("PriceBarMenu"));
        // A local bar that is gone when the constructor ends; only the pictures taken of it
        // remain.
        TGalleryPriceBar bar(TBarState::Prices);
        bar.UpdateActions();
        QMenu& popup = bar.Popup();
        QAction* map = bar.Action(QStringLiteral("actMap"));
        popup.popup(QPoint(0, 0));
        popup.setActiveAction(map);
        QMenu* sub = map->menu();
        sub->popup(QPoint(0, 0));
        // All three are grabbed while the menus are open, so the active entry is in the picture.
        const QPixmap barImage = bar.grab();
        const QPixmap menuImage = popup.grab();
        const QPixmap subImage = sub->grab();
        const int mapTop = popup.actionGeometry(map).top();
        sub->hide();
        popup.hide();

        // The menu starts 160 before the bar's right end, or further right if the sub-menu needs
        // the room. With a bar of 300 and a sub-menu of 180 it starts at 180 and not at 140, so
        // the sub-menu begins at 0 and is not cut off.
        const int menuLeft = std::max(barImage.width() - 160, subImage.width());
        const int menuTop = barImage.height() + 1;
        // Large enough for whichever reaches further, plus 8 at the right and the bottom. With
        // menuTop 41, a menu 200 high, mapTop 150 and a sub-menu 120 high, the height is max(241,
        // 311) + 8 = 319.
        QPixmap picture(std::max(barImage.width(), menuLeft + menuImage.width()) + 8,
                        std::max(menuTop + menuImage.height(), menuTop + mapTop + subImage.height()) + 8);
        picture.fill(palette().color(QPalette::Window));
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, barImage);
        painter.drawPixmap(menuLeft, menuTop, menuImage);
        painter.drawPixmap(menuLeft - subImage.width(), menuTop + mapTop, subImage);
        // Painting has to end before the picture is handed on.
        painter.end();
        setPixmap(picture);
        setFixedSize(picture.size());
    }
};

} // namespace

// Each lambda makes its window, and with it a new environment, only when it is called and not at
// registration.
QV_GALLERY_WINDOW("PriceBar-Menu", [] { return std::make_unique<TGalleryPriceBarMenu>(); });
QV_GALLERY_WINDOW("PriceBar-BeforeConnect", [] { return std::make_unique<TGalleryPriceBar>(TBarState::BeforeConnect); });
QV_GALLERY_WINDOW("PriceBar-Loading", [] { return std::make_unique<TGalleryPriceBar>(TBarState::Loading); });
QV_GALLERY_WINDOW("PriceBar-Prices", [] { return std::make_unique<TGalleryPriceBar>(TBarState::Prices); });

} // namespace qv::test
