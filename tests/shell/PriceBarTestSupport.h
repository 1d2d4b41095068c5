#pragma once
// The main window's tests: the application-local folder seeded with the essential files,
// settings in it, the hub, a data manager over the fake live-download thread, servers
// at a closed local port; the views' snapshot builder writes the live model's prices.

#include "AlertTestSupport.h"
#include "Container.h"
#include "DataManager.h"
#include "DataManagerAvalanche.h"
#include "DateTimeCore.h"
#include "DownloadThread.h"
#include "MarketData.h"
#include "ZuNemMarket.h"
#include "FakeLiveDownloadThread.h"
#include "LogCapture.h"
#include "Octopus.h"
#include "PriceBar.h"
#include "QuorvaneNotify.h"
#include "RecordingQuorvaneNotify.h"
#include "Session.h"
#include "Settings.h"
#include "ShellTestSupport.h"
#include "SnapshotBuilder.h"
#include "TestPeers.h"
#include "TestSettings.h"
#include "WindowTestKit.h"
#include "ZuDateUtils.h"
#include "ZuMarketDateTime.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <cmath>

namespace qv::test {

// Test options whose servers are a closed local port, plus the options given.
inline void WriteTestOptions(const QStringList& optionLines = {})
{
    const QByteArray closed = "127.0.0.1:" + QByteArray::number(TPeerKit::ClosedPort());
    const QByteArray text = "[Options]\n" + optionLines.join(u'\n').toUtf8() + "\n[Hosts]\nServer1=" + closed +
                            "\nServer2=" + closed + "\nRegistrationServer=" + closed +
                            "\nMarketOperatorServer=" + closed + "\nAPIServer=https://" + closed + "\n";
    const QString local = TSettings::GetAppLocal();
    QDir().mkpath(local);
    QFile file(QDir(local).filePath(QStringLiteral("TestSettings.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
    file.close();
    TTestSettings::Open(local);
}

// The settings service over the application-local folder, as the program has it.
inline std::shared_ptr<TSettings> MakeProgramSettings()
{
    const QString local = TSettings::GetAppLocal();
    auto protection = std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
    return std::make_shared<TSettings>(
        TSettings::TOptions{local, local + QStringLiteral("/bin"), local + QStringLiteral("/share"), protection});
}

class PriceBarFixture : public ScreenshotTest
{
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        SeedApplicationFolder();
        WriteTestOptions(ExtraOptions);
        SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 2, 0, 0));
        Settings = MakeProgramSettings();
        TContainer::Global().RegisterInstance<ISettings>(Settings);
        TContainer::Global().RegisterInstance<IAvalanche>(Avalanche);
        RegisterMarketData(TContainer::Global());
        RegisterMarketDataLoader(TContainer::Global());
        // Downloads against the closed port fail without long pauses between tries.
        TDownloadThread::SetTryPauseMs(20);
        Hub = std::make_shared<TOctopus>();
        Threads.Script.Silent = true;
    }

    void TearDown() override
    {
        Form.reset();
        TDownloadThread::SetTryPauseMs(2000);
        TContainer::Global().Unregister<IAvalanche>();
        TContainer::Global().Unregister<ISettings>();
        Session::Finalize();
        ZuDateUtils::SetFixedUTCNow(std::nullopt);
        ZuDateUtils::SetTimeOffset(0);
        TTestSettings::Close();
        ScreenshotTest::TearDown();
    }

    static void SetMarketNow(TDateTime market) { ZuDateUtils::SetFixedUTCNow(market - 10.0 / 24); }

    TPriceBarServices Services()
    {
        TPriceBarServices s;
        s.Settings = Settings;
        s.Hub = Hub;
        s.Notify = NotifyService;
        s.MakeDataManager = [this](QObject* handle, std::function<void()> gui, IRefreshNotifierPtr hub) {
            return std::make_unique<TDataManager>(handle, std::move(gui), std::move(hub), nullptr, Threads.Factory());
        };
        s.StepProbe = [this](const QString& step) { Steps << step; };
        s.OpenConfiguration = [this](TPriceBarForm&) { Steps << QStringLiteral("(configuration window)"); };
        // The program's sign-in would open the sign-in dialog: tests that want one set it.
        s.SignIn = [](TPriceBarForm&, std::function<void(bool)>) {};
        // The real one would end the test program 10 s after an Exit.
        s.StartLastResort = [this] { ++LastResorts; };
        return s;
    }

    TPriceBarForm& Make() { return Make(Services()); }
    TPriceBarForm& Make(TPriceBarServices services)
    {
        Form = std::make_unique<TPriceBarForm>(std::move(services));
        return *Form;
    }

    // The alert service with these triggers, for the next Make.
    void UseTriggers(int spot, int negative, int maxPD)
    {
        NotifyService = std::make_shared<TQuorvaneNotify>(Settings, nullptr, Audio.MakeQueue({}, true),
                                                          TestHome() + QStringLiteral("/"));
        NotifyService->SetTriggerValue(TNotifyType::tntSpotPrice, spot);
        NotifyService->SetTriggerValue(TNotifyType::tntNegativeSpotPrice, negative);
        NotifyService->SetTriggerValue(TNotifyType::tntMaxPredispatchPrice, maxPD);
    }

    // Made and connected as Connect leaves it, with the tickers built and shown.
    TPriceBarForm& MakeConnected()
    {
        TPriceBarForm& form = Make();
        form.show();
        form.BuildTickerLabels();
        form.ConnectFinished();
        return form;
    }

    QStringList ExtraOptions;
    TLogCapture Log;
    TRegisteredNotify ModelNotify;
    shelltest::TFakeAudio Audio;
    std::shared_ptr<TSettings> Settings;
    std::shared_ptr<TOctopus> Hub;
    std::shared_ptr<TDataManagerAvalanche> Avalanche = std::make_shared<TDataManagerAvalanche>();
    std::shared_ptr<TQuorvaneNotify> NotifyService;
    TFakeThreadFactory Threads;
    QStringList Steps;
    int LastResorts = 0;
    std::unique_ptr<TPriceBarForm> Form;
};

} // namespace qv::test
