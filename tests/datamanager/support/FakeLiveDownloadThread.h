#pragma once
// A live-download thread that never goes on line, made through the data manager's
// factory seam: each copies prepared files into the live folder and runs the update
// step, or stays silent, and serves refreshes on its own thread. Shared by the tests
// and the headless replay tool.

#include "DataManager.h"

#include <QStringList>

#include <atomic>
#include <vector>

namespace qv::test {

// What each fake thread does: copy files into the live folder and run the update
// step, Passes times, or stay silent.
struct TFakeScript
{
    bool Silent = false;
    int Passes = 1;
    // Paths of prepared files copied into the live folder before each pass.
    QStringList Files;
    // A pause inside each pass, before its update step (a pass under way).
    int PassMs = 0;
};

// A live-download thread that never goes on line.
class TFakeLiveDownloadThread final : public TLiveDownloadThread
{
public:
    TFakeLiveDownloadThread(const TLiveDownloaderParams& params, TFakeScript script);
    ~TFakeLiveDownloadThread() override;

    const TRunMode Mode;
    std::atomic<int> PassesDone{0};
    std::atomic<bool> InPass{false};

protected:
    void Execute() override;

private:
    void RunPass();

    const TUpdateMethod FUpdate;
    const QString FLive;
    const TFakeScript FScript;
};

// Makes fake threads with the current script and keeps a record of them.
class TFakeThreadFactory
{
public:
    TFakeScript Script;
    struct TMade
    {
        TRunMode Mode;
        QString LiveFolder;
        TFakeLiveDownloadThread* Thread; // owned by the data manager
    };
    std::vector<TMade> Made;
    int Count() const { return static_cast<int>(Made.size()); }

    TLiveDownloaderFactory Factory();
};

} // namespace qv::test
