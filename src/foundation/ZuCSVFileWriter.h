#pragma once
// Writes a CSV file row by row: start a row, append typed cells, end it. Lines end with
// CR LF and are UTF-8 without a byte-order mark, as the parser reads them. With
// Compressed set, ended rows go through the row compressor.
//
// Close() finishes the file and raises EInOutError when anything could not be written;
// a writer destroyed without Close() still finishes the file but can only log a failure.

#include "DateTimeCore.h"
#include "Format.h"
#include "ZuCSVCompression.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <span>

class QIODevice;

namespace qv {

class TCSVFileWriter
{
public:
    // Without Append, or when the file does not exist, the file is created empty; with
    // Append, rows are added after its contents. Raises EInOutError when the file
    // cannot be created or opened.
    TCSVFileWriter(const QString& FileName, bool Append, bool Buffered);
    // Writes into an open device that the caller owns (a QBuffer, a socket).
    TCSVFileWriter(QIODevice& Device, bool Buffered);
    virtual ~TCSVFileWriter();

    TCSVFileWriter(const TCSVFileWriter&) = delete;
    TCSVFileWriter& operator=(const TCSVFileWriter&) = delete;

    const QString& FileName() const { return FFileName; }
    bool Compressed() const { return FCompressed; }
    void SetCompressed(bool Value) { FCompressed = Value; }
    const QList<int>& CompressionPeriodicity() const { return FCSVCompressor->CopyPeriodicity(); }
    void SetCompressionPeriodicity(const QList<int>& Value) { FCSVCompressor->SetCopyPeriodicity(Value); }
    // The position in the output; text not yet flushed is not counted.
    std::int64_t FilePosition() const;
    void SetFilePosition(std::int64_t Value);

    void StartRow();
    void WriteString(const QString& Value);
    // Value is Format with Args substituted (%s, %d, %f with widths and precisions).
    void WriteString(QStringView Format, TFormatArgs Args) { WriteString(qv::Format(Format, Args)); }
    void WriteStrings(const QStringList& Values);
    void WriteStrings(std::span<const QString> Values);
    void WriteInteger(std::int64_t Value);
    // Up to 15 significant digits, "." as decimal separator.
    void WriteFloat(double Value) { WriteString(FloatToStr(Value)); }
    void WriteFormattedDate(TDateTime Value) { WriteString(FormatDateTime(FDateFormat, Value, FDateTimeFormat)); }
    void WriteFormattedTime(TDateTime Value) { WriteString(FormatDateTime(FTimeFormat, Value, FDateTimeFormat)); }
    // The date, a blank and the long time; the time is left out at exactly midnight.
    void WriteFormattedDateTime(TDateTime Value)
    {
        QString text = FormatDateTime(FDateFormat, Value, FDateTimeFormat);
        if (TimeOf(Value) != 0)
            text += u' ' + TimeToStr(Value);
        WriteString(text);
    }
    // 2024-01-31T13:05:30.000 followed by "Z" when IsUTC, else by the local time zone's
    // offset at that moment ("+10:00"), or "Z" when that offset is zero.
    void WriteISODateTime(TDateTime Value, bool IsUTC);
    void WriteBoolean(bool Value);

    void SetDateFormat(const QString& Format) { FDateFormat = Format; }
    void SetTimeFormat(const QString& Format) { FTimeFormat = Format; }

    void EndRow(bool Compression = true);
    // A ready-made line (a line break in it becomes a blank).
    void WriteRow(const QString& Row, bool Compression = true);
    void WriteRow(const QStringList& Values, bool Compression = true);

    // Moves the buffered text to the output; raises EInOutError when it fails.
    void Flush();
    void FlushCompression();
    // Ends a half-built row, flushes the compressor and the text and closes the file.
    void Close();

protected:
    virtual void AfterRow();

private:
    void AppendLine(const QString& Line);
    [[noreturn]] void RaiseWriteError() const;

    QByteArray FBuffer;
    QFile FFile;
    QIODevice* FDevice = nullptr;
    QStringList FCurrentRow;
    TFormatSettings FDateTimeFormat;
    QString FDateFormat = QStringLiteral("dd/mm/yyyy");
    QString FTimeFormat = QStringLiteral("hh:mm:ss");
    QString FFileName;
    bool FAppend = false;
    bool FBuffered = false;
    std::unique_ptr<TCSVCompressor> FCSVCompressor;
    bool FCompressed = false;
    bool FClosed = false;
};

} // namespace qv
