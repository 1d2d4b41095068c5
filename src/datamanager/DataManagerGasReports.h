#pragma once
// The gas market reports as the data manager reads them: the Victorian schedule
// reports (INT108, INT126, INT037B, INT235TD), the short-term trading market reports
// (INT651 to INT657) and the gas supply hub summaries, each into the snapshot's gas
// markets. The data manager's loaders wrap these with their log lines and broadcasts;
// the benchmarks and fuzz targets call them directly.
//
// Dates are read in the reports' own fixed forms and numbers with "." as decimal
// separator, whatever the user's locale.

#include "DataManager.h"
#include "Logger.h"

#include <QString>
#include <QStringView>

#include <map>

namespace qv {

class TCurrentPeriod;

namespace GasReports {

using T108Map = std::map<QString, T108Data>;
using T126Map = std::map<QString, double>;

// "d MMM yyyy" with an English month abbreviation ("30 Jun 2019"), "dd/MM/yyyy" or
// "yyyy/MM/dd", each optionally followed by " hh:mm:ss". Spaces around are ignored.
bool TryReadReportDate(QStringView text, TDateTime& value);
// Raises EConvertError naming the file, the column and the text when none fits.
TDateTime ReadReportDate(const QString& text, const QString& fileName, const QString& column);

// Schedule-run log: group and schedule type -> transmission ID and demand version; a
// key already held keeps its first value.
void LoadInt108(const QString& FileName, T108Map& F108);
// Demand forecast: emptied, then version -> forecast demand (first row of a version).
void LoadInt126(const QString& FileName, T126Map& F126);
// Indicative prices into the "VIC1" schedules; a sensitivity row before any schedule
// raises "<file> appears to be an invalid 037 file.". Log takes the WARN lines.
void LoadInt037(const QString& FileName, TCurrentPeriod& Current, const T108Map& F108, const T126Map& F126,
                const ILoggerPtr& Log);
// System totals into the "VIC1" schedules INT037B created; the file is read once.
void LoadInt235(const QString& FileName, TCurrentPeriod& Current);

// The short-term trading market reports. Now is the market clock: the provisional
// reports (654, 655) skip gas days whose midnight has passed.
void LoadSttm651(const QString& FileName, TCurrentPeriod& Current);
void LoadSttm652(const QString& FileName, TCurrentPeriod& Current);
void LoadSttm654(const QString& FileName, TCurrentPeriod& Current, TDateTime Now);
void LoadSttm655(const QString& FileName, TCurrentPeriod& Current, TDateTime Now);
void LoadSttm657(const QString& FileName, TCurrentPeriod& Current);

// The gas supply hub summaries (multi-section report files). Both raise; rows read
// before an error stay.
void LoadGshHistorical(const QString& FileName, TCurrentPeriod& Current);
// Empties every market's trade lists first.
void LoadGshDaily(const QString& FileName, TCurrentPeriod& Current);

} // namespace GasReports
} // namespace qv
