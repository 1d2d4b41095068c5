#pragma once
// Stand-ins for the platform's audio and desktop in the shell tests: a sound player and
// a speech engine that record what they are asked to do, in order, on one shared log;
// a notification centre that records what it is given.

#include "DataProtection.h"
#include "DesktopNotifications.h"
#include "SecretStore.h"
#include "Settings.h"
#include "SoundQueue.h"
#include "TestSupport.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace qv::shelltest {

// "play:<file name>", "speak:<text>", "voice:<index>" in the order the audio thread did them.
class TAudioLog
{
public:
    void Add(const QString& entry, QThread* thread)
    {
        std::lock_guard lock(FLock);
        FEntries << entry;
        FThreads.push_back(thread);
    }
    QStringList Entries() const
    {
        std::lock_guard lock(FLock);
        return FEntries;
    }
    std::vector<QThread*> Threads() const
    {
        std::lock_guard lock(FLock);
        return FThreads;
    }
    // Waits (serving the caller's events) until count entries are in.
    bool WaitFor(int count) const
    {
        return qv::test::ProcessEventsUntil([&] { return Entries().size() >= count; });
    }

private:
    mutable std::mutex FLock;
    QStringList FEntries;
    std::vector<QThread*> FThreads;
};

// Something stoppable that waits: a long sentence lasts until Stop or a minute.
class TStoppableWait
{
public:
    void Wait(std::chrono::milliseconds longest)
    {
        std::unique_lock lock(FLock);
        FCv.wait_for(lock, longest, [this] { return FStopped; });
    }
    void Stop()
    {
        {
            std::lock_guard lock(FLock);
            FStopped = true;
        }
        FCv.notify_all();
    }
    bool Stopped()
    {
        std::lock_guard lock(FLock);
        return FStopped;
    }

private:
    std::mutex FLock;
    std::condition_variable FCv;
    bool FStopped = false;
};

class TNullSoundPlayer final : public ISoundPlayer
{
public:
    explicit TNullSoundPlayer(std::shared_ptr<TAudioLog> log) : FLog(std::move(log)) {}
    void Play(const QString& fileName) override
    {
        if (fileName.contains(QStringLiteral("Broken")))
            throw std::runtime_error("the device refused the sound");
        FLog->Add(QStringLiteral("play:") + fileName, QThread::currentThread());
    }
    void Stop() override { FWait.Stop(); }

private:
    std::shared_ptr<TAudioLog> FLog;
    TStoppableWait FWait;
};

class TFakeSpeechEngine final : public ISpeechEngine
{
public:
    // A sentence holding LongSentence lasts until Stop (or a minute); one holding
    // FailingSentence raises.
    static inline const QString LongSentence = QStringLiteral("a very long sentence");
    static inline const QString FailingSentence = QStringLiteral("unspeakable");

    TFakeSpeechEngine(std::shared_ptr<TAudioLog> log, QStringList voices, std::shared_ptr<TStoppableWait> wait)
        : FLog(std::move(log)), FVoices(std::move(voices)), FWait(std::move(wait))
    {
    }
    QStringList Voices() override { return FVoices; }
    void SelectVoice(int index) override
    {
        FLog->Add(QStringLiteral("voice:") + QString::number(index), QThread::currentThread());
    }
    void Speak(const QString& text) override
    {
        if (text.contains(FailingSentence))
            throw std::runtime_error("the engine failed");
        FLog->Add(QStringLiteral("speak:") + text, QThread::currentThread());
        if (text.contains(LongSentence))
            FWait->Wait(std::chrono::minutes(1));
    }
    void Stop() override { FWait->Stop(); }

private:
    std::shared_ptr<TAudioLog> FLog;
    QStringList FVoices;
    std::shared_ptr<TStoppableWait> FWait;
};

// A sound queue over the stand-ins; no voices means no speech engine at all when
// noEngine, else an engine without voices.
struct TFakeAudio
{
    std::shared_ptr<TAudioLog> Log = std::make_shared<TAudioLog>();
    std::shared_ptr<TStoppableWait> SentenceWait = std::make_shared<TStoppableWait>();

    std::unique_ptr<TSoundQueue> MakeQueue(const QStringList& voices, bool noEngine = false) const
    {
        auto log = Log;
        auto wait = SentenceWait;
        return std::make_unique<TSoundQueue>(
            false, [log] { return std::make_unique<TNullSoundPlayer>(log); },
            [log, voices, wait, noEngine]() -> std::unique_ptr<ISpeechEngine> {
                if (noEngine)
                    return nullptr;
                return std::make_unique<TFakeSpeechEngine>(log, voices, wait);
            });
    }
};

// Settings of their own in folder, with a secret store in memory.
inline std::shared_ptr<TSettings> MakeTestSettings(const QString& folder)
{
    auto protection = std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
    return std::make_shared<TSettings>(
        TSettings::TOptions{folder, folder + QStringLiteral("/bin"), folder + QStringLiteral("/share"), protection});
}

struct TPresented
{
    QString Name;
    QString Title;
    QString Body;
};

class TRecordingCenter final : public INotificationCenter
{
public:
    bool Available = true;
    std::vector<TPresented> Presented;

    bool IsAvailable() override { return Available; }
    void Present(const QString& name, const QString& title, const QString& body) override
    {
        Presented.push_back({name, title, body});
    }
};

} // namespace qv::shelltest
