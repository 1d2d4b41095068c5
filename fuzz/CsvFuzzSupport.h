#pragma once
// Shared by the CSV fuzz targets: rows through the writer and the parser in memory.

#include "FuzzCheck.h"
#include "ZuCSVFileParser.h"
#include "ZuCSVFileWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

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
        });
    parser.ParseData(bytes);
    return cells <= maxCells;
}

} // namespace qv::fuzz
