#pragma once
// The records of the two network files: comma-separated fields, a field that holds a
// comma or a quote quoted, so that any text reads back as it was written.

#include "AtomicFile.h"
#include "DateTimeCore.h"
#include "Format.h"
#include "StringList.h"
#include "TextFile.h"
#include "ZuExceptions.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace qv::NetworkFileRecords {

// The effective date of a network that no file has given one.
inline TDateTime DefaultLastEditedDate() { return EncodeDate(2000, 1, 1); }

// The file's first record.
inline QString EffectiveDateRecord(TDateTime date)
{
    return QStringLiteral("E,Effective Date,") + DateToStr(date, TFormatSettings::Machine());
}

// The encoding and mark of a file as read; raises EInOutError.
inline QString ReadFile(const QString& fileName, TTextFormat& format)
{
    return TextFile::Read(fileName, format);
}

// In the encoding the network was read in (UTF-8 for a new one), atomically; raises
// EInOutError, leaving the file as it was.
inline void SaveFile(const QString& fileName, const QString& text, const TTextFormat& format)
{
    TextFile::Write(fileName, text, format);
}

// Coordinates and sizes beyond this are no schematic's but a damaged file's.
constexpr std::int32_t MaxCoordinate = 1'000'000;

inline QString RecordText(const QStringList& fields)
{
    TStringList record(fields);
    record.SetStrictDelimiter(true);
    return record.CommaText();
}

// The fields of one line of a file, with where it came from for the messages.
class TRecordReader
{
public:
    // kind names the records in the messages ("gas network").
    TRecordReader(QStringView line, int lineNumber, const QString& fileName, const char16_t* kind)
        : FLineNumber(lineNumber), FFileName(fileName), FKind(kind)
    {
        TStringList fields;
        fields.SetStrictDelimiter(true);
        fields.SetCommaText(line);
        FFields = fields.Lines();
    }

    int Count() const { return static_cast<int>(FFields.size()); }
    const QString& operator[](int index) const { return FFields[index]; }

    void Require(int count) const
    {
        if (Count() < count)
            Fail(Format(u"%d fields needed, %d found", {count, Count()}));
    }
    // Decimal digits with an optional sign.
    std::int32_t Integer(int index) const
    {
        int value = 0;
        if (!TryDecimalToInt(FFields[index], value))
            Fail(Format(u"'%s' is not a valid integer value", {FFields[index]}));
        return value;
    }
    // An optional field: 0 unless it is decimal digits (never read as hexadecimal).
    std::int32_t IntegerOrZero(int index) const
    {
        int value = 0;
        return TryDecimalToInt(FFields[index], value) ? value : 0;
    }
    // A position or size on the schematic, within +-MaxCoordinate.
    std::int32_t Coordinate(int index) const
    {
        const std::int32_t value = Integer(index);
        if (value < -MaxCoordinate || value > MaxCoordinate)
            Fail(Format(u"%d is outside the schematic", {value}));
        return value;
    }
    std::int32_t CoordinateOrZero(int index) const
    {
        int value = 0;
        return TryDecimalToInt(FFields[index], value) ? Coordinate(index) : 0;
    }
    // The date of an effective-date record, or the default date when it is not one.
    TDateTime EffectiveDate() const
    {
        Require(3);
        return StrToDateDef(FFields[2], DefaultLastEditedDate(), TFormatSettings::Machine());
    }

    QString Where() const { return Format(u"line %d of %s", {FLineNumber, FFileName}); }

private:
    [[noreturn]] void Fail(const QString& reason) const
    {
        throw EDataFailure(Format(u"Invalid %s record at %s: %s", {QString::fromUtf16(FKind), Where(), reason}));
    }

    QStringList FFields;
    int FLineNumber;
    const QString& FFileName;
    const char16_t* FKind;
};

} // namespace qv::NetworkFileRecords
