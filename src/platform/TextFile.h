#pragma once
// Text files as the settings-type files of the program hold them: the byte-order mark
// decides the encoding, lines end with CR LF, LF or a lone CR when read and with CR LF
// when written, and a file is written back in the encoding it was read in.
//
// Without a byte-order mark the bytes are read as UTF-8 when they are valid UTF-8, and
// otherwise as Windows-1252 (the 8-bit code page the files were written in on their
// first platform), so that no byte of an older file is lost. Text that Windows-1252
// cannot hold is written as UTF-8 without a mark instead, and text whose bytes would be
// taken for another encoding as UTF-8 with a mark: every write reads back the same.

#include "AtomicFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>

namespace qv {

enum class TTextEncoding : std::uint8_t { teUTF8, teUTF16LE, teUTF16BE, teWindows1252 };

// How a text file is stored. The default is that of a new file: UTF-8 without a mark.
struct TTextFormat
{
    TTextEncoding Encoding = TTextEncoding::teUTF8;
    bool ByteOrderMark = false;

    bool operator==(const TTextFormat&) const = default;
};

namespace TextFile {

// The text of the bytes, and in format how they were stored. A byte-order mark is not
// part of the text.
QString Decode(QByteArrayView bytes, TTextFormat& format);
// The bytes of text in format, its byte-order mark first when format has one.
// Characters the encoding cannot hold become "?" (see WritableFormat).
QByteArray Encode(QStringView text, const TTextFormat& format);
bool CanEncode(QStringView text, TTextEncoding encoding);
// format, or UTF-8 without a mark when format's encoding cannot hold text; UTF-16
// always with its mark; UTF-8 with a mark where the bytes without one would read back
// as other characters (text beginning like a byte-order mark, Windows-1252 bytes that
// form valid UTF-8).
TTextFormat WritableFormat(QStringView text, const TTextFormat& format);

// Lines ended by CR LF, LF or a lone CR; a line end at the very end adds no empty line.
QStringList SplitLines(QStringView text);
// Every line followed by CR LF.
QString JoinLines(const QStringList& lines);

// Reads a whole file; raises EInOutError naming the file and the reason.
QString Read(const QString& fileName, TTextFormat& format);
QStringList ReadLines(const QString& fileName, TTextFormat& format);
// Saves text atomically in WritableFormat(text, format) and returns the format used;
// raises EInOutError, leaving an existing file as it was.
TTextFormat Write(const QString& fileName, QStringView text, const TTextFormat& format,
                  TFileAccess access = TFileAccess::faShared);

} // namespace TextFile

} // namespace qv
