/*
 * Plays sound files and speaks sentences one at a time for a caller that waits. Qt does both
 * asynchronously, so a call starts the work and then runs a local event loop until the work ends,
 * fails or runs out of time. Stop sets a flag that is never cleared and posts the real halt to the
 * Qt object's own thread. Failures are noted inside the signal handlers and thrown only after the
 * loop has ended.
 */
#include "QtAudioPlayers.h"

#include "ZuExceptions.h"

#include <QEventLoop>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTextToSpeech>
#include <QTimer>
#include <QUrl>
#include <QVoice>

#include <atomic>
#include <mutex>

namespace qv {

namespace {

// An alert sound is a few seconds long; a device that never reports the end must not
// hold the queue for ever.
constexpr int LongestSoundMs = 60000;
constexpr int LongestSentenceMs = 120000;
// Counted from the moment the sound is loaded and play is called, not from the start of Play.
constexpr int LongestStartMs = 5000;

class TQtSoundPlayer final : public ISoundPlayer
{
public:
    void Play(const QString& fileName) override
    {
        // The flag stays set, so a player that was stopped once returns here on every later call.
        if (FStopped.load())
            return;
        if (QMediaDevices::audioOutputs().isEmpty())
            throw EFailureException(QStringLiteral("No audio output device"));
        QSoundEffect effect;
        QEventLoop loop;
        {
            std::lock_guard lock(FLock);
            FLoop = &loop;
            FEffect = &effect;
        }
        bool started = false;
        QString failure;
        QObject::connect(&effect, &QSoundEffect::statusChanged, &loop, [&] {
            if (effect.status() == QSoundEffect::Ready && !started) {
                started = true;
                effect.play();
                // A device that takes the sound but never plays it must not hold the queue.
                QTimer::singleShot(LongestStartMs, &loop, [&] {
                    // A sound shorter than this wait has already ended the loop, and the timer
                    // goes with the loop, so a finished sound is not taken for one that never
                    // started.
                    if (!effect.isPlaying()) {
                        failure = QStringLiteral("The sound did not start");
                        loop.quit();
                    }
                });
            } else if (effect.status() == QSoundEffect::Error) {
                failure = QStringLiteral("The sound could not be loaded");
                loop.quit();
            }
        });
        // The signal comes at the start of playing as well as at the end; only the end may leave
        // the loop.
        QObject::connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
            if (!effect.isPlaying())
                loop.quit();
        });
        QTimer::singleShot(LongestSoundMs, &loop, &QEventLoop::quit);
        // The source is set after both handlers are connected, so no status change of the load is
        // missed.
        effect.setSource(QUrl::fromLocalFile(fileName));
        // Stop sets the flag before it looks for the effect. If it came before the effect was
        // published it posted nothing, and this test catches it; if it came later, its posted call
        // ends the loop.
        if (!FStopped.load())
            loop.exec();
        effect.stop();
        {
            std::lock_guard lock(FLock);
            FEffect = nullptr;
            FLoop = nullptr;
        }
        // Thrown only now, when the shared pointers no longer point to this call's locals.
        if (!failure.isEmpty())
            throw EFailureException(failure);
    }

    void Stop() override
    {
        FStopped.store(true);
        // Runs on the audio thread, only while the effect lives (its events die with it).
        std::lock_guard lock(FLock);
        if (FEffect) {
            QSoundEffect* effect = FEffect;
            QEventLoop* loop = FLoop;
            QMetaObject::invokeMethod(
                effect,
                [effect, loop] {
                    effect->stop();
                    loop->quit();
                },
                Qt::QueuedConnection);
        }
    }

private:
    std::atomic<bool> FStopped{false};
    // Set while Play runs; Stop posts to them only under the lock, so never after they are gone.
    std::mutex FLock;
    QSoundEffect* FEffect = nullptr;
    QEventLoop* FLoop = nullptr;
};

class TQtSpeechEngine final : public ISpeechEngine
{
public:
    explicit TQtSpeechEngine(const QString& engine) : FSpeech(engine) {}

    QStringList Voices() override
    {
        if (FSpeech.state() == QTextToSpeech::Error)
            throw EFailureException(QStringLiteral("The speech engine failed: ") + FSpeech.errorString());
        FVoiceList = FSpeech.availableVoices();
        QStringList names;
        for (const QVoice& voice : FVoiceList)
            names << voice.name();
        return names;
    }

    // The index refers to the list kept by the last Voices call; before such a call the list is
    // empty and every index throws.
    void SelectVoice(int index) override
    {
        if (index < 0 || index >= FVoiceList.size())
            throw EOutOfRangeException(QStringLiteral("No voice %1").arg(index));
        FSpeech.setVoice(FVoiceList[index]);
    }

    void Speak(const QString& text) override
    {
        if (FStopped.load())
            return;
        QEventLoop loop;
        QString failure;
        // A Ready state counts as the end only after Speaking was seen; an engine that reports
        // Ready beforehand must not cut the sentence off.
        bool begun = false;
        QObject::connect(&FSpeech, &QTextToSpeech::stateChanged, &loop, [&](QTextToSpeech::State state) {
            if (state == QTextToSpeech::Speaking)
                begun = true;
            else if (state == QTextToSpeech::Ready && begun)
                loop.quit();
            else if (state == QTextToSpeech::Error) {
                failure = FSpeech.errorString();
                loop.quit();
            }
        });
        QTimer::singleShot(LongestSentenceMs, &loop, &QEventLoop::quit);
        FLoop.store(&loop);
        FSpeech.say(text);
        // A quit given before exec has no effect, so the loop is not entered when the engine has
        // already failed.
        if (!FStopped.load() && FSpeech.state() != QTextToSpeech::Error)
            loop.exec();
        FLoop.store(nullptr);
        if (FSpeech.state() == QTextToSpeech::Error && failure.isEmpty())
            failure = FSpeech.errorString();
        if (!failure.isEmpty())
            throw EFailureException(failure);
    }

    void Stop() override
    {
        FStopped.store(true);
        // The speech object lives on the audio thread; a queued call to it dies with it.
        QMetaObject::invokeMethod(
            &FSpeech,
            [this] {
                // Runs on the speech object's thread. The loop pointer is null between sentences,
                // and then there is only the speech to stop.
                FSpeech.stop(QTextToSpeech::BoundaryHint::Immediate);
                if (QEventLoop* loop = FLoop.load())
                    loop->quit();
            },
            Qt::QueuedConnection);
    }

private:
    QTextToSpeech FSpeech;
    QList<QVoice> FVoiceList;
    std::atomic<bool> FStopped{false};
    std::atomic<QEventLoop*> FLoop{nullptr};
};

} // namespace

std::unique_ptr<ISoundPlayer> MakeQtSoundPlayer()
{
    return std::make_unique<TQtSoundPlayer>();
}

std::unique_ptr<ISpeechEngine> MakeQtSpeechEngine()
{
    const QStringList engines = QTextToSpeech::availableEngines();
    // Without an engine the caller gets null and must do without speech; otherwise the first
    // engine Qt lists is taken.
    if (engines.isEmpty())
        return nullptr;
    return std::make_unique<TQtSpeechEngine>(engines.first());
}

} // namespace qv
