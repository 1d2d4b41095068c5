// The program's main job over the local peers of a live market day, run as main() runs
// it: with a stored address and key and "AutoStart" it signs in, connects and shows the
// five regions' prices of the newest published interval; the next interval, held back
// until then, changes them with no action; no file of the peers is refused as too short;
// Exit ends the program with "Terminate" last and leaves no thread behind.
#include "ProgramHarness.h"

#include "GeneratedMarketDay.h"
#include "GlobalFunctions.h"
#include "QuorvaneThemes.h"
#include "TestProgram.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include <utility>

QV_SUITE_LABELS(LiveMarketDayTest, "slow");
QV_SUITE_LABELS(PeersRestartTest, "slow");

namespace qv::test {
namespace {

// What the five tickers show, in their order.
QStringList TickerTexts(const TPriceBarForm& form)
{
    QStringList texts;
    for (const QLabel* label : form.TickerLabels())
        texts << label->text();
    return texts;
}

QStringList ExpectedTexts(TDateTime intervalEnd)
{
    // The tickers' order, Q N V S T, against the regions' NSW1 QLD1 SA1 TAS1 VIC1.
    const std::pair<const char*, int> tickers[] = {{"Q", 1}, {"N", 0}, {"V", 4}, {"S", 2}, {"T", 3}};
    QStringList texts;
    for (const auto& [letter, region] : tickers)
        texts << QLatin1String(letter) + u' '
                     + GlobalFunctions::FormatPrice(replay::GeneratedDispatchPrice(intervalEnd, region), false);
    return texts;
}

class LiveMarketDayTest : public ProgramHarness
{
protected:
    // Grabs the bar in a light and a dark theme, and leaves the theme as it was.
    void GrabBar(TPriceBarForm& form, const QString& name)
    {
        const QString was = TQuorvaneThemes::CurrentTheme().Name;
        for (const char* theme : {"Classic", "Modern Dark"}) {
            TQuorvaneThemes::SetTheme(QLatin1String(theme));
            const QImage shot = Grab(form, name);
            EXPECT_FALSE(shot.isNull());
        }
        TQuorvaneThemes::SetTheme(was);
        form.show();
    }
};

TEST_F(LiveMarketDayTest, SignsInShowsTheNewestPricesTicksAndExits)
{
    const struct
    {
        const char* Name;
        bool Poll;
        std::vector<TReceptionLevel> Levels;
    } cases[] = {
        {"the live feed", false, {TReceptionLevel::rlSocketIOPartial, TReceptionLevel::rlSocketIOFull}},
        {"polling", true, {TReceptionLevel::rlPolling}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString shot = c.Poll ? QStringLiteral("live-day-poll") : QStringLiteral("live-day");
        TProgramStart start;
        // The newest interval is held until the bar shows the one before it.
        start.HoldSeconds = 1;
        start.TimeoutMs = 300000;
        if (c.Poll)
            start.Settings << QStringLiteral("Poll=True");
        Run(start, [&](TPriceBarForm& form) {
            const TDateTime first = Day().NewestInterval();
            ASSERT_GT(first, 0);
            QTimer market;
            QObject::connect(&market, &QTimer::timeout, [&] { Day().Advance(ZuDateUtils::AESTNow()); });
            const auto showing = [&](TDateTime interval) {
                return TickerTexts(form) == ExpectedTexts(interval) &&
                       std::find(c.Levels.begin(), c.Levels.end(), form.ReceptionLevel()) != c.Levels.end();
            };
            const bool before = WaitUntil([&] { return showing(first); }, 120000);
            EXPECT_TRUE(before) << TickerTexts(form).join(u'|').toStdString() << " at level "
                                << static_cast<int>(form.ReceptionLevel()) << "; expected "
                                << ExpectedTexts(first).join(u'|').toStdString();
            EXPECT_TRUE(form.Connected());
            if (before && !c.Poll) {
                // The regions' own prices, not one number five times.
                const QStringList shown = TickerTexts(form);
                QStringList prices;
                for (const QString& t : shown)
                    prices << t.mid(2);
                prices.removeDuplicates();
                EXPECT_GT(prices.size(), 1) << shown.join(u'|').toStdString();
                GrabBar(form, shot + QStringLiteral("-before"));
                market.start(200);
                EXPECT_TRUE(WaitUntil([&] { return Day().NewestInterval() > first; }, 10000));
                EXPECT_TRUE(WaitUntil([&] { return showing(Day().NewestInterval()); }, 60000))
                    << TickerTexts(form).join(u'|').toStdString() << " at level "
                    << static_cast<int>(form.ReceptionLevel()) << "; expected "
                    << ExpectedTexts(Day().NewestInterval()).join(u'|').toStdString();
                GrabBar(form, shot + QStringLiteral("-after"));
            }
        });
        ASSERT_TRUE(Driven());

        // Signed in with the stored address and key: login, then the user's data.
        const std::vector<TPeerRequest> account = Peers().Registration().Requests();
        const auto at = [&](const char* page) {
            return std::find_if(account.begin(), account.end(),
                                [page](const TPeerRequest& r) { return r.Path == QLatin1String(page); }) -
                   account.begin();
        };
        EXPECT_LT(at("/be/login.htm"), at("/be/userdata.htm"));
        EXPECT_LT(at("/be/userdata.htm"), static_cast<std::ptrdiff_t>(account.size()));
        const auto login = std::find_if(account.begin(), account.end(),
                                        [](const TPeerRequest& r) { return r.Path == QStringLiteral("/be/login.htm"); });
        if (login != account.end()) {
            EXPECT_EQ(login->QueryValue(QStringLiteral("email")), QStringLiteral("ann@example.com"));
        }

        // The Exit once; the peers publish nothing the download refuses as too short.
        EXPECT_EQ(LogLines().filter(QRegularExpression(QStringLiteral(": Exit$"))).size(), 1);
        for (const char* refused : {"Empty file downloaded", "Failed to save downloaded file"})
            EXPECT_EQ(LogLinesWith(QLatin1String(refused)), QStringList());
    }
}

// The peers stopped and started again under the running program, as a restart of
// qv_peers: the bar comes back connected and shows the interval published meanwhile.
// A suite of its own, so that it runs in a process of its own.
class PeersRestartTest : public LiveMarketDayTest
{
};

TEST_F(PeersRestartTest, TheBarReconnectsAndTicksAgain)
{
    TProgramStart start;
    // The newest interval waits until the peers start again.
    start.HoldSeconds = 3600;
    start.TimeoutMs = 300000;
    Run(start, [&](TPriceBarForm& form) {
        const TDateTime first = Day().NewestInterval();
        ASSERT_GT(first, 0);
        ASSERT_TRUE(WaitUntil([&] { return TickerTexts(form) == ExpectedTexts(first) && form.Connected(); }, 120000))
            << TickerTexts(form).join(u'|').toStdString();
        RestartPeers();
        ASSERT_FALSE(HasFatalFailure());
        const TDateTime newest = Day().NewestInterval();
        ASSERT_GT(newest, first) << "the held interval is published at the restart";
        // The program's own cadence sets the pace here: its reception checks come every
        // half minute, so the wait is long.
        EXPECT_TRUE(WaitUntil(
            [&] { return TickerTexts(form) == ExpectedTexts(newest) && form.Connected() && Feed().OpenConnections() > 0; },
            150000))
            << TickerTexts(form).join(u'|').toStdString() << "; expected " << ExpectedTexts(newest).join(u'|').toStdString()
            << "; feed connections " << Feed().OpenConnections();
    });
    ASSERT_TRUE(Driven());
}

} // namespace
} // namespace qv::test
