/*
 * Works off requests to play a file, speak a text or change the voice, in order of arrival on one
 * worker thread. Enqueue only appends to the deque and wakes WorkLoop, which creates the player
 * and the speech engine, uses them and frees them, all on that thread. FQueueMutex guards the
 * deque, the terminated flag and the voice list; FActiveMutex guards the plain pointers through
 * which the destructor stops a sound or sentence in progress. Standard exceptions in the worker
 * are logged and the loop goes on, so one bad request does not end the queue.
 */
#include "SoundQueue.h"

#include "QtAudioPlayers.h"
#include "ZuExceptions.h"

#include <QFileInfo>
#include <QThread>

#include <chrono>

namespace qv {

TSoundQueue::TSoundQueue(bool forceDisableFPUExceptions)
    : TSoundQueue(forceDisableFPUExceptions, MakeQtSoundPlayer, MakeQtSpeechEngine)
{
}

TSoundQueue::TSoundQueue(bool forceDisableFPUExceptions, TSoundPlayerFactory playerFactory,
                         TSpeechEngineFactory engineFactory)
    : FPlayerFactory(std::move(playerFactory)), FEngineFactory(std::move(engineFactory)),
      FForceDisableFPUExceptions(forceDisableFPUExceptions)
{
    // The thread starts in the constructor's body, when every member that WorkLoop reads is
    // already initialised.
    FThread = QThread::create([this] { WorkLoop(); });
    FThread->setObjectName(QStringLiteral("SoundQueue"));
    FThread->start();
}

TSoundQueue::~TSoundQueue()
{
    {
        std::lock_guard lock(FQueueMutex);
        // Set under the lock that the worker's wait predicate runs under, so the worker cannot
        // test the old value and then sleep through the notification.
        FTerminated = true;
        FSoundQueue.clear();
    }
    FQueueChanged.notify_all();
    {
        // What is playing ends now: the worker's state must outlive the worker.
        std::lock_guard lock(FActiveMutex);
        if (FActivePlayer)
            FActivePlayer->Stop();
        if (FActiveEngine)
            FActiveEngine->Stop();
    }
    // The join comes after both locks are released: the worker takes each of them on its way out,
    // and waiting with one held would never end.
    FThread->wait();
    delete FThread;
}

void TSoundQueue::Enqueue(TAudioRecType audioType, const QString& content)
{
    {
        std::lock_guard lock(FQueueMutex);
        // The request being played has already left the deque and does not count.
        if (FSoundQueue.size() >= static_cast<std::size_t>(MaxPendingRequests))
            throw EFailureException(QStringLiteral("The sound queue is full: %1 requests are pending.")
                                        .arg(MaxPendingRequests));
        FSoundQueue.push_back({audioType, content});
    }
    FQueueChanged.notify_one();
}

bool TSoundQueue::WaitInitialised(int timeoutMs) const
{
    std::unique_lock lock(FQueueMutex);
    return FInitialisedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return Initialised(); });
}

QStringList TSoundQueue::Voices() const
{
    std::lock_guard lock(FQueueMutex);
    return FVoices;
}

void TSoundQueue::WorkLoop()
{
    std::unique_ptr<ISoundPlayer> player;
    try {
        player = FPlayerFactory ? FPlayerFactory() : nullptr;
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Could not create the sound player : ") + QString::fromUtf8(e.what()));
    }
    {
        std::lock_guard lock(FActiveMutex);
        FActivePlayer = player.get();
    }
    const bool supported = InitTextToSpeech();
    // Stored before FInitialised is set, so whoever sees Initialised() return true also reads the
    // final TextToSpeechSupported().
    FTextToSpeechSupported.store(supported, std::memory_order_release);
    {
        // Without the lock, WaitInitialised could find the flag false and then miss the
        // notification that follows before it begins to wait.
        std::lock_guard lock(FQueueMutex);
        FInitialised.store(true, std::memory_order_release);
    }
    FInitialisedChanged.notify_all();

    for (;;) {
        TAudioRec request;
        {
            std::unique_lock lock(FQueueMutex);
            FQueueChanged.wait(lock, [this] { return FTerminated || !FSoundQueue.empty(); });
            if (FTerminated)
                break;
            // Only the removal happens under the lock; the request runs without it, so Enqueue
            // does not wait for a sound to end.
            request = std::move(FSoundQueue.front());
            FSoundQueue.pop_front();
        }
        switch (request.AudioType) {
        case TAudioRecType::arPlayAudioFile:
            PlayAudioFile(request.Content);
            break;
        case TAudioRecType::arSpeak:
            TextToSpeech(request.Content);
            break;
        case TAudioRecType::arSetVoice:
            SetVoice(request.Content);
            break;
        }
    }

    {
        // The pointers are cleared before the objects go, so the destructor finds either a live
        // object to stop or null.
        std::lock_guard lock(FActiveMutex);
        FActivePlayer = nullptr;
        FActiveEngine = nullptr;
    }
    try {
        RunGuarded([this] { FVoice.reset(); });
    } catch (const std::exception& e) {
        GetLog()->Debug(QStringLiteral("Error freeing voice"), e);
    }
    player.reset();
}

