#pragma once
// Shared by the CSV fuzz targets: rows through the writer and the parser in memory.

#include "FloatModel.h"
#include "FuzzCheck.h"
#include "ZuCSVFileParser.h"
#include "ZuCSVFileWriter.h"
#include "ZuDateUtils.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

namespace qv::fuzz {

using TRows = QList<QStringList>;


inline QByteArray Compress(const TRows& rows, const QList<int>& periodicity)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TCSVFileWriter writer(buffer, true);
    writer.SetCompressed(true);
    writer.SetCompressionPeriodicity(periodicity);
    for (const QStringList& row : rows)
        writer.WriteRow(row);
    writer.Close();
    return bytes;
}

// The row's typed reads agree: every cell read at once by TryAsFloats, and every cell
// of a timestamp's length by TryAsDateTimes, gives bit for bit what the single-cell
// getters give (other cells take the same general reader either way, and it is slow);
// a number is what from_chars makes of the cell (blanks around it and a "+" dropped).
inline void CheckTypedReads(const TCSVFileParserAbs& p)
{
    std::vector<int> all(static_cast<std::size_t>(p.ColumnCount())), stamps;
    std::iota(all.begin(), all.end(), 0);
    for (const int i : all)
        if (p.AsUtf8(i).size() == 19)
            stamps.push_back(i);
    std::vector<double> numbers(all.size()), times(stamps.size());
    const double missing = -12345.5;
    const int numbersRead = p.TryAsFloats(all, numbers.data(), missing);
    const int timesRead = p.TryAsDateTimes(stamps, times.data(), missing);
    int readNumbers = 0, readTimes = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        double one = missing;
        const bool isNumber = p.TryAsFloat(all[i], one);
        readNumbers += isNumber;
        Check(std::memcmp(&numbers[i], isNumber ? &one : &missing, sizeof one) == 0, "row and cell numbers agree");
        double model = 0;
        const bool modelNumber = test::FromCharsModel(p.AsUtf8(all[i]), model);
        Check(isNumber == modelNumber, "a number where from_chars reads one");
        Check(!isNumber || std::memcmp(&one, &model, sizeof one) == 0, "the number from_chars reads");
    }
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        TDateTime time = missing;
        const bool isTime = p.TryAsDateTime(stamps[i], time);
        readTimes += isTime;
        Check(std::memcmp(&times[i], isTime ? &time : &missing, sizeof time) == 0, "row and cell times agree");
        // The parser remembers the stamps of earlier rows: what it gives for one of the
        // exact form must be what the form's own reader makes of these bytes.
        TDateTime exact = 0;
        if (ZuDateUtils::TryReadMarketTimestamp19(p.AsUtf8(stamps[i]).data(), exact))
            Check(isTime && std::memcmp(&time, &exact, sizeof time) == 0, "the exact form's time");
    }
    Check(numbersRead == readNumbers && timesRead == readTimes, "row reads counted");
}

// Every row of a headerless file; stops (returning false) past MaxCells cells.
inline bool ReadRows(const QByteArray& bytes, bool compressed, TRows& rows, qsizetype maxCells)
{
    qsizetype cells = 0;
    TCSVFileParserSingle parser;
    parser.SetHasHeaderRow(false);
    parser.SetCompressed(compressed);
    parser.SetHandler(
        [&](TCSVFileParserAbs& p, bool& Continue) {
            cells += p.ColumnCount() + 1;
            Continue = cells <= maxCells;
            return true;
        },
        [&](TCSVFileParserAbs& p) {
            QStringList row;
            for (int i = 0; i < p.ColumnCount(); ++i)
                row.append(p.AsString(i));
            rows.append(row);
            CheckTypedReads(p);
        });
    parser.ParseData(bytes);
    return cells <= maxCells;
}

} // namespace qv::fuzz
