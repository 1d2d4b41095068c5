#pragma once
// A qv2 downloader for window tests: serves a set of days as found, downloads another,
// fails the rest, and can fail outright or wait for its token.

#include "QV2Downloader.h"
#include "QuorvaneExceptions.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace qv::test {

// Serves the days of Present as found, downloads those of Downloadable, and fails the
// others; Block makes each call wait for its token.
class TFakeQV2Downloader final : public IQV2Downloader
{
public:
    bool GetQV2File(TIntDate day, const TCancellationTokenPtr& token, bool, const TQV2DownloadProgress& comm) override
    {
        {
            std::lock_guard lock(FLock);
            Asked.push_back(day);
        }
        if (token && token->IsSignalled())
            throw ECancelledException();
        if (Fail)
            throw EApplicationException(QStringLiteral("The qv2 folder cannot be written"));
        if (Block) {
            Started = true;
            while (!token->IsSignalled())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            throw ECancelledException();
        }
        std::lock_guard lock(FLock);
        if (Present.contains(day)) {
            comm(0, day);
            return true;
        }
        if (Downloadable.contains(day)) {
            comm(1, day);
            Present.insert(day);
            return true;
        }
        return false;
    }
    QString GetQV2Dir() override { return {}; }
    QString GetArchiveDir() override { return {}; }
    void DeleteFile(TIntDate) override {}

    std::vector<TIntDate> AskedDays()
    {
        std::lock_guard lock(FLock);
        return Asked;
    }

    std::set<TIntDate> Present;
    std::set<TIntDate> Downloadable;
    std::atomic<bool> Fail{false};
    std::atomic<bool> Block{false};
    std::atomic<bool> Started{false};

private:
    std::mutex FLock;
    std::vector<TIntDate> Asked;
};

} // namespace qv::test
