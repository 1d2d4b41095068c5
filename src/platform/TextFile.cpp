/*
 * Converts text between bytes and QString in four encodings, splits and joins lines, and reads and
 * writes whole files. Reading runs from Read through Decode, which also fills in the format that a
 * later Write needs to store the text the same way. Writing runs from Write through
 * WritableFormat, which may replace the requested format after a trial Encode and Decode, and then
 * Encode. The functions share no state, so the caller has to carry the format from the read to the
 * write.
 */
#include "TextFile.h"

#include "Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace qv::TextFile {

namespace {

constexpr std::array<char, 3> Utf8Bom = {'\xEF', '\xBB', '\xBF'};
constexpr std::array<char, 2> Utf16LEBom = {'\xFF', '\xFE'};
constexpr std::array<char, 2> Utf16BEBom = {'\xFE', '\xFF'};

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves undefined map to
// the C1 control of the same number, as the platform's own conversion does, so every
// byte survives a read and a write.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes shorter than the mark do not match, so an empty file falls through every mark test in
// Decode.
template <std::size_t N>
bool StartsWith(QByteArrayView bytes, const std::array<char, N>& mark)
{
    return bytes.startsWith(QByteArrayView(mark.data(), static_cast<qsizetype>(N)));
}

// Each unit is put together with shifts, so the result does not depend on the byte order of the
// machine: 41 00 read as little endian gives 0x0041, as does 00 41 read as big endian. An odd last
// byte has no partner and becomes one replacement character.
QString DecodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    QString text;
    text.resize(bytes.size() / 2);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned first = in[2 * i];
        const unsigned second = in[2 * i + 1];
        out[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    if (bytes.size() % 2 != 0)
        text.append(QChar::ReplacementCharacter);
    return text;
}

// The mark is not written here; Encode puts it in front. Surrogate pairs need no care, since each
// 16-bit unit is split by itself.
QByteArray EncodeUtf16(QStringView text, bool bigEndian)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

// Only 0x80..0x9F goes through the table: 0x80 becomes U+20AC, while 0xE9 is already the number of
// its character. Every byte gives exactly one character, so this decoding cannot fail and serves
// Decode as the last resort.
QString DecodeCp1252(QByteArrayView bytes)
{
    QString text;
    text.resize(bytes.size());
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

// The Windows-1252 byte of c, or -1 when the code page has none.
int Cp1252Byte(QChar c)
{
    const char16_t u = c.unicode();
    // U+0080..U+009F is left out of the shortcut, because those bytes stand for other characters:
    // U+0080 has no byte, while U+0081 is found in the table below.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (std::size_t i = 0; i < Cp1252High.size(); ++i) {
        if (Cp1252High[i] == u)
            return static_cast<int>(0x80 + i);
    }
    return -1;
}

// One byte per UTF-16 unit, so a character outside the basic plane, held as two surrogates,
// becomes two question marks.
QByteArray EncodeCp1252(QStringView text)
{
    QByteArray bytes;
    bytes.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = Cp1252Byte(text[i]);
        bytes[i] = b < 0 ? '?' : static_cast<char>(b);
    }
    return bytes;
}

QString ReadError(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Cannot open file \"") + QDir::toNativeSeparators(fileName) + QStringLiteral("\". ") + reason;
}

} // namespace

// The marks are tested first, and only unmarked bytes are tried as UTF-8 and then as Windows-1252.
// Empty input is valid UTF-8 and comes back as unmarked UTF-8.
QString Decode(QByteArrayView bytes, TTextFormat& format)
{
    if (StartsWith(bytes, Utf8Bom)) {
        format = {TTextEncoding::teUTF8, true};
        // The mark has been cut off already. ConvertInitialBom keeps the decoder from swallowing a
        // second one, which is part of the text.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(bytes.sliced(Utf8Bom.size()));
    }
    if (StartsWith(bytes, Utf16LEBom)) {
        format = {TTextEncoding::teUTF16LE, true};
        return DecodeUtf16(bytes.sliced(Utf16LEBom.size()), false);
    }
    if (StartsWith(bytes, Utf16BEBom)) {
        format = {TTextEncoding::teUTF16BE, true};
        return DecodeUtf16(bytes.sliced(Utf16BEBom.size()), true);
    }
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // The error state is known only once the text has been decoded, so this test has to follow the
    // conversion to QString.
    if (!decoder.hasError()) {
        format = {TTextEncoding::teUTF8, false};
        return text;
    }
    format = {TTextEncoding::teWindows1252, false};
    return DecodeCp1252(bytes);
}

