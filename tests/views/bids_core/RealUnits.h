/*
 * Fills a market with units from a zipped CSV report, so that tests can use real dispatch types,
 * schedule types and regions. The parser calls one handler for the rows of the unit section, and
 * the handler filters them and adds the units.
 */
#pragma once
// Registers the market's units from the real unit summary
// (PUBLIC_DVD_DUDETAILSUMMARY_202010010000.zip in the real samples): for each DUID the
// row in force on the file's date, 1 October 2020. Gives how many were registered; 0
// when the samples are absent.

#include "TestSupport.h"
#include "ZuCSVFileParser.h"
#include "ZuDateUtils.h"
#include "ZuNemMarket.h"
#include "ZuZipEntry.h"

#include <QFileInfo>

namespace qv::test {

inline int RegisterRealUnits(IMarketData& Market)
{
    const QString dir = RealSamplesDir();
    const QString zip = dir + QStringLiteral("/PUBLIC_DVD_DUDETAILSUMMARY_202010010000.zip");
    // Without a samples folder the path would start at the root, so the empty folder is tested
    // first.
    if (dir.isEmpty() || !QFileInfo::exists(zip))
        return 0;
    const TDateTime onDate = EncodeDate(2020, 10, 1);
    int registered = 0;
    TCSVFileParserMulti parser;
    parser.AddHandler("PARTICIPANT_REGISTRATION", "DUDETAILSUMMARY", [&](TCSVFileParserAbs& p) {
        const TDateTime start = ZuDateUtils::ParseMarketTimestamp(p.AsUtf8("START_DATE"), true);
        const TDateTime end = ZuDateUtils::ParseMarketTimestamp(p.AsUtf8("END_DATE"), true);
        const QString duid = p.AsString("DUID");
        // The start counts and the end does not, so of two rows that meet on 1 October 2020 the
        // later one is taken. A DUID already in the market is left as it is, which makes the first
        // row in force win.
        if (onDate < start || onDate >= end || Market.GetUnit(duid))
            return;
        const TMarketUnitPtr unit = Market.AddUnit(duid);
        const QString type = p.AsString("DISPATCHTYPE");
        // Any other text, a blank one included, makes a generator.
        unit->SetDispatchableUnitType(type == "LOAD"            ? TDispatchableUnitType::Load
                                      : type == "BIDIRECTIONAL" ? TDispatchableUnitType::Bidirectional
                                                                : TDispatchableUnitType::Generator);
        const QString schedule = p.AsString("SCHEDULE_TYPE");
        // Any other text counts as non-scheduled.
        unit->SetScheduleType(schedule == "SCHEDULED"        ? TScheduleType::Scheduled
                              : schedule == "SEMI-SCHEDULED" ? TScheduleType::SemiScheduled
                                                             : TScheduleType::NonScheduled);
        unit->SetDispatchableUnitSubtype(TDispatchableUnitSubtype::Standard);
        unit->SetRegionName(p.AsString("REGIONID"));
        ++registered;
    });
    TZipEntryDevice entry(zip);
    parser.Parse(entry, entry.SourceName());
    return registered;
}

} // namespace qv::test
