/*
 * Cells gather in a pending row, which becomes one line of UTF-8 text in a memory buffer when the
 * row ends; Flush then moves the buffer to the device. With compression on, an ended row goes to
 * the row compressor instead, and its lines come back through this writer. Without buffering, each
 * ended row is followed by a flush. The finishing order in Close matters: pending row, compressor,
 * buffer, then file, since each step can produce text for the next.
 */
#include "ZuCSVFileWriter.h"

#include "Exception.h"
#include "Logger.h"
#include "ZuCSVFileUtils.h"

#include <QDateTime>
#include <QFileDevice>
#include <QTimeZone>

namespace qv {

namespace {

// The process's settings with the writer's date and time forms.
TFormatSettings WriterFormatSettings()
{
    TFormatSettings settings = FormatSettings();
    settings.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    settings.LongTimeFormat = QStringLiteral("hh:mm:ss");
    settings.DateSeparator = u'/';
    settings.TimeSeparator = u':';
    return settings;
}

} // namespace

TCSVFileWriter::TCSVFileWriter(const QString& FileName, bool Append, bool Buffered)
    : FFile(FileName), FDevice(&FFile), FDateTimeFormat(WriterFormatSettings()), FFileName(FileName), FAppend(Append),
      FBuffered(Buffered), FCSVCompressor(std::make_unique<TCSVCompressor>(this))
{
    // Append adds after the existing contents (ReadWrite keeps them; WriteOnly would
    // truncate).
    const bool keep = FAppend && FFile.exists();
    const QIODevice::OpenMode mode = keep ? QIODevice::ReadWrite : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!FFile.open(mode))
        throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, FFile.errorString()));
    // The file opens at position 0, so without this seek the first row would overwrite the
    // existing contents.
    if (keep && !FFile.seek(FFile.size()))
        throw EInOutError(QStringLiteral("Cannot append to file \"%1\". %2").arg(FileName, FFile.errorString()));
}

// FDevice differs from &FFile here, which is how Close knows to leave the caller's device open.
// FFileName stays empty, so error texts speak of "the output".
TCSVFileWriter::TCSVFileWriter(QIODevice& Device, bool Buffered)
    : FDevice(&Device), FDateTimeFormat(WriterFormatSettings()), FBuffered(Buffered),
      FCSVCompressor(std::make_unique<TCSVCompressor>(this))
{
}

TCSVFileWriter::~TCSVFileWriter()
{
    if (FClosed)
        return;
    // An exception that leaves a destructor ends the program, so a failure is logged here. A
    // derived part is already destroyed by now: a row ended by this Close runs this class's
    // AfterRow, not an override.
    try {
        Close();
    } catch (const std::exception& e) {
        Logger::GetLogger(QStringLiteral("TCSVFileWriter"))
            ->Error(QStringLiteral("The file \"%1\" was not finished").arg(FFileName), e);
    }
}

std::int64_t TCSVFileWriter::FilePosition() const
{
    return FDevice->pos();
}

void TCSVFileWriter::SetFilePosition(std::int64_t Value)
{
    // Text still waiting in FBuffer is not written first; the next Flush puts it at the new
    // position. Call Flush beforehand when it belongs at the old one.
    if (!FDevice->seek(Value))
        RaiseWriteError();
}

void TCSVFileWriter::StartRow()
{
    FCurrentRow.clear();
}

void TCSVFileWriter::WriteString(const QString& Value)
{
    FCurrentRow.append(Value);
}

void TCSVFileWriter::WriteStrings(const QStringList& Values)
{
    FCurrentRow.append(Values);
}

void TCSVFileWriter::WriteStrings(std::span<const QString> Values)
{
    for (const QString& value : Values)
        FCurrentRow.append(value);
}

void TCSVFileWriter::WriteInteger(std::int64_t Value)
{
    FCurrentRow.append(QString::number(Value));
}