QByteArray Encode(QStringView text, const TTextFormat& format)
{
    QByteArray bytes;
    switch (format.Encoding) {
    case TTextEncoding::teUTF8: {
        if (format.ByteOrderMark)
            bytes.append(Utf8Bom.data(), Utf8Bom.size());
        // Without the WriteBom flag the encoder writes no mark of its own, so the one appended
        // above is not doubled.
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        bytes.append(encoder.encode(text));
        break;
    }
    case TTextEncoding::teUTF16LE:
        if (format.ByteOrderMark)
            bytes.append(Utf16LEBom.data(), Utf16LEBom.size());
        bytes.append(EncodeUtf16(text, false));
        break;
    case TTextEncoding::teUTF16BE:
        if (format.ByteOrderMark)
            bytes.append(Utf16BEBom.data(), Utf16BEBom.size());
        bytes.append(EncodeUtf16(text, true));
        break;
    case TTextEncoding::teWindows1252:
        // The code page has no byte-order mark.
        bytes = EncodeCp1252(text);
        break;
    }
    return bytes;
}

bool CanEncode(QStringView text, TTextEncoding encoding)
{
    if (encoding != TTextEncoding::teWindows1252)
        return true;
    for (QChar c : text) {
        if (Cp1252Byte(c) < 0)
            return false;
    }
    return true;
}

TTextFormat WritableFormat(QStringView text, const TTextFormat& format)
{
    TTextFormat used = CanEncode(text, format.Encoding) ? format : TTextFormat{TTextEncoding::teUTF8, false};
    // UTF-16 is only ever recognised by its mark.
    if (used.Encoding == TTextEncoding::teUTF16LE || used.Encoding == TTextEncoding::teUTF16BE)
        used.ByteOrderMark = true;
    if (used.ByteOrderMark)
        return used;
    // Without a mark the reader guesses: bytes that begin like another encoding's mark,
    // or Windows-1252 bytes that happen to be valid UTF-8, would read back as other
    // characters. A UTF-8 mark makes them unambiguous.
    TTextFormat read;
    // The trial run catches, for example, the two characters U+00C3 U+00A9: as Windows-1252 they
    // are the bytes C3 A9, which Decode would take for the UTF-8 form of U+00E9.
    if (Decode(Encode(text, used), read) != text)
        used = {TTextEncoding::teUTF8, true};
    return used;
}

// Empty text gives no lines, and "a\r\n\r\nb" gives "a", "" and "b".
QStringList SplitLines(QStringView text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && text[i] != u'\r' && text[i] != u'\n')
            ++i;
        lines.append(text.sliced(start, i - start).toString());
        // CR is skipped before LF, so CR LF counts as one line end, while LF followed by CR counts
        // as two.
        if (i < n && text[i] == u'\r')
            ++i;
        if (i < n && text[i] == u'\n')
            ++i;
    }
    return lines;
}

QString JoinLines(const QStringList& lines)
{
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString& line : lines) {
        text.append(line);
        text.append(u"\r\n");
    }
    return text;
}

QString Read(const QString& fileName, TTextFormat& format)
{
    // Tested before opening, so that a folder is reported in plain words rather than by the
    // system's error text.
    if (QFileInfo(fileName).isDir())
        throw EInOutError(ReadError(fileName, QStringLiteral("It is a folder")));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(ReadError(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns what it has and cannot report a failure itself; without this test a broken
    // read would pass for a shorter file.
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(ReadError(fileName, file.errorString()));
    return Decode(bytes, format);
}

QStringList ReadLines(const QString& fileName, TTextFormat& format)
{
    return SplitLines(Read(fileName, format));
}

// The returned format may differ from the one asked for, so a caller that keeps a format should
// keep this one.
TTextFormat Write(const QString& fileName, QStringView text, const TTextFormat& format, TFileAccess access)
{
    const TTextFormat used = WritableFormat(text, format);
    SaveFileAtomically(fileName, Encode(text, used), access);
    return used;
}

} // namespace qv::TextFile
