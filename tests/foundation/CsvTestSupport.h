#pragma once
// Helpers of the CSV tests: rows through the writer into memory and back through the
// parser, and the folder of the CSV fixtures.

#include "DateTestSupport.h"
#include "TestSupport.h"
#include "ZuCSVFileParser.h"
#include "ZuCSVFileWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <ostream>

// A list of texts shows its items in failure messages (QString's printer is in
// DateTestSupport.h).
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
    *os << ']';
}

namespace qv::test {

using TRows = QList<QStringList>;

inline QString CsvFixturesDir()
{
    return FixturesDir() + QStringLiteral("/csv");
}

// The bytes the writer produces for Rows, row-compressed when Compressed.
inline QByteArray WriteRows(const TRows& Rows, bool Compressed, const QList<int>& Periodicity = {2})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TCSVFileWriter writer(buffer, true);
    writer.SetCompressed(Compressed);
    writer.SetCompressionPeriodicity(Periodicity);
    for (const QStringList& row : Rows)
        writer.WriteRow(row);
    writer.Close();
    return bytes;
}

// The lines of a text, without their CR LF ends.
inline QStringList Lines(const QByteArray& Bytes)
{
    QStringList lines = QString::fromUtf8(Bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Every row of a headerless file, expanded when Compressed.
inline TRows ReadRows(const QByteArray& Bytes, bool Compressed)
{
    TRows rows;
    TCSVFileParserSingle parser;
    parser.SetHasHeaderRow(false);
    parser.SetCompressed(Compressed);
    parser.SetHandler([&rows](TCSVFileParserAbs& p) {
        QStringList row;
        for (int i = 0; i < p.ColumnCount(); ++i)
            row.append(p.AsString(i));
        rows.append(row);
    });
    parser.ParseData(Bytes);
    return rows;
}

inline QByteArray JoinLines(const QStringList& Lines)
{
    QByteArray bytes;
    for (const QString& line : Lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

} // namespace qv::test
