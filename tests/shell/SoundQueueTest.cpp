// The sound queue over a null player and a fake engine: order on the audio thread,
// failures that do not stop the queue, voices, the pending limit and destruction.
#include "LogCapture.h"
#include "AlertTestSupport.h"
#include "SoundQueue.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::shelltest;

namespace {

// Runs the sound queue over the fake player and engine of TFakeAudio, which record what they are
// asked to do in a log the test can wait on. A test enqueues requests, waits until the log holds
// the expected number of entries, then compares the entries and the captured program log. Because
// requests are handled in order, an entry from the last request shows that the earlier ones are
// finished. The last test uses a real TSoundQueue and feeds it a short WAV built in memory.
class SoundQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is emptied for each test because some tests need a file such as
        // Queensland.wav to be absent, while others create it.
        FFolder = qv::test::TestHome() + QStringLiteral("/sounds");
        QDir(FFolder).removeRecursively();
        QDir().mkpath(FFolder);
    }

    // The content is only a stub: the tests need the path to exist, not to hold a playable sound.
    // The file is closed when the function returns, before the queue gets the path.
    QString MakeFile(const QString& name) const
    {
        const QString path = FFolder + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        return path;
    }

    // These members outlive the queue that a test holds as a local, so the audio thread can still
    // write to both logs while the queue is being destroyed.
    qv::test::TLogCapture FLog;
    TFakeAudio FAudio;
    QString FFolder;
};

TEST_F(SoundQueueTest, RequestsPlayStrictlyInOrderOnTheAudioThread)
{
    const QString region = MakeFile(QStringLiteral("Queensland.wav"));
    const QString alert = MakeFile(QStringLiteral("SpotPriceAlarm.wav"));
    auto queue = FAudio.MakeQueue({QStringLiteral("Voice A")});
    queue->Enqueue(TAudioRecType::arPlayAudioFile, region);
    queue->Enqueue(TAudioRecType::arPlayAudioFile, alert);
    queue->Enqueue(TAudioRecType::arSpeak, QStringLiteral("Spot Price Queensland. "));
    queue->Enqueue(TAudioRecType::arPlayAudioFile, region);
    // Enqueue returns before the sound has played, so the log may be compared only after the
    // fourth entry has arrived.
    ASSERT_TRUE(FAudio.Log->WaitFor(4));
    EXPECT_EQ(FAudio.Log->Entries(), (QStringList{"play:" + region, "play:" + alert,
                                                  "speak:Spot Price Queensland. ", "play:" + region}));
    // Equality with the first thread shows that one thread did all the work; inequality with the
    // current thread shows that Enqueue did not play on the caller's.
    const auto threads = FAudio.Log->Threads();
    for (QThread* thread : threads) {
        EXPECT_EQ(thread, threads.front());
        EXPECT_NE(thread, QThread::currentThread());
    }
    EXPECT_TRUE(queue->TextToSpeechSupported());
    EXPECT_EQ(queue->Voices(), QStringList{"Voice A"});
}

// Mixes four failing requests with two good ones. The good ones come second and last, so each can
// only play if the queue went on after the failures ahead of it.
TEST_F(SoundQueueTest, AFailedRequestIsLoggedAndTheNextPlays)
{
    const QString missing = FFolder + QStringLiteral("/Missing.wav");
    // This file exists, so the request passes the check for a missing file and fails only when the
    // player is asked to play it.
    const QString broken = MakeFile(QStringLiteral("Broken.wav"));
    const QString good = MakeFile(QStringLiteral("Victoria.wav"));
    auto queue = FAudio.MakeQueue({QStringLiteral("Voice A")});
    queue->Enqueue(TAudioRecType::arPlayAudioFile, missing);
    queue->Enqueue(TAudioRecType::arPlayAudioFile, good);
    queue->Enqueue(TAudioRecType::arPlayAudioFile, broken);
    queue->Enqueue(TAudioRecType::arSpeak, TFakeSpeechEngine::FailingSentence);
    queue->Enqueue(TAudioRecType::arPlayAudioFile, QString());
    queue->Enqueue(TAudioRecType::arSpeak, QStringLiteral("still talking"));
    // Two of the six requests leave an entry. The last of them is the spoken one, so the four
    // failures are already logged when the wait ends.
    ASSERT_TRUE(FAudio.Log->WaitFor(2));
    EXPECT_EQ(FAudio.Log->Entries(), (QStringList{"play:" + good, "speak:still talking"}));
    EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("File not found : ") + missing), 1);
    EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("Error playing - ") + broken +
                                               QStringLiteral(" : the device refused the sound")),
              1);
    EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("Error saying - unspeakable : the engine failed")), 1);
    // The bare prefix matches both messages of this kind: the one for Missing.wav, counted above,
    // and the one for the empty path.
    EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("File not found : ")), 2);
}

