#pragma once
// Writes small report files of the market operator's kind ("C" header and end rows,
// an "I" row naming each section's columns, "D" rows of data) from literal tables, so
// a test states only the columns its case needs.
//
//   TMarketFileWriter file("DISPATCHIS");
//   file.Section("DISPATCH", "PRICE", {"SETTLEMENTDATE", "REGIONID", "INTERVENTION", "RRP"},
//                {{"2024/03/05 12:05:00", "NSW1", "0", "87.5"}});
//   const QString path = file.Write(folder, "PUBLIC_DISPATCHIS_202403051205_0000000000000001.CSV");
//
// Cells are written as given (a row may be shorter or longer than its header, to make
// bad input); a cell holding a comma, quote or space is quoted as the operator quotes
// its timestamps.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qv::test {

using TCells = QStringList;
using TRows = QList<QStringList>;

class TMarketFileWriter
{
public:
    explicit TMarketFileWriter(QString report = QStringLiteral("TEST"));

    // One "I" row (schema, section, version, the columns) and a "D" row per row.
    TMarketFileWriter& Section(const QString& schema, const QString& section, const TCells& columns,
                               const TRows& rows, int version = 1);
    // A line exactly as given, without its line end.
    TMarketFileWriter& Line(const QByteArray& line);
    // Leaves out the "C,END OF REPORT" row, as in a file cut off.
    TMarketFileWriter& WithoutEnd();

    QByteArray Bytes() const;
    // Writes Bytes() to folder/fileName (the folder is made) and returns the full path;
    // a failed write is a test failure.
    QString Write(const QString& folder, const QString& fileName) const;

    // The cell as it is written in a row.
    static QByteArray Cell(const QString& text);

private:
    QString FReport;
    QList<QByteArray> FLines;
    int FDataRows = 0;
    bool FEnd = true;
};

// "yyyy/mm/dd hh:nn:ss" of the operator's files for a market date-time.
QString MarketTimeText(double marketTime);

} // namespace qv::test
