/*
 * Checks how announced download files are named, dated, ordered and matched to the table of
 * sources. A header text is parsed into THeaderFile entries keyed by lookup, TDownloadableFile
 * decides whether an announced name is new, and TServerSourceData holds one such object for each
 * known source. The market clock is global and enters the names of the dispatch files, so the test
 * that moves it restores it through a guard.
 */
#include "NEMMCODownloads.h"

#include "DateTimeCore.h"
#include "ZuDateUtils.h"

#include <gtest/gtest.h>

using namespace qv;

namespace dlsources {

// Uses a name without a date, since a dated name would leave the timestamp unread.
THeaderFile At(const char* timestamp) { return THeaderFile("DamLevels.dat", timestamp); }

// Restores the market clock a test moved.
struct TClockGuard
{
    // Runs also when a failed ASSERT leaves the test early, so neither the offset nor the fixed
    // time reaches later tests.
    ~TClockGuard()
    {
        ZuDateUtils::SetTimeOffset(0);
        ZuDateUtils::SetFixedUTCNow(std::nullopt);
    }
};

} // namespace dlsources

using namespace dlsources;

TEST(HeaderFileTest, Timestamps)
{
    struct TCase
    {
        const char* Timestamp;
        int Day, Hour, Minute; // Day 0: not readable
        bool HasDay;
    };
    // With AM or PM the clock has twelve hours: 12:00 AM is hour 0 and 12:30 PM is hour 12. Two
    // digits in that place are a day of the month, so "10:35 31" is 10:35 on the 31st. Text before
    // the time is passed over.
    const TCase cases[] = {
        {"12:00 AM", 1, 0, 0, false},   {"12:30 PM", 1, 12, 30, false}, {"01:15 PM", 1, 13, 15, false},
        {"11:55 pm", 1, 23, 55, false}, {"10:35 31", 31, 10, 35, true}, {"00:05 01", 1, 0, 5, true},
        {" 9:05 AM", 1, 9, 5, false},   {"Mon 10:35 AM", 1, 10, 35, false},
        {"10:35", 0, 0, 0, false},      {"25:00 AM", 0, 0, 0, false},   {"10:35 00", 0, 0, 0, true},
        {"", 0, 0, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Timestamp);
        const THeaderFile h = At(c.Timestamp);
        EXPECT_FALSE(h.FileNameContainsDate());
        // Tells which form the timestamp has, not whether it can be read: "10:35 00" has a day,
        // yet its time is 0.
        EXPECT_EQ(h.TimestampHasDayOfMonth(), c.HasDay);
        if (c.Day == 0)
            EXPECT_EQ(h.TimestampDateTime(), 0);
        else
            EXPECT_DOUBLE_EQ(h.TimestampDateTime(), EncodeDateTime(2000, 3, c.Day, c.Hour, c.Minute, 0, 0));
    }
    // A blank in place of the first hour digit becomes a zero, while text that is no time keeps
    // its blank.
    EXPECT_EQ(At(" 9:05 AM").Timestamp(), "09:05 AM");
    EXPECT_EQ(At(" x").Timestamp(), " x");

    // A dated name leaves the timestamp unread; setting a property evaluates again.
    THeaderFile h("PUBLIC_DISPATCHIS_202401011030_0000000400.zip", "10:30 AM");
    EXPECT_TRUE(h.FileNameContainsDate());
    EXPECT_EQ(h.TimestampDateTime(), 0);
    h.SetFileName("DamLevels.dat");
    EXPECT_FALSE(h.FileNameContainsDate());
    EXPECT_DOUBLE_EQ(h.TimestampDateTime(), EncodeDateTime(2000, 3, 1, 10, 30, 0, 0));
    // In turn: a year that is refused, month 13, day 32, and a date with no underscore before it.
    for (const char* name : {"X_18991231.zip", "X_20241301.zip", "X_20240132.zip", "X20240101.zip"})
        EXPECT_FALSE(THeaderFile(name, "").FileNameContainsDate()) << name;
}

