// The alert sounds made at build time beside the program: every file the alert tables
// name is there, is a playable PCM wave and sounds unlike the others, and an alert
// played from sound files finds them.
#include "AlertTestSupport.h"
#include "LogCapture.h"
#include "QuorvaneNotify.h"
#include "TestSupport.h"

#include "DateTimeCore.h"
#include "ZuDateUtils.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QtEndian>

#include <optional>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::shelltest;

namespace {

// Where the build put the program, and its sounds beside it.
const QString ProgramDir = QStringLiteral(QV_PROGRAM_DIR) + u'/';

struct TWave
{
    quint16 Format = 0;
    quint16 Channels = 0;
    quint32 Rate = 0;
    quint16 Bits = 0;
    QByteArray Data;
};

// The canonical 44-byte header and the samples, or nothing for anything else.
std::optional<TWave> ReadWave(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt " || bytes.mid(36, 4) != "data")
        return std::nullopt;
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    if (u32(4) != static_cast<quint32>(bytes.size() - 8) || u32(40) != static_cast<quint32>(bytes.size() - 44))
        return std::nullopt;
    return TWave{u16(20), u16(22), u32(24), u16(34), bytes.mid(44)};
}

TEST(AlertSoundsTest, EveryNamedSoundIsBesideTheProgramAsADistinctShortWave)
{
    const QStringList names = TQuorvaneNotify::SoundFileNames();
    // Some names of both tables, as a check that both were read.
    for (const char* name : {"SpotPriceAlarm.wav", "PriceAlarm.wav", "NewGSHSummaryAvailable.wav", "Queensland.wav",
                             "GSHSEQ.wav"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    QHash<QByteArray, QString> seen;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto wave = ReadWave(ProgramDir + name);
        ASSERT_TRUE(wave.has_value()) << "missing or not a wave: " << (ProgramDir + name).toStdString();
        EXPECT_EQ(wave->Format, 1); // PCM
        EXPECT_EQ(wave->Channels, 1);
        EXPECT_EQ(wave->Bits, 16);
        // Short: an alert's sound must not hold up the next one.
        const double seconds = wave->Data.size() / 2.0 / wave->Rate;
        EXPECT_GT(seconds, 0.1);
        EXPECT_LT(seconds, 1.0);
        EXPECT_FALSE(seen.contains(wave->Data)) << "sounds like " << seen.value(wave->Data).toStdString();
        seen.insert(wave->Data, name);
    }
}

TEST(AlertSoundsTest, ASoundFileAlertFindsItsFiles)
{
    qv::test::TLogCapture log;
    const QString folder = qv::test::TestHome() + QStringLiteral("/alert-sounds");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    auto settings = MakeTestSettings(folder);
    for (const char* key : {"AudioEnabled", "AudioPrice", "AudioVicGasPrice"})
        settings->SetAsBoolean(QString::fromLatin1(key), true);
    settings->SetAsBoolean(QStringLiteral("AudioAlertsOs"), false);
    const TDateTime now = EncodeDateTime(2024, 7, 4, 12, 0, 0, 0);
    ZuDateUtils::SetFixedUTCNow(now - 10.0 / 24);
    TFakeAudio audio;
    {
        TQuorvaneNotify service(settings, nullptr, audio.MakeQueue({}, true), ProgramDir);
        service.AddNotification(TNotifyType::tntSpotPrice, now, QStringLiteral("NSW1"), 300, 1234.5, now);
        service.AddNotification(TNotifyType::tntVicGasPrice, now, QStringLiteral("VIC1"), 10, 12.5, now);
        service.ProcessNotifications();
        ASSERT_TRUE(audio.Log->WaitFor(4));
    }
    ZuDateUtils::SetFixedUTCNow(std::nullopt);
    EXPECT_EQ(audio.Log->Entries(), (QStringList{"play:" + ProgramDir + "NewSouthWales.wav",
                                                 "play:" + ProgramDir + "SpotPriceAlarm.wav",
                                                 "play:" + ProgramDir + "VicGas.wav",
                                                 "play:" + ProgramDir + "PriceAlarm.wav"}));
    EXPECT_EQ(log.Count(TLogLevel::Error, QStringLiteral("File not found")), 0);
}

} // namespace