TEST_F(SoundQueueTest, AMissingFileIsLoggedOnceUntilItIsFoundAgain)
{
    // An alert raised on every data update asks for its missing sound every time.
    const QString missing = FFolder + QStringLiteral("/Queensland.wav");
    const QString other = FFolder + QStringLiteral("/Victoria.wav");
    // An empty voice list is enough here, since the test only plays files.
    auto queue = FAudio.MakeQueue({});
    // Two missing files take turns, so remembering just the last missing path would log each of
    // them three times instead of once.
    for (int i = 0; i < 3; ++i) {
        queue->Enqueue(TAudioRecType::arPlayAudioFile, missing);
        queue->Enqueue(TAudioRecType::arPlayAudioFile, other);
    }
    // The marker exists and is queued behind the six failing requests. Its entry is the signal
    // that they have been handled, as they leave no entry themselves.
    const QString marker = MakeFile(QStringLiteral("Marker.wav"));
    queue->Enqueue(TAudioRecType::arPlayAudioFile, marker);
    ASSERT_TRUE(FAudio.Log->WaitFor(1));
    EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("File not found : ") + missing), 1);
    EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("File not found : ") + other), 1);

    // Found, then lost again: the loss is logged again, once.
    MakeFile(QStringLiteral("Queensland.wav"));
    queue->Enqueue(TAudioRecType::arPlayAudioFile, missing);
    ASSERT_TRUE(FAudio.Log->WaitFor(2));
    // Removed only after the wait for the second entry; earlier, the audio thread might not have
    // looked for the file yet.
    ASSERT_TRUE(QFile::remove(missing));
    queue->Enqueue(TAudioRecType::arPlayAudioFile, missing);
    queue->Enqueue(TAudioRecType::arPlayAudioFile, missing);
    queue->Enqueue(TAudioRecType::arPlayAudioFile, marker);
    ASSERT_TRUE(FAudio.Log->WaitFor(3));
    EXPECT_EQ(FAudio.Log->Entries(), (QStringList{"play:" + marker, "play:" + missing, "play:" + marker}));
    // One message from the first round and one from the second, although the path was missing in
    // five requests in all.
    EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("File not found : ") + missing), 2);
}

TEST_F(SoundQueueTest, WithoutVoicesSpeechIsIgnoredAndFilesStillPlay)
{
    const QString file = MakeFile(QStringLiteral("Tasmania.wav"));
    struct TCase
    {
        bool NoEngine;
        const char* Reason;
    };
    // An engine without voices and a missing engine must behave alike and differ only in the
    // reason given in the warning.
    for (const TCase& c : {TCase{false, "No TTS voices installed"}, TCase{true, "Error Initializing Voice"}}) {
        SCOPED_TRACE(c.Reason);
        // Each case has its own fake audio, so its log starts empty; FLog is shared by both cases,
        // which is why the warning is counted by its reason.
        TFakeAudio audio;
        auto queue = audio.MakeQueue({}, c.NoEngine);
        queue->Enqueue(TAudioRecType::arSpeak, QStringLiteral("nobody hears this"));
        queue->Enqueue(TAudioRecType::arSetVoice, QStringLiteral("Voice"));
        queue->Enqueue(TAudioRecType::arPlayAudioFile, file);
        ASSERT_TRUE(audio.Log->WaitFor(1));
        // Waits up to a second for the initialisation, because the answers of the next two calls
        // depend on its result.
        ASSERT_TRUE(queue->WaitInitialised(1000));
        EXPECT_FALSE(queue->TextToSpeechSupported());
        EXPECT_TRUE(queue->Voices().isEmpty());
        // Destroying the queue first ends its work, so the comparison below sees the final log and
        // a late spoken entry could not be missed.
        queue.reset();
        EXPECT_EQ(audio.Log->Entries(), QStringList{"play:" + file});
        // Two requests needed speech, the sentence and the voice change, yet the warning appears
        // once for the queue.
        EXPECT_EQ(FLog.Count(TLogLevel::Warn,
                             QStringLiteral("Could not initialized Text to Speech : ") + QString::fromLatin1(c.Reason)),
                  1);
        EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("Text to Speech")), 0);
    }
}