bool TSoundQueue::InitTextToSpeech()
{
    try {
        RunGuarded([this] { FVoice = FEngineFactory ? FEngineFactory() : nullptr; });
        if (!FVoice)
            throw EFailureException(QStringLiteral("Error Initializing Voice"));
        {
            std::lock_guard lock(FActiveMutex);
            FActiveEngine = FVoice.get();
        }
        QStringList voices;
        RunGuarded([&] { voices = FVoice->Voices(); });
        // An engine without voices stays in FVoice until the thread ends, but returning false
        // keeps TextToSpeech and SetVoice away from it.
        if (voices.isEmpty())
            throw EFailureException(QStringLiteral("No TTS voices installed"));
        GetLog()->Debug(QString::number(voices.size()) + QStringLiteral(" voices found"));
        for (const QString& voice : voices)
            GetLog()->Debug(QStringLiteral("Adding voice : ") + voice);
        std::lock_guard lock(FQueueMutex);
        FVoices = voices;
        return true;
    } catch (const std::exception& e) {
        // The desktop without speech still plays the sounds: a gap, not an error.
        GetLog()->Warn(QStringLiteral("Could not initialized Text to Speech : ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void TSoundQueue::TextToSpeech(const QString& text)
{
    // Supported implies that FVoice is set, since InitTextToSpeech returns true only after
    // creating it.
    if (!TextToSpeechSupported() || text.isEmpty())
        return;
    try {
        RunGuarded([&] { FVoice->Speak(text); });
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error saying - ") + text + QStringLiteral(" : ") + QString::fromUtf8(e.what()));
    }
}

void TSoundQueue::SetVoice(const QString& name)
{
    if (!TextToSpeechSupported() || name.isEmpty())
        return;
    try {
        const QStringList voices = Voices();
        for (int i = 0; i < voices.size(); ++i) {
            // The name may be a part of the description, in matching case. The loop goes on after
            // a match, so of several matching voices the last one stays selected.
            if (!voices[i].contains(name, Qt::CaseSensitive))
                continue;
            GetLog()->Debug(QStringLiteral("Setting voice to ") + voices[i]);
            RunGuarded([&] { FVoice->SelectVoice(i); });
        }
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error setting voice - ") + name + QStringLiteral(" : ") +
                        QString::fromUtf8(e.what()));
    }
}

void TSoundQueue::PlayAudioFile(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile()) {
        if (!FMissingFiles.contains(fileName)) {
            FMissingFiles.insert(fileName);
            GetLog()->Error(QStringLiteral("File not found : ") + fileName);
        }
        return;
    }
    // Found again: a later loss is news.
    FMissingFiles.remove(fileName);
    try {
        // Read without FActiveMutex, as this thread is the only one that changes the pointer.
        if (!FActivePlayer)
            throw EFailureException(QStringLiteral("No sound player"));
        FActivePlayer->Play(fileName);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error playing - ") + fileName + QStringLiteral(" : ") +
                        QString::fromUtf8(e.what()));
    }
}

void TSoundQueue::RunGuarded(const std::function<void()>& call)
{
    // The option is kept for the test settings' sake; there is nothing to mask here.
    (void)FForceDisableFPUExceptions;
    call();
}

} // namespace qv
