#include "MarketFileWriter.h"

#include "DateTimeCore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

namespace qv::test {

TMarketFileWriter::TMarketFileWriter(QString report) : FReport(std::move(report)) {}

QByteArray TMarketFileWriter::Cell(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains(' '))
        return utf8;
    utf8.replace("\"", "\"\"");
    return '"' + utf8 + '"';
}

TMarketFileWriter& TMarketFileWriter::Section(const QString& schema, const QString& section, const TCells& columns,
                                              const TRows& rows, int version)
{
    QByteArray header = "I," + Cell(schema) + ',' + Cell(section) + ',' + QByteArray::number(version);
    for (const QString& column : columns)
        header += ',' + Cell(column);
    FLines.push_back(header);
    for (const QStringList& row : rows) {
        QByteArray line = "D," + Cell(schema) + ',' + Cell(section) + ',' + QByteArray::number(version);
        for (const QString& cell : row)
            line += ',' + Cell(cell);
        FLines.push_back(line);
        ++FDataRows;
    }
    return *this;
}

TMarketFileWriter& TMarketFileWriter::Line(const QByteArray& line)
{
    FLines.push_back(line);
    return *this;
}

TMarketFileWriter& TMarketFileWriter::WithoutEnd()
{
    FEnd = false;
    return *this;
}

QByteArray TMarketFileWriter::Bytes() const
{
    QByteArray out = "C,NEMP.WORLD," + Cell(FReport) + ",AEMO,PUBLIC,2024/03/05,12:00:00,0000000000000001," +
                     Cell(FReport) + ",0000000000000000\n";
    for (const QByteArray& line : FLines)
        out += line + '\n';
    if (FEnd)
        out += "C,\"END OF REPORT\"," + QByteArray::number(FLines.size() + 2) + '\n';
    return out;
}

QString TMarketFileWriter::Write(const QString& folder, const QString& fileName) const
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(fileName);
    const QByteArray bytes = Bytes();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

QString MarketTimeText(double marketTime)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDateTime(marketTime, y, mo, d, h, mi, s, ms);
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return QString::fromLatin1(text);
}

} // namespace qv::test
