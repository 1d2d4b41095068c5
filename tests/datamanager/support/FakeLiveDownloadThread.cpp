#include "FakeLiveDownloadThread.h"

#include "ThreadDispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qv::test {

// ---- TFakeLiveDownloadThread -------------------------------------------------------------

TFakeLiveDownloadThread::TFakeLiveDownloadThread(const TLiveDownloaderParams& params, TFakeScript script)
    : TLiveDownloadThread(params.ExtendedLive, params.LiveFolder, params.LocalFolder, params.StartUpMode,
                          params.RefreshNotifier, params.SourceData, params.UpdateMethod),
      Mode(params.StartUpMode),
      FUpdate(params.UpdateMethod),
      FLive(params.LiveFolder),
      FScript(std::move(script))
{
}

TFakeLiveDownloadThread::~TFakeLiveDownloadThread()
{
    WakeUpAndTerminate();
    WaitFor();
}

void TFakeLiveDownloadThread::RunPass()
{
    InPass = true;
    for (const QString& source : FScript.Files) {
        const QString target = QDir(FLive).filePath(QFileInfo(source).fileName());
        QFile::remove(target);
        QFile::copy(source, target);
    }
    if (FScript.PassMs > 0)
        WaitForWakeUp(FScript.PassMs);
    if (!Terminated())
        ThreadDispatch::Synchronize(FUpdate);
    InPass = false;
    ++PassesDone;
}

void TFakeLiveDownloadThread::Execute()
{
    if (!FScript.Silent) {
        for (int pass = 0; pass < FScript.Passes && !Terminated(); ++pass)
            RunPass();
    }
    // A refresh asks for one more pass, on this thread.
    while (!Terminated()) {
        WaitForWakeUp(10);
        if (!Terminated() && TakeRefreshRequest())
            RunPass();
    }
}

TLiveDownloaderFactory TFakeThreadFactory::Factory()
{
    return [this](const TLiveDownloaderParams& params) -> std::unique_ptr<TLiveDownloadThread> {
        auto thread = TDownloadThread::Create<TFakeLiveDownloadThread>(false, params, Script);
        Made.push_back({params.StartUpMode, params.LiveFolder, thread.get()});
        return thread;
    };
}

} // namespace qv::test
