#pragma once
// Helpers of the shell tests: a settings service in a private folder, the essential
// files of the application-local folder, a steady clock the test moves by hand, and
// waits that serve the event loop.

#include "DataProtection.h"
#include "SecretStore.h"
#include "Settings.h"
#include "TestSupport.h"
#include "ZuUtils.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace qv::test {

inline std::shared_ptr<TSettings> MakeShellSettings(const QString& name)
{
    const QString dir = TestHome() + QStringLiteral("/shell-settings-") + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    auto protection = std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
    return std::make_shared<TSettings>(TSettings::TOptions{dir, dir + QStringLiteral("/bin"), dir + QStringLiteral("/share"), protection});
}

// The essential files the data manager needs, from the project's fixtures.
inline void SeedApplicationFolder()
{
    const QString local = TSettings::GetAppLocal();
    QDir(local).removeRecursively();
    QDir(TSettings::GetSharedDataFolder()).removeRecursively();
    QDir().mkpath(local);
    const std::pair<const char*, const char*> files[] = {{"market/Market.12.dat", "Market.12.dat"},
                                                         {"network/network.13.dat", "network.13.dat"},
                                                         {"replay/gas.network.2.dat", "gas.network.2.dat"},
                                                         {"replay/served/Holidays.dat", "Holidays.dat"},
                                                         {"replay/served/Videos.dat", "Videos.dat"}};
    for (const auto& [from, to] : files)
        ASSERT_TRUE(QFile::copy(FixturesDir() + u'/' + QLatin1String(from), QDir(local).filePath(QLatin1String(to))))
            << from;
}

// A steady clock that stands still until moved; safe from any thread.
class TManualSteadyClock
{
public:
    std::chrono::steady_clock::time_point Now() const { return Base + std::chrono::milliseconds(FOffsetMs.load()); }
    void Advance(std::chrono::milliseconds by) { FOffsetMs += by.count(); }
    std::function<std::chrono::steady_clock::time_point()> Function()
    {
        return [this] { return Now(); };
    }

private:
    const std::chrono::steady_clock::time_point Base = std::chrono::steady_clock::now();
    std::atomic<long long> FOffsetMs{0};
};

// Serves the event loop until condition holds or the generous timeout passes.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// The desktop's handlers as the tests see them: what was asked to open, nothing opened.
class TRecordingShell final : public IShell
{
public:
    bool OpenFile(const QString& fileName) override
    {
        Opened << fileName;
        return true;
    }
    bool BrowsePath(const QString& pathName) override
    {
        Browsed << pathName;
        return true;
    }
    QStringList Opened, Browsed;
};

} // namespace qv::test