TEST_F(SoundQueueTest, AVoiceNameHeldBySeveralVoicesSelectsTheLast)
{
    auto queue = FAudio.MakeQueue({QStringLiteral("English (Australia) Female"), QStringLiteral("English (UK)"),
                                   QStringLiteral("English (Australia) Male"), QStringLiteral("French")});
    // The name is found inside voices 0 and 2. Both are selected in turn, which gives "voice:0"
    // and "voice:2", and the later one stays in force.
    queue->Enqueue(TAudioRecType::arSetVoice, QStringLiteral("Australia"));
    // Case matters, and an empty name changes nothing.
    queue->Enqueue(TAudioRecType::arSetVoice, QStringLiteral("australia"));
    queue->Enqueue(TAudioRecType::arSetVoice, QString());
    queue->Enqueue(TAudioRecType::arSetVoice, QStringLiteral("French"));
    queue->Enqueue(TAudioRecType::arSpeak, QStringLiteral("Bonjour"));
    ASSERT_TRUE(FAudio.Log->WaitFor(4));
    // Four entries from five requests: two for "Australia", one for "French" at index 3 and the
    // sentence. "australia" and the empty name leave none.
    EXPECT_EQ(FAudio.Log->Entries(), (QStringList{"voice:0", "voice:2", "voice:3", "speak:Bonjour"}));
}

TEST_F(SoundQueueTest, DestroyingDuringALongSentenceStopsItAndDropsThePending)
{
    const QString file = MakeFile(QStringLiteral("Victoria.wav"));
    auto queue = FAudio.MakeQueue({QStringLiteral("Voice A")});
    queue->Enqueue(TAudioRecType::arSpeak, TFakeSpeechEngine::LongSentence);
    // The entry is written when the sentence begins. Without this wait the queue could be
    // destroyed before the engine had started, and nothing would be interrupted.
    ASSERT_TRUE(FAudio.Log->WaitFor(1));
    // The audio thread is inside the sentence: everything from here waits behind it.
    queue->Enqueue(TAudioRecType::arPlayAudioFile, file);
    QElapsedTimer timer;
    timer.start();
    queue.reset();
    // The sentence lasts a minute unless it is stopped.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(FAudio.SentenceWait->Stopped());
    // The file queued behind the sentence has no entry, so destruction dropped it rather than
    // playing it first.
    EXPECT_EQ(FAudio.Log->Entries(), QStringList{"speak:" + TFakeSpeechEngine::LongSentence});
}

TEST_F(SoundQueueTest, AtMostTenThousandRequestsWait)
{
    auto queue = FAudio.MakeQueue({QStringLiteral("Voice A")});
    queue->Enqueue(TAudioRecType::arSpeak, TFakeSpeechEngine::LongSentence);
    // Once the sentence is being spoken it no longer counts as waiting, so the loop can fill the
    // queue exactly to its limit. Without the wait the limit could be reached one request early,
    // inside the loop and outside the try block.
    ASSERT_TRUE(FAudio.Log->WaitFor(1));
    for (int i = 0; i < TSoundQueue::MaxPendingRequests; ++i)
        queue->Enqueue(TAudioRecType::arSpeak, QStringLiteral("more"));
    try {
        queue->Enqueue(TAudioRecType::arSpeak, QStringLiteral("one too many"));
        ADD_FAILURE() << "the request past the limit was taken";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The sound queue is full: 10000 requests are pending.");
    }
}

} // namespace

namespace {

// 50 ms of 8 kHz 8-bit mono silence.
QByteArray SilentWav()
{
    // 400 samples at 8000 a second last 0.05 seconds.
    const quint32 samples = 400;
    QByteArray wav;
    // WAV numbers are little-endian, so the lowest byte is appended first, whatever the byte order
    // of the machine.
    const auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff)); };
    const auto u16 = [&](quint16 v) { wav.append(char(v & 0xff)); wav.append(char(v >> 8)); };
    wav.append("RIFF");
    // The size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data header and the samples, 436 in all.
    u32(36 + samples);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    wav.append("data");
    u32(samples);
    // Samples of 8 bits are unsigned, so silence is the middle value 0x80 and not zero.
    wav.append(QByteArray(samples, char(0x80)));
    return wav;
}

TEST_F(SoundQueueTest, TheRealPlayerAndEngineDegradeQuietlyWithoutDevices)
{
    const QString wav = FFolder + QStringLiteral("/Silence.wav");
    {
        // The inner block closes the file, so its content is on disk before the queue opens it.
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SilentWav());
    }
    const QString missing = FFolder + QStringLiteral("/After.wav");
    TSoundQueue queue(false);
    queue.Enqueue(TAudioRecType::arPlayAudioFile, wav);
    queue.Enqueue(TAudioRecType::arSpeak, QStringLiteral("nobody hears this"));
    queue.Enqueue(TAudioRecType::arPlayAudioFile, missing);
    // The request after the sound was taken: the sound ended or failed by itself.
    EXPECT_TRUE(qv::test::ProcessEventsUntil(
        [&] { return FLog.Count(TLogLevel::Error, QStringLiteral("File not found : ") + missing) == 1; }));
    // A machine with voices is allowed too; the warning is required only where speech is not
    // supported.
    if (!queue.TextToSpeechSupported()) {
        EXPECT_EQ(FLog.Count(TLogLevel::Warn, QStringLiteral("Could not initialized Text to Speech : ")), 1);
    }
}

} // namespace