void TCSVFileWriter::WriteISODateTime(TDateTime Value, bool IsUTC)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(Value, year, month, day, hour, minute, second, msec);
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day, hour, minute, second, msec);
    int offset = 0;
    if (!IsUTC) {
        // The offset is looked up for this very date and time, so values on either side of a clock
        // change can get different offsets. Qt gives seconds; the division makes minutes.
        const QDateTime local(QDate(year, month, day), QTime(hour, minute, second, msec), QTimeZone::systemTimeZone());
        offset = local.offsetFromUtc() / 60;
    }
    if (offset == 0) {
        text += u'Z';
    } else {
        // The sign is taken off first because % keeps it in C++: -210 minutes gives magnitude 210
        // and the text "-03:30".
        const int magnitude = offset < 0 ? -offset : offset;
        text += QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
    FCurrentRow.append(text);
}

void TCSVFileWriter::WriteBoolean(bool Value)
{
    FCurrentRow.append(Value ? QStringLiteral("True") : QStringLiteral("False"));
}

void TCSVFileWriter::AppendLine(const QString& Line)
{
    FBuffer += Line.toUtf8();
    FBuffer += "\r\n";
}

void TCSVFileWriter::EndRow(bool Compression)
{
    // The compressor writes its lines back through this writer, so the row is taken
    // out before it is handed on.
    const QStringList cells = std::move(FCurrentRow);
    // A moved-from list has no guaranteed contents, so it is emptied before the compressor can use
    // the writer again.
    FCurrentRow.clear();
    if (FCompressed && Compression)
        FCSVCompressor->WriteRow(cells);
    else
        AppendLine(ZuCSVFileUtils::ValuesToCSVLine(cells));
    AfterRow();
}

void TCSVFileWriter::WriteRow(const QString& Row, bool Compression)
{
    // The compressor takes cells, so the ready-made line is split again, after its line breaks are
    // gone.
    if (FCompressed && Compression)
        FCSVCompressor->WriteRow(ZuCSVFileUtils::SplitCSVLine(ZuCSVFileUtils::WithoutLineBreaks(Row)));
    else
        AppendLine(ZuCSVFileUtils::WithoutLineBreaks(Row));
    AfterRow();
}

void TCSVFileWriter::WriteRow(const QStringList& Values, bool Compression)
{
    StartRow();
    WriteStrings(Values);
    EndRow(Compression);
}

void TCSVFileWriter::AfterRow()
{
    // This also drops cells appended before a ready-made line was written. An override that does
    // not call this method loses both the clearing and the flush of an unbuffered writer.
    FCurrentRow.clear();
    if (!FBuffered)
        Flush();
}

void TCSVFileWriter::RaiseWriteError() const
{
    const QString name = FFileName.isEmpty() ? QStringLiteral("the output") : QStringLiteral("file \"%1\"").arg(FFileName);
    throw EInOutError(QStringLiteral("Cannot write %1. %2").arg(name, FDevice->errorString()));
}

void TCSVFileWriter::Flush()
{
    if (!FBuffer.isEmpty()) {
        if (FDevice->write(FBuffer) != FBuffer.size())
            RaiseWriteError();
        // Reached only after a complete write; when the write fails, the buffer keeps its text.
        FBuffer.clear();
    }
    // Pushes the device's own buffer to the system, so a full disk shows here.
    if (auto* file = qobject_cast<QFileDevice*>(FDevice); file && file->isOpen() && !file->flush())
        RaiseWriteError();
}

void TCSVFileWriter::FlushCompression()
{
    if (FCompressed)
        FCSVCompressor->Flush();
}

void TCSVFileWriter::Close()
{
    if (FClosed)
        return;
    // One attempt only: a failure is raised here, not again by the destructor.
    FClosed = true;
    if (!FCurrentRow.isEmpty())
        EndRow(true);
    FlushCompression();
    Flush();
    if (FDevice == &FFile) {
        FFile.close();
        // QFile::close returns nothing, so a failure to close shows only in the error state.
        if (FFile.error() != QFileDevice::NoError)
            RaiseWriteError();
    }
}

} // namespace qv