TEST(HeaderFileTest, Order)
{
    struct TCase
    {
        THeaderFile Earlier, Later;
        const char* Name;
    };
    // In the first case the timestamps run against the names, so only the names can give the
    // expected order. At midnight, 11:55 PM comes before 12:05 AM although its hour is larger, and
    // late days such as the 28th or 31st come before the 1st of the next month.
    const TCase cases[] = {
        {THeaderFile("PUBLIC_DISPATCHIS_202401011030_0000000400.zip", "10:35 AM"),
         THeaderFile("PUBLIC_DISPATCHIS_202401011035_0000000401.zip", "10:30 AM"), "dated names compare as texts"},
        {At("11:55 PM"), At("12:05 AM"), "midnight"},
        {At("10:35 31"), At("00:05 01"), "a new month"},
        {At("10:35 28"), At("00:05 01"), "after the 28th"},
        {At("10:35 AM"), At("10:40 AM"), "plain"},
        {At("12:05 AM"), At("01:00 AM"), "hour 0 before hour 1"},
        {At("unreadable"), At("10:40 AM"), "an unreadable timestamp is the earliest"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Compared both ways round, so an order that holds in one direction only would fail, and
        // the operators have to agree with Compare.
        EXPECT_EQ(THeaderFile::Compare(c.Earlier, c.Later), -1);
        EXPECT_EQ(THeaderFile::Compare(c.Later, c.Earlier), 1);
        EXPECT_TRUE(c.Earlier < c.Later);
        EXPECT_TRUE(c.Later > c.Earlier);
        EXPECT_TRUE(c.Earlier != c.Later);
        EXPECT_EQ(THeaderFile::Compare(c.Later, c.Later), 0);
    }
    // Without dates in the names the timestamp alone decides, so different files can be equal.
    EXPECT_TRUE(At("10:35 AM") == THeaderFile("Other.dat", "10:35 AM"));
}

TEST(HeaderFilesTest, ParseFromHeader)
{
    THeaderFiles files;
    // Parsing replaces the whole content; this entry has to be gone afterwards.
    files["Stale"] = At("10:00 AM");
    // A line needs time, AM/PM or day, file name and lookup, parted by three blanks; shorter lines
    // are skipped. All three kinds of line end occur. The two Network names contain a slash and
    // are refused, so that lookup gets no entry.
    const QString header = "11:55 PM PUBLIC_DISPATCHIS_202401011030_0000000400.zip DispatchIS_Reports\r\n"
                           "no-blanks\n"
                           "two blanks only\r"
                           "10:35 31 DamLevels.dat DamLevels\n"
                           "10:40 31 DamLevels2.dat DamLevels\n"
                           "10:35 AM INT235_V4_SCHED_SYSTEM_TOTAL_1_20240101.CSV VicGas_ScheduledSystemTotal\n"
                           "10:35 AM ../evil.zip Network\n"
                           "10:35 AM a/b.zip Network\n";
    EXPECT_TRUE(files.ParseFromHeader(header));
    // Four lines are usable, but two share the lookup DamLevels, where the 10:40 file replaces the
    // 10:35 one.
    EXPECT_EQ(files.size(), 3u);
    EXPECT_FALSE(files.contains("Stale"));
    EXPECT_FALSE(files.contains("Network"));
    EXPECT_EQ(files.at("DispatchIS_Reports").FileName(), "PUBLIC_DISPATCHIS_202401011030_0000000400.zip");
    EXPECT_EQ(files.at("DispatchIS_Reports").Timestamp(), "11:55 PM");
    EXPECT_EQ(files.at("DamLevels").FileName(), "DamLevels2.dat");
    EXPECT_EQ(files.at("DamLevels").Timestamp(), "10:40 31");
    EXPECT_EQ(files.at("VicGas_ScheduledSystemTotal").FileName(), "INT235TD_V4_SCHED_SYSTEM_TOTAL_1_20240101.zip");

    // With no usable line the result is false, and the entries of the earlier parse are dropped
    // all the same.
    EXPECT_FALSE(files.ParseFromHeader("one two\nthree\n\n"));
    EXPECT_TRUE(files.empty());
}

TEST(HeaderFilesTest, DispatchNamesFollowTheMarketClockUnderATestOffset)
{
    TClockGuard guard;
    // 00:07:30 UTC is 10:07:30 market time; an offset of one hour makes it 09:07:30.
    ZuDateUtils::SetFixedUTCNow(EncodeDateTime(2024, 1, 1, 0, 7, 30, 0));
    // The offset is a fraction of a day, here one hour, and is taken off the market time.
    ZuDateUtils::SetTimeOffset(1.0 / 24);
    THeaderFiles files;
    ASSERT_TRUE(files.ParseFromHeader("10:35 AM PUBLIC_DISPATCHIS_202301011035_1.zip DispatchIS_Reports\n"
                                      "10:35 AM PUBLIC_DISPATCHSCADA_202301011035_1.zip Dispatch_SCADA\n"
                                      "10:35 AM PUBLIC_P5MIN_202301011035_1.zip P5_Reports\n"));
    // 09:07:30 lies in the five-minute interval that ends at 09:10, so the name ends in 0910. The
    // announced date of 2023 and the number after it are replaced; the P5MIN name below stays as
    // announced.
    EXPECT_EQ(files.at("DispatchIS_Reports").FileName(), "PUBLIC_DISPATCHIS_202401010910.zip");
    EXPECT_EQ(files.at("Dispatch_SCADA").FileName(), "PUBLIC_DISPATCHSCADA_202401010910.zip");
    EXPECT_EQ(files.at("P5_Reports").FileName(), "PUBLIC_P5MIN_202301011035_1.zip");

    // On an interval's boundary the name is the end of the interval that begins there.
    ZuDateUtils::SetFixedUTCNow(EncodeDateTime(2024, 1, 1, 14, 0, 0, 0));
    // 14:00 UTC is midnight in market time, and the offset makes it 23:00 on 1 January, hence
    // 2305. The announced name x.zip plays no part in the result.
    ASSERT_TRUE(files.ParseFromHeader("10:35 AM x.zip DispatchIS_Reports\n"));
    EXPECT_EQ(files.at("DispatchIS_Reports").FileName(), "PUBLIC_DISPATCHIS_202401012305.zip");
}

TEST(HeaderFilesTest, VicGasQtyFileName)
{
    // TD goes in after INT235 and the extension becomes zip, whatever the case of the letters. A
    // name already in that form, or of another kind, comes back unchanged, so converting twice
    // does no harm.
    EXPECT_EQ(VicGasQtyFileName("INT235_V4_SCHED_SYSTEM_TOTAL_1_20240105.csv"), "INT235TD_V4_SCHED_SYSTEM_TOTAL_1_20240105.zip");
    EXPECT_EQ(VicGasQtyFileName("int235_v4_sched_system_total_1_20240105.CSV"), "int235TD_v4_sched_system_total_1_20240105.zip");
    EXPECT_EQ(VicGasQtyFileName("INT235TD_V4_SCHED_SYSTEM_TOTAL_1_20240105.zip"), "INT235TD_V4_SCHED_SYSTEM_TOTAL_1_20240105.zip");
    EXPECT_EQ(VicGasQtyFileName("PUBLIC_DISPATCHIS_1.zip"), "PUBLIC_DISPATCHIS_1.zip");
}

TEST(DownloadableFileTest, CheckNewMatchingFile)
{
    struct TCase
    {
        const char* Known;
        const char* Name;
        const char* Lookup;
        bool Accepted;
    };
    // With an empty lookup the name must have the file's prefix, in upper or lower case, and be
    // greater than the known name. The lookup itself is compared with case: "dispatchis_reports"
    // does not match, and OTHER_1.zip then fails for want of the prefix.
    const TCase cases[] = {
        {"PUBLIC_DISPATCHIS_202401011030_1.zip", "PUBLIC_DISPATCHIS_202401011035_1.zip", "", true},
        {"PUBLIC_DISPATCHIS_202401011030_1.zip", "public_dispatchis_202401011035_1.zip", "", true},
        {"PUBLIC_DISPATCHIS_202401011035_1.zip", "PUBLIC_DISPATCHIS_202401011030_1.zip", "", false},
        {"PUBLIC_DISPATCHIS_202401011035_1.zip", "PUBLIC_DISPATCHIS_202401011035_1.zip", "", false},
        // Announced under its own lookup: any other name, smaller ones too.
        {"PUBLIC_DISPATCHIS_202401011035_1.zip", "PUBLIC_DISPATCHIS_202401011030_1.zip", "DispatchIS_Reports", true},
        {"PUBLIC_DISPATCHIS_202401011035_1.zip", "PUBLIC_DISPATCHIS_202401011035_1.zip", "DispatchIS_Reports", false},
        {"", "OTHER_1.zip", "dispatchis_reports", false},
        {"", "OTHER_1.zip", "DispatchIS_Reports", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " / " + c.Lookup);
        TDownloadableFile file("DispatchIS_Reports", "", "PUBLIC_DISPATCHIS_", "", "", TDownloaderType::dtElec);
        // Sets the known name without marking the file as new; the refused cases below still
        // expect NewFile to be false.
        file.SetHeaderFile(THeaderFile(c.Known, "10:35 AM"));
        EXPECT_EQ(file.CheckNewMatchingFile(c.Name, c.Lookup, THost::hAppServer2), c.Accepted);
        EXPECT_EQ(file.NewFile(), c.Accepted);
        // A refusal must leave the object as it was, with its starting host and known name.
        // Acceptance changes the name, host and flag together, while the timestamp stays that of
        // the old entry.
        EXPECT_EQ(file.Host(), c.Accepted ? THost::hAppServer2 : THost::hRandomAppServer);
        EXPECT_EQ(file.HeaderFile().FileName(), c.Accepted ? c.Name : c.Known);
        EXPECT_EQ(file.HeaderFile().Timestamp(), "10:35 AM");
    }
}

TEST(ServerSourceDataTest, TheTable)
{
    TServerSourceData data;
    // An ASSERT, because the indexes below would be out of range in a shorter table.
    ASSERT_EQ(data.GeneralFiles.Count(), 36);
    const TDownloadableFile& first = data.GeneralFiles[0];
    EXPECT_EQ(first.Lookup, "P5_Reports");
    EXPECT_EQ(first.FolderName, "/REPORTS/CURRENT/P5_Reports/");
    EXPECT_EQ(first.FileNameStarts, "PUBLIC_P5MIN_");
    // The excluded prefix begins with the wanted one, so the wanted prefix alone would also match
    // these files.
    EXPECT_EQ(first.ExcludeFileNameStarts, "PUBLIC_P5MIN_FCAS_REQUIREMENT_");
    EXPECT_EQ(data.GeneralFiles[5].WebServerSubFolder, "Network");
    EXPECT_EQ(data.GeneralFiles[5].DownloaderType, TDownloaderType::dtNetwork);
    EXPECT_EQ(data.GeneralFiles[35].Lookup, "Forward_Prices_Update");
    EXPECT_EQ(data.GeneralFiles[35].DownloaderType, TDownloaderType::dtForwardPricesNotification);
    for (const auto& f : data.GeneralFiles) {
        // Getting the same object back shows that no two entries share a lookup; a duplicate would
        // return the other entry for one of them.
        EXPECT_EQ(data.GeneralFiles.FindByLookup(f->Lookup), f.get());
        EXPECT_FALSE(f->NewFile());
        EXPECT_EQ(f->Host(), THost::hRandomAppServer);
        EXPECT_TRUE(f->HeaderFile().FileName().isEmpty());
    }
    // The search is exact in case and gives null when nothing matches.
    EXPECT_EQ(data.GeneralFiles.FindByLookup("p5_reports"), nullptr);
    EXPECT_EQ(data.VICGasQty().Lookup, "VicGas_ScheduledSystemTotal");
    // Carries the TD that parsing puts into the announced gas name; the name as announced would
    // not match this prefix.
    EXPECT_EQ(data.VICGasQty().FileNameStarts, "INT235TD_V4_SCHED_SYSTEM_TOTAL_1_");
    EXPECT_EQ(data.DispatchISFile().Lookup, "DispatchIS_Reports");
    EXPECT_EQ(data.DispatchScadaFile().FileNameStarts, "PUBLIC_DISPATCHSCADA_");
    EXPECT_EQ(data.MarketNoticeFile().DownloaderType, TDownloaderType::dtMarketNotice);

    // Zero until set, and kept per downloader type: setting the weather time leaves the gas
    // notification at 0.
    EXPECT_EQ(data.GetLastReceived(TDownloaderType::dtWeather), 0);
    data.SetLastReceived(TDownloaderType::dtWeather, 45000.5);
    EXPECT_EQ(data.GetLastReceived(TDownloaderType::dtWeather), 45000.5);
    EXPECT_EQ(data.GetLastReceived(TDownloaderType::dtGasNotification), 0);
    data.SetTimeLastZuDispatchIS(0.25);
    EXPECT_EQ(data.TimeLastZuDispatchIS(), 0.25);
}

TEST(ServerSourceDataTest, HostBroadcastData)
{
    const IBroadcastDataPtr data = THostBroadcastData::Create("Gas_Update", THost::hAppServer2);
    EXPECT_EQ(data->GetSource(), "Gas_Update");
    // The message carries its source and host but no data, so a receiver has to test for data
    // before using it.
    EXPECT_FALSE(data->GetData().has_value());
    const auto host = std::dynamic_pointer_cast<IHostBroadcastData>(data);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->GetHost(), THost::hAppServer2);
    // A plain broadcast gives null in this cast, which is how a receiver can tell whether a host
    // came with the message.
    EXPECT_FALSE(std::dynamic_pointer_cast<IHostBroadcastData>(TBroadcastData::Create("x")));
}
