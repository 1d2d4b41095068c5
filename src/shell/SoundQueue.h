#pragma once
// Plays the alert service's sounds one after another on an audio thread of its own, so
// that neither a sound file nor a spoken sentence blocks the user interface and two
// alerts never talk over each other.

#include "Logging.BaseClasses.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qv {

class TFunctionThread;

enum class TAudioRecType { arPlayAudioFile, arSpeak, arSetVoice };

struct TAudioRec
{
    TAudioRecType AudioType = TAudioRecType::arPlayAudioFile;
    // A full file name, the text to speak, or a voice name.
    QString Content;
};

// Something that plays one sound file and returns when it has ended. Created, used and
// freed on the audio thread; only Stop may be called from another thread.
class ISoundPlayer
{
public:
    virtual ~ISoundPlayer() = default;
    // Raises when the file cannot be played.
    virtual void Play(const QString& fileName) = 0;
    // Ends the sound in progress and every later Play at once. Any thread.
    virtual void Stop() = 0;
};

// A speech engine: lists its voices, selects one and speaks synchronously. Threading
// as ISoundPlayer.
class ISpeechEngine
{
public:
    virtual ~ISpeechEngine() = default;
    // The installed voices' descriptions, in the engine's order.
    virtual QStringList Voices() = 0;
    virtual void SelectVoice(int index) = 0;
    // Returns when the text has been spoken; raises when it cannot be.
    virtual void Speak(const QString& text) = 0;
    // Ends the sentence in progress and every later Speak at once. Any thread.
    virtual void Stop() = 0;
};

using TSoundPlayerFactory = std::function<std::unique_ptr<ISoundPlayer>()>;
// May return null: there is no speech engine.
using TSpeechEngineFactory = std::function<std::unique_ptr<ISpeechEngine>()>;

class TSoundQueue : public TLoggingObject
{
public:
    static constexpr int MaxPendingRequests = 10000;

    // The real player and engine (Qt Multimedia, Qt TextToSpeech).
    explicit TSoundQueue(bool forceDisableFPUExceptions);
    // The factories run on the audio thread.
    TSoundQueue(bool forceDisableFPUExceptions, TSoundPlayerFactory playerFactory,
                TSpeechEngineFactory engineFactory);
    // Stops what is playing, drops pending requests and joins the audio thread.
    ~TSoundQueue() override;
    TSoundQueue(const TSoundQueue&) = delete;
    TSoundQueue& operator=(const TSoundQueue&) = delete;

    // Any thread. Raises EFailureException when MaxPendingRequests are already pending.
    void Enqueue(TAudioRecType audioType, const QString& content);

    // True once speech was initialised with at least one voice.
    bool TextToSpeechSupported() const { return FTextToSpeechSupported.load(std::memory_order_acquire); }
    // True once the audio thread has finished initialising speech (with or without success).
    bool Initialised() const { return FInitialised.load(std::memory_order_acquire); }
    // Waits at most timeoutMs for Initialised(); returns it.
    bool WaitInitialised(int timeoutMs) const;
    // The installed voices' descriptions; empty until initialised.
    QStringList Voices() const;

private:
    void WorkLoop();
    bool InitTextToSpeech();
    void TextToSpeech(const QString& text);
    void SetVoice(const QString& name);
    void PlayAudioFile(const QString& fileName);
    // Floating-point exception masking has no counterpart on this platform: the call runs as it is.
    void RunGuarded(const std::function<void()>& call);

    TSoundPlayerFactory FPlayerFactory;
    TSpeechEngineFactory FEngineFactory;

    mutable std::mutex FQueueMutex;
    mutable std::condition_variable FQueueChanged;
    bool FTerminated = false;
    std::deque<TAudioRec> FSoundQueue;
    QStringList FVoices;
    mutable std::condition_variable FInitialisedChanged;
    // Sound files found missing and logged so; audio thread only. An alert raised on
    // every data update would otherwise log its missing file every time.
    QSet<QString> FMissingFiles;

    // Guards the two pointers below, which the audio thread sets and clears around its
    // player and engine's lives, so the destructor can stop them safely.
    std::mutex FActiveMutex;
    ISoundPlayer* FActivePlayer = nullptr;
    ISpeechEngine* FActiveEngine = nullptr;

    std::atomic<bool> FTextToSpeechSupported{false};
    std::atomic<bool> FInitialised{false};
    bool FForceDisableFPUExceptions = false;
    std::unique_ptr<ISpeechEngine> FVoice;
    std::unique_ptr<TFunctionThread> FThread;
};

} // namespace qv
