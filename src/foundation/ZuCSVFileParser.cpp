#include "ZuCSVFileParser.h"

#include "Exception.h"
#include "Logger.h"
#include "ThreadDispatch.h"
#include "ZuCSVCompression.h"
#include "ZuCSVFileUtils.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <deque>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <limits>
#include <type_traits>

namespace qv {

namespace {

inline std::uint64_t Load8(const char* text)
{
    std::uint64_t word;
    std::memcpy(&word, text, sizeof word);
    return word;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Trims every control character and blank, as header names are trimmed.
std::string_view TrimControls(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// Decimal with an optional sign, or hexadecimal after "$", "0x" or "x"; hexadecimal
// fills the whole unsigned range of T, as the original run-time reads it.
template <class T>
bool ParseInteger(std::string_view text, T& value)
{
    using U = std::make_unsigned_t<T>;
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && (text.front() == 'x' || text.front() == 'X')) {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    U magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    if (base == 16) {
        value = static_cast<T>(negative ? U(0) - magnitude : magnitude);
        return true;
    }
    const U limit = negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
    if (magnitude > limit)
        return false;
    value = negative ? static_cast<T>(U(0) - magnitude) : static_cast<T>(magnitude);
    return true;
}

constexpr double ExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A mantissa below 2^53 and a power of ten up to 1e22 are both exact doubles, so one
// multiplication or division gives the correctly rounded value, the one from_chars
// gives; outside that range only from_chars is exact.
inline bool ScaleExactly(std::uint64_t mantissa, int exponent, bool negative, double& value)
{
    if (mantissa > (std::uint64_t(1) << 53) || exponent < -22 || exponent > 22)
        return false;
    const double m = static_cast<double>(mantissa);
    // Most cells are whole numbers: no division for them.
    const double magnitude = exponent == 0 ? m : exponent < 0 ? m / ExactPowersOfTen[-exponent] : m * ExactPowersOfTen[exponent];
    value = negative ? -magnitude : magnitude;
    return true;
}

// The rarer shape with an exponent ("1e5", "-2.5E-3"), or anything else that the
// branch-free loop below turned down.
bool ParseDecimalWithExponent(const char* p, const char* end, bool negative, double& value)
{
    std::uint64_t mantissa = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; p < end; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - unsigned('0');
        if (d < 10) {
            mantissa = mantissa * 10 + d;
            ++digits;
            decimals += point;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0 || digits > 19 || p == end || (*p != 'e' && *p != 'E'))
        return false;
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negativeExponent = *p == '-';
        ++p;
    }
    if (p == end || end - p > 4)
        return false;
    int exponent = 0;
    for (; p < end; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - unsigned('0');
        if (d >= 10)
            return false;
        exponent = exponent * 10 + static_cast<int>(d);
    }
    return ScaleExactly(mantissa, (negativeExponent ? -exponent : exponent) - decimals, negative, value);
}

// Plain decimals ("-12.25", "+8000.1", "0") of up to 19 digits, read exactly from their
// digits; false sends the text to from_chars.
inline bool ParseSimpleDecimal(std::string_view text, double& value)
{
    if (text.empty() || text.size() > 24)
        return false;
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = *p == '-';
    p += negative || *p == '+';
    const char* const first = p;
    // Without branches on the characters: only the loop's end is a jump, so numbers
    // of every shape cost the same.
    std::uint64_t mantissa = 0;
    unsigned digits = 0, decimals = 0, point = 0, bad = 0;
    for (; p < end; ++p) {
        const unsigned c = static_cast<unsigned char>(*p);
        const unsigned d = c - '0';
        const unsigned isDigit = d < 10;
        const unsigned isPoint = c == '.';
        // A point leaves the mantissa as it is (times 1, plus 0).
        mantissa = mantissa * (1 + 9 * isDigit) + (d & (0u - isDigit));
        digits += isDigit;
        decimals += isDigit & point;
        bad |= (isDigit | isPoint) ^ 1u;
        bad |= isPoint & point;
        point |= isPoint;
    }
    if (bad)
        return ParseDecimalWithExponent(first, end, negative, value);
    if (digits == 0 || digits > 19)
        return false;
    return ScaleExactly(mantissa, -static_cast<int>(decimals), negative, value);
}

// A decimal of up to eight digits with an optional sign and point ("-999.88", "14000")
// read eight bytes at once, without a branch on its length or shape: P must have nine
// readable bytes. False for anything else.
[[gnu::always_inline]] inline bool ParseEightDigits(const char* p, std::size_t n, double& value)
{
    const bool negative = *p == '-';
    p += negative;
    n -= negative;
    if (n == 0 || n > 8)
        return false;
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // Bytes past the cell become "0", then the point (at most one) is taken out.
    const std::uint64_t keep = ~std::uint64_t(0) >> (64 - 8 * n);
    word = (word & keep) | (0x3030303030303030ULL & ~keep);
    const std::uint64_t x = word ^ 0x2E2E2E2E2E2E2E2EULL;
    const std::uint64_t points = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
    if (points & (points - 1))
        return false;
    const bool hasPoint = points != 0;
    const unsigned pos = hasPoint ? static_cast<unsigned>(__builtin_ctzll(points)) >> 3 : 7;
    const std::uint64_t below = (std::uint64_t(1) << (8 * pos)) - 1;
    const std::uint64_t withoutPoint = (word & below) | ((word >> 8) & ~below) | (0x30ULL << 56);
    std::uint64_t digits = hasPoint ? withoutPoint : word;
    if (((digits - 0x3030303030303030ULL) | (digits + 0x4646464646464646ULL)) & 0x8080808080808080ULL)
        return false;
    const unsigned count = static_cast<unsigned>(n) - hasPoint;
    if (count == 0)
        return false;
    // The digits to the top bytes, zeros below them, then pairs, fours and eights summed.
    digits <<= 8 * (8 - count);
    digits = (digits & 0x0F0F0F0F0F0F0F0FULL) * 2561 >> 8;
    digits = (digits & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
    const std::uint64_t mantissa = (digits & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32;
    // Below 2^27 and at most 1e7: one division rounds correctly; whole numbers, the
    // most common cells, need none.
    const unsigned decimals = (count - pos) & (0u - static_cast<unsigned>(hasPoint));
    const double m = static_cast<double>(mantissa);
    const double magnitude = decimals == 0 ? m : m / ExactPowersOfTen[decimals];
    value = negative ? -magnitude : magnitude;
    return true;
}

// A decimal number with "." as separator and an optional exponent; blanks around it
// are allowed.
bool ParseGeneralFloat(std::string_view text, double& value)
{
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const std::size_t first = !text.empty() && text.front() == '-' ? 1 : 0;
    // from_chars would also take "inf" and "nan".
    if (text.size() <= first || !((text[first] >= '0' && text[first] <= '9') || text[first] == '.'))
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    return ec == std::errc() && end == text.data() + text.size();
}

inline bool ParseFloat(std::string_view text, double& value)
{
    return ParseSimpleDecimal(text, value) || ParseGeneralFloat(text, value);
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The market operator's "yyyy/mm/dd hh:mm:ss", or its date alone or without seconds.
bool ParseMarketDateTime(std::string_view text, TDateTime& value)
{
    if (text.size() == 19)
        return ZuDateUtils::TryReadMarketTimestamp19(text.data(), value);
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (text.size() != 10 && text.size() != 16 && text.size() != 19)
        return false;
    if (!Digits(text, 0, 4, year) || text[4] != '/' || !Digits(text, 5, 2, month) || text[7] != '/'
        || !Digits(text, 8, 2, day))
        return false;
    if (text.size() >= 16
        && (text[10] != ' ' || !Digits(text, 11, 2, hour) || text[13] != ':' || !Digits(text, 14, 2, minute)))
        return false;
    if (text.size() == 19 && (text[16] != ':' || !Digits(text, 17, 2, second)))
        return false;
    return TryEncodeDateTime(year, month, day, hour, minute, second, 0, value);
}

QString Quoted(std::string_view text)
{
    return u'\'' + ZuCSVFileUtils::CellText(text) + u'\'';
}

template <class T>
T IntegerOrRaise(std::string_view text)
{
    T value = 0;
    if (!ParseInteger(text, value))
        throw EConvertError(Quoted(text) + QStringLiteral(" is not a valid integer value"));
    return value;
}

template <class T>
T IntegerOr(std::string_view text, T def)
{
    T value = 0;
    return ParseInteger(text, value) ? value : def;
}

} // namespace

// ---------------------------------------------------------------------------------
// TSectionHandler, TSectionHandlers

void TSectionHandler::Clear()
{
    AcceptHeaderRowFunc = nullptr;
    AcceptDataRowFunc = nullptr;
    ProcessDataRowProc = nullptr;
}

QString TSectionHandlers::GenerateKey(const QString& SchemaName, const QString& SectionName)
{
    return SchemaName + u'-' + SectionName;
}

// ---------------------------------------------------------------------------------
// TCSVFileParserAbs

TCSVFileParserAbs::TCSVFileParserAbs()
    : FDateTimeFormat(FormatSettings()), FCSVDecompressor(std::make_unique<TCSVDecompressor>(this))
{
    // Every memo starts as a stamp that reads, with its value.
    constexpr char seed[] = "1899/12/30 00:00:00";
    TDateTime value = 0;
    ZuDateUtils::TryReadMarketTimestamp19(seed, value);
    FStampMemos.fill({Load8(seed), Load8(seed + 8), Load8(seed + 11), value});
    FDateTimeFormat.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    FDateTimeFormat.LongTimeFormat = QStringLiteral("hh:mm:ss");
    FDateTimeFormat.ShortTimeFormat = QStringLiteral("hh:mm:ss");
    FDateTimeFormat.DateSeparator = u'/';
    FDateTimeFormat.TimeSeparator = u':';
}

TCSVFileParserAbs::~TCSVFileParserAbs() = default;

void TCSVFileParserAbs::Clear()
{
    FCurrentValues.clear();
    FSetValues.clear();
    FColumnIndexes.clear();
    FCurrentRow = 0;
    FErrorMessage.clear();
}

void TCSVFileParserAbs::SetDateFormat(const QString& Format)
{
    FDateTimeFormat.ShortDateFormat = Format;
    FDefaultDateFormat = Format.compare(QStringLiteral("yyyy/mm/dd"), Qt::CaseInsensitive) == 0;
}

QString TCSVFileParserAbs::ToQString(std::string_view Text)
{
    return ZuCSVFileUtils::CellText(Text);
}

QString TCSVFileParserAbs::CurrentRowAsString() const
{
    return ToQString(FCurrentLine);
}

template <class TNext>
void TCSVFileParserAbs::Run(TNext&& Next, int LineBase)
{
    FCurrentValues.clear();
    FSetValues.clear();
    FColumnIndexes.clear();
    FErrorMessage.clear();
    FCurrentRow = 0;
    FLineNumber = LineBase;
    FCurrentLine = {};
    // Each parse is a document of its own (an indexed block, say): a copy token must not
    // reach the rows of the data parsed before.
    FCSVDecompressor->Reset();
    BeforeParse();
    bool Continue = true;
    try {
        std::string_view line;
        // A source that knows the buffer its rows lie in says so; else the line serves.
        auto next = [&](std::vector<std::string_view>& cells) {
            FWideSpan = 0;
            if (!Next(line, cells, FScratch))
                return false;
            if (FWideSpan == 0)
                SetRowBytes(line.data(), line.size());
            return true;
        };
        if (!FCompressed) {
            while (Continue && next(FCurrentValues)) {
                ++FLineNumber;
                CheckLineStart(line, FCurrentValues);
                FCurrentLine = line;
                HandleRow(Continue);
            }
        } else {
            while (Continue && next(FLineValues)) {
                ++FLineNumber;
                CheckLineStart(line, FLineValues);
                FCurrentLine = line;
                FCSVDecompressor->DecompressRow(FLineValues);
                while (Continue && FCSVDecompressor->ReadUncompressedRow(FCurrentValues))
                    HandleRow(Continue);
            }
        }
    } catch (...) {
        KeepCurrentRow();
        AfterParse();
        throw;
    }
    KeepCurrentRow();
    AfterParse();
}

void TCSVFileParserAbs::DropLaterMark(std::string_view& Line, std::vector<std::string_view>& Cells)
{
    // The reader drops the first line's mark; one further down is a file joined on.
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (FLineNumber == 1 || !Line.starts_with(mark) || Cells.empty() || !Cells.front().starts_with(mark))
        return;
    Logger::GetLogger(QStringLiteral("CSV"))
        ->Warn(QStringLiteral("Byte-order mark on line %1 of %2 dropped: files joined together?")
                   .arg(FLineNumber)
                   .arg(FSourceName.isEmpty() ? QStringLiteral("the data") : FSourceName));
    Line.remove_prefix(mark.size());
    Cells.front().remove_prefix(mark.size());
}

void TCSVFileParserAbs::RunRows(TCSVLineReader& Reader)
{
    Run([this, &Reader](std::string_view& line, std::vector<std::string_view>& cells, std::string& scratch) {
        if (!Reader.ReadRow(line, cells, scratch))
            return false;
        SetRowBytes(Reader.Bytes(), Reader.BytesSize());
        return true;
    });
}

void TCSVFileParserAbs::KeepCurrentRow()
{
    // The last line and row point into buffers that end with the parse: copy them.
    FLastLine.assign(FCurrentLine);
    FCurrentLine = FLastLine;
    SetRowBytes(FLastLine.data(), FLastLine.size());
    std::deque<std::string> kept;
    for (std::string_view& value : FCurrentValues)
        value = kept.emplace_back(value);
    FSetValues = std::move(kept);
}

void TCSVFileParserAbs::HandleRow(bool& Continue)
{
    if (!FSetValues.empty())
        FSetValues.clear();
    try {
        if (IsHeaderRow()) {
            RebuildColumnIndexes();
            ProcessHeaderRow(Continue);
        } else if (IsDataRow()) {
            BeforeDataRow();
            if (AcceptDataRow(Continue))
                ProcessDataRow();
        } else {
            ProcessOtherRow();
        }
    } catch (...) {
        FErrorMessage = QStringLiteral("Parse error on line %1: %2")
                            .arg(FLineNumber)
                            .arg(ExceptionMessage(std::current_exception()));
        RaiseOuter<EDataFailure>(FErrorMessage);
    }
    ++FCurrentRow;
}

void TCSVFileParserAbs::RebuildColumnIndexes()
{
    FColumnIndexes.clear();
    for (std::size_t i = 0; i < FCurrentValues.size(); ++i) {
        const std::string_view name = TrimControls(FCurrentValues[i]);
        if (!name.empty())
            FColumnIndexes.insert(ToQString(name), static_cast<int>(i));
    }
}

void TCSVFileParserAbs::Parse(const TMoreDataFunc& MoreDataFunc, const TGetLineFunc& GetLineFunc)
{
    FSourceName.clear();
    QByteArray utf8;
    Run([&](std::string_view& line, std::vector<std::string_view>& cells, std::string& scratch) {
        if (!MoreDataFunc())
            return false;
        utf8 = GetLineFunc().toUtf8();
        line = std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        ZuCSVFileUtils::SplitCSVLine(line, cells, scratch);
        return true;
    });
}

void TCSVFileParserAbs::Parse(const QStringList& Data)
{
    qsizetype next = 0;
    Parse([&] { return next < Data.size(); }, [&] { return Data[next++]; });
}

void TCSVFileParserAbs::Parse(QIODevice& Data)
{
    const auto* file = qobject_cast<const QFile*>(&Data);
    Parse(Data, file ? file->fileName() : QString());
}

void TCSVFileParserAbs::Parse(QIODevice& Data, const QString& SourceName)
{
    FSourceName = SourceName;
    TCSVLineReader reader(Data);
    RunRows(reader);
}

namespace {

void OpenForReading(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(file.fileName(), file.errorString()));
}

} // namespace

void TCSVFileParserAbs::Parse(const QString& FileName)
{
    QFile file(FileName);
    OpenForReading(file);
    Parse(file);
}

void TCSVFileParserAbs::ParseData(QByteArrayView Data)
{
    FSourceName.clear();
    TCSVLineReader reader(Data);
    RunRows(reader);
}

bool TCSVFileParserAbs::PeekAtFirstLine(const QString& FileName, const TAcceptFileFunc& AcceptFileFunc)
{
    QFile file(FileName);
    OpenForReading(file);
    TCSVLineReader reader(file);
    std::string_view line;
    return AcceptFileFunc(reader.ReadLine(line) ? ToQString(line) : QString());
}

int TCSVFileParserAbs::ColumnIndex(const QString& ColumnName) const
{
    return FColumnIndexes.value(ColumnName, -1);
}

void TCSVFileParserAbs::GetColumnIndexes(const QStringList& Names, QList<int>& Indexes) const
{
    Indexes.clear();
    for (const QString& name : Names)
        Indexes.append(ColumnIndex(name));
}

void TCSVFileParserAbs::GetNumberedColumnIndexes(const QString& NamePrefix, int NameCount, QList<int>& Indexes) const
{
    Indexes.clear();
    for (int i = 1; i <= NameCount; ++i)
        Indexes.append(ColumnIndex(NamePrefix + QString::number(i)));
}

int TCSVFileParserAbs::IndexOf(const QString& ColumnName) const
{
    const int index = ColumnIndex(ColumnName);
    if (index < 0)
        throw EDataFailure(QStringLiteral("Invalid column name: ") + ColumnName);
    return index;
}

void TCSVFileParserAbs::RaiseInvalidIndex(int Index)
{
    throw EDataFailure(QStringLiteral("Invalid column index: %1").arg(Index));
}

int TCSVFileParserAbs::AsInteger(int Index) const
{
    return IntegerOrRaise<int>(Cell(Index));
}

int TCSVFileParserAbs::AsIntegerDef(int Index, int Default) const
{
    return IntegerOr(Cell(Index), Default);
}

int TCSVFileParserAbs::AsIntegerDef(const QString& ColumnName, int Default) const
{
    return AsIntegerDef(IndexOf(ColumnName), Default);
}

std::int64_t TCSVFileParserAbs::AsInt64(int Index) const
{
    return IntegerOrRaise<std::int64_t>(Cell(Index));
}

std::int64_t TCSVFileParserAbs::AsInt64Def(int Index, std::int64_t Default) const
{
    return IntegerOr(Cell(Index), Default);
}

std::int64_t TCSVFileParserAbs::AsInt64Def(const QString& ColumnName, std::int64_t Default) const
{
    return AsInt64Def(IndexOf(ColumnName), Default);
}

namespace {

// Everything the eight-byte reader turns down; kept out of line so the common path
// stays small enough to inline into the callers' loops.
[[gnu::noinline]] bool ReadCellFloatSlow(std::string_view text, double& value)
{
    // Blank cells are common in these files and never a number.
    return !text.empty() && ParseFloat(text, value);
}

// Wide is true when nine bytes from the cell's start can be read (they lie in the
// buffer the row was read from): the eight-byte reader may then serve.
[[gnu::always_inline]] inline bool ReadCellFloat(bool wide, std::string_view text, double& value)
{
    // Most cells of these files are one or two digits.
    if (text.size() - 1 < 2) {
        const unsigned first = static_cast<unsigned char>(text[0]) - unsigned('0');
        const unsigned last = static_cast<unsigned char>(text.back()) - unsigned('0');
        if ((first < 10) & (last < 10)) {
            value = text.size() == 1 ? first : first * 10 + last;
            return true;
        }
    }
    if (wide && text.size() - 1 < 9 && ParseEightDigits(text.data(), text.size(), value))
        return true;
    return ReadCellFloatSlow(text, value);
}

// The N bytes (0 to 8) from Text on as the low bytes of a word, zeros above, reading
// no byte past them: two overlapping loads of four, or three single bytes.
inline std::uint64_t LoadUpTo8(const char* text, std::size_t n)
{
    if (n >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, text, 4);
        std::memcpy(&high, text + n - 4, 4);
        return low | std::uint64_t(high) << (8 * (n - 4));
    }
    if (n == 0)
        return 0;
    const auto byte = [text](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(text[i])) << (8 * i); };
    return byte(0) | byte(n / 2) | byte(n - 1);
}

// The low N bytes of a word, for N of 0 to 8.
constexpr std::uint64_t KeepBytes[9] = {0,
                                        0xFF,
                                        0xFFFF,
                                        0xFFFFFF,
                                        0xFFFFFFFF,
                                        0xFFFFFFFFFF,
                                        0xFFFFFFFFFFFF,
                                        0xFFFFFFFFFFFFFF,
                                        ~std::uint64_t(0)};

} // namespace

[[gnu::always_inline]] inline bool TCSVFileParserAbs::WideReadable(const char* Cell) const
{
    // Unsigned: a cell before the bytes (rebuilt elsewhere) wraps to a large offset.
    return reinterpret_cast<std::uintptr_t>(Cell) - reinterpret_cast<std::uintptr_t>(FBytes) < FWideSpan;
}

[[gnu::always_inline]] inline bool TCSVFileParserAbs::ReadNumberCell(int Index, std::string_view Text, double& Value) const
{
    const std::size_t size = Text.size();
    const bool wide = WideReadable(Text.data());
    double value = 0;
    if (size <= 8) [[likely]] {
        TNumberMemo& memo = FNumberMemos[static_cast<std::size_t>(Index) % MemoCount];
        std::uint64_t bytes;
        // A cell held elsewhere (a row-compressed file's, rebuilt by the decompressor)
        // is read from a copy with room past it, so that it takes the same path.
        char copy[16];
        if (wide) [[likely]] {
            bytes = Load8(Text.data()) & KeepBytes[size];
        } else {
            bytes = LoadUpTo8(Text.data(), size);
            std::memcpy(copy, &bytes, 8);
            std::memset(copy + 8, 0, 8);
            Text = std::string_view(copy, size);
        }
        if (((bytes ^ memo.Bytes) | (size ^ memo.Size)) == 0) {
            if (memo.Read)
                Value = memo.Value;
            return memo.Read;
        }
        const bool read = ReadCellFloat(true, Text, value);
        memo = {bytes, size, read, value};
        if (read)
            Value = value;
        return read;
    }
    if (!ReadCellFloat(wide, Text, value))
        return false;
    Value = value;
    return true;
}

bool TCSVFileParserAbs::ReadFloat(int Index, double& Value) const
{
    return ReadNumberCell(Index, Cell(Index), Value);
}

int TCSVFileParserAbs::TryAsFloats(std::span<const int> Indexes, double* Values, double Default) const
{
    const std::string_view* cells = FCurrentValues.data();
    const auto count = static_cast<unsigned>(FCurrentValues.size());
    int read = 0;
    for (std::size_t k = 0; k < Indexes.size(); ++k) {
        const int index = Indexes[k];
        if (static_cast<unsigned>(index) >= count)
            RaiseInvalidIndex(index);
        double value = Default;
        read += ReadNumberCell(index, cells[index], value);
        Values[k] = value;
    }
    return read;
}

[[gnu::always_inline]] inline bool TCSVFileParserAbs::ReadStamp19(int Index, const char* Text, TDateTime& Value) const
{
    TStampMemo& memo = FStampMemos[static_cast<std::size_t>(Index) % MemoCount];
    const std::uint64_t head = Load8(Text), middle = Load8(Text + 8), tail = Load8(Text + 11);
    if (((head ^ memo.Head) | (middle ^ memo.Middle) | (tail ^ memo.Tail)) == 0) {
        Value = memo.Value;
        return true;
    }
    if (!ZuDateUtils::TryReadMarketTimestamp19(Text, Value))
        return false;
    memo = {head, middle, tail, Value};
    return true;
}

int TCSVFileParserAbs::TryAsDateTimes(std::span<const int> Indexes, TDateTime* Values, TDateTime Default) const
{
    const std::string_view* cells = FCurrentValues.data();
    const auto count = static_cast<unsigned>(FCurrentValues.size());
    int read = 0;
    for (std::size_t k = 0; k < Indexes.size(); ++k) {
        if (static_cast<unsigned>(Indexes[k]) >= count)
            RaiseInvalidIndex(Indexes[k]);
        const std::string_view text = cells[Indexes[k]];
        TDateTime value = 0;
        // The market operator's exact form first; anything else as TryAsDateTime reads it.
        const bool ok = (FDefaultDateFormat && text.size() == 19 && ReadStamp19(Indexes[k], text.data(), value))
                        || TryAsDateTime(Indexes[k], value);
        Values[k] = ok ? value : Default;
        read += ok;
    }
    return read;
}

double TCSVFileParserAbs::AsFloat(int Index) const
{
    double value = 0;
    if (!ReadFloat(Index, value))
        throw EConvertError(Quoted(Cell(Index)) + QStringLiteral(" is not a valid floating point value"));
    return value;
}

double TCSVFileParserAbs::AsFloatDef(int Index, double Default) const
{
    double value = 0;
    return ReadFloat(Index, value) ? value : Default;
}

double TCSVFileParserAbs::AsFloatDef(const QString& ColumnName, double Default) const
{
    return AsFloatDef(IndexOf(ColumnName), Default);
}

bool TCSVFileParserAbs::TryAsFloat(int Index, double& Value) const
{
    return ReadFloat(Index, Value);
}

bool TCSVFileParserAbs::TryAsFloat(const QString& ColumnName, double& Value) const
{
    return TryAsFloat(IndexOf(ColumnName), Value);
}

bool TCSVFileParserAbs::TryAsDateTime(int Index, TDateTime& Value) const
{
    // The market operator's own form is read straight from the bytes.
    const std::string_view text = Cell(Index);
    if (FDefaultDateFormat
        && (text.size() == 19 ? ReadStamp19(Index, text.data(), Value) : ParseMarketDateTime(text, Value)))
        return true;
    return TryStrToDateTime(ToQString(text), Value, FDateTimeFormat);
}

bool TCSVFileParserAbs::TryAsDateTime(const QString& ColumnName, TDateTime& Value) const
{
    return TryAsDateTime(IndexOf(ColumnName), Value);
}

TDateTime TCSVFileParserAbs::AsDateTime(int Index) const
{
    TDateTime value = 0;
    if (!TryAsDateTime(Index, value))
        throw EConvertError(Quoted(Cell(Index)) + QStringLiteral(" is not a valid date and time"));
    return value;
}

bool TCSVFileParserAbs::TryGetValue(int Index, QString& Value) const
{
    if (Index < 0 || Index >= ColumnCount()) {
        Value.clear();
        return false;
    }
    Value = ToQString(FCurrentValues[static_cast<std::size_t>(Index)]);
    return true;
}

bool TCSVFileParserAbs::TryGetValue(const QString& ColumnName, QString& Value) const
{
    return TryGetValue(ColumnIndex(ColumnName), Value);
}

void TCSVFileParserAbs::SetString(int Index, const QString& Value)
{
    Cell(Index);
    FCurrentValues[static_cast<std::size_t>(Index)] = FSetValues.emplace_back(Value.toStdString());
}

QString TCSVFileParserAbs::BuildLine() const
{
    QStringList cells;
    cells.reserve(ColumnCount());
    for (std::string_view value : FCurrentValues)
        cells.append(ToQString(value));
    return ZuCSVFileUtils::ValuesToCSVLine(cells);
}

// ---------------------------------------------------------------------------------
// TCSVFileParserSingle

void TCSVFileParserSingle::SetHandler(TSectionProcessRowProc ProcessDataRowProc)
{
    SetHandler(nullptr, nullptr, std::move(ProcessDataRowProc));
}

void TCSVFileParserSingle::SetHandler(TSectionAcceptRowFunc AcceptDataRowFunc, TSectionProcessRowProc ProcessDataRowProc)
{
    SetHandler(nullptr, std::move(AcceptDataRowFunc), std::move(ProcessDataRowProc));
}

void TCSVFileParserSingle::SetHandler(TSectionAcceptRowFunc AcceptHeaderRowFunc, TSectionAcceptRowFunc AcceptDataRowFunc,
                                      TSectionProcessRowProc ProcessDataRowProc)
{
    FRowHandler = {std::move(AcceptHeaderRowFunc), std::move(AcceptDataRowFunc), std::move(ProcessDataRowProc)};
}

void TCSVFileParserSingle::ProcessHeaderRow(bool& Continue)
{
    if (FRowHandler.AcceptHeaderRowFunc)
        FRowHandler.AcceptHeaderRowFunc(*this, Continue);
}

bool TCSVFileParserSingle::AcceptDataRow(bool& Continue)
{
    return !FRowHandler.AcceptDataRowFunc || FRowHandler.AcceptDataRowFunc(*this, Continue);
}

void TCSVFileParserSingle::ProcessDataRow()
{
    if (FRowHandler.ProcessDataRowProc)
        FRowHandler.ProcessDataRowProc(*this);
}

// ---------------------------------------------------------------------------------
// TCSVFileParserMulti

void TCSVFileParserMulti::AddHandler(const QString& SchemaName, const QString& SectionName,
                                     TSectionProcessRowProc ProcessDataRowProc)
{
    AddHandler(SchemaName, SectionName, nullptr, nullptr, std::move(ProcessDataRowProc));
}

void TCSVFileParserMulti::AddHandler(const QString& SchemaName, const QString& SectionName,
                                     TSectionAcceptRowFunc AcceptDataRowFunc, TSectionProcessRowProc ProcessDataRowProc)
{
    AddHandler(SchemaName, SectionName, nullptr, std::move(AcceptDataRowFunc), std::move(ProcessDataRowProc));
}

void TCSVFileParserMulti::AddHandler(const QString& SchemaName, const QString& SectionName,
                                     TSectionAcceptRowFunc AcceptHeaderRowFunc, TSectionAcceptRowFunc AcceptDataRowFunc,
                                     TSectionProcessRowProc ProcessDataRowProc)
{
    const QString key = TSectionHandlers::GenerateKey(SchemaName, SectionName);
    FChunkHandlers.remove(key);
    FSectionRowHandlers.insert(key, {std::move(AcceptHeaderRowFunc), std::move(AcceptDataRowFunc),
                                     std::move(ProcessDataRowProc)});
}

void TCSVFileParserMulti::AddChunkHandler(const QString& SchemaName, const QString& SectionName,
                                          TSectionChunkFunc ChunkFunc)
{
    const QString key = TSectionHandlers::GenerateKey(SchemaName, SectionName);
    FSectionRowHandlers.remove(key);
    FChunkHandlers.insert(key, std::move(ChunkFunc));
}

void TCSVFileParserMulti::Clear()
{
    TCSVFileParserAbs::Clear();
    FSectionRowHandlers.clear();
    FChunkHandlers.clear();
    FCurrentSectionHandler.Clear();
    FCurrentChunkProc = nullptr;
}

void TCSVFileParserMulti::ProcessHeaderRow(bool& Continue)
{
    FEndOfReportRead = false;
    Continue = true;
    if (FSectionProc)
        FSectionProc(*this, Continue);
    FCurrentChunkProc = nullptr;
    if (!Continue)
        return;
    if (ColumnCount() >= 3) {
        const QString key = TSectionHandlers::GenerateKey(AsString(1), AsString(2));
        if (const auto chunk = FChunkHandlers.constFind(key); chunk != FChunkHandlers.constEnd()) {
            FCurrentSectionHandler.Clear();
            if (!FReplaying && chunk.value()) {
                // A copy, as for the other handlers.
                const TSectionChunkFunc func = chunk.value();
                FCurrentChunkProc = func(*this, CurrentLineNumber() + 1);
            }
            return;
        }
        const auto it = FSectionRowHandlers.constFind(key);
        if (it != FSectionRowHandlers.constEnd()) {
            // A copy, so a handler may add handlers while the parse runs.
            FCurrentSectionHandler = it.value();
            if (FCurrentSectionHandler.AcceptHeaderRowFunc)
                FCurrentSectionHandler.AcceptHeaderRowFunc(*this, Continue);
            return;
        }
    }
    FCurrentSectionHandler.Clear();
}

void TCSVFileParserMulti::ProcessOtherRow()
{
    if (ColumnCount() == 0)
        return;
    FEndOfReportRead = ColumnCount() >= 2 && CellOrEmpty(0) == "C" && CellOrEmpty(1) == "END OF REPORT";
}

bool TCSVFileParserMulti::AcceptDataRow(bool& Continue)
{
    return !FCurrentSectionHandler.AcceptDataRowFunc || FCurrentSectionHandler.AcceptDataRowFunc(*this, Continue);
}

void TCSVFileParserMulti::ProcessDataRow()
{
    if (FCurrentChunkProc)
        FCurrentChunkProc(*this);
    else if (FCurrentSectionHandler.ProcessDataRowProc)
        FCurrentSectionHandler.ProcessDataRowProc(*this);
}

// ---------------------------------------------------------------------------------
// The parallel parse

// Named, not anonymous: the chunk parser, a class of the header, holds these.
namespace CsvParallel {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t MinChunk = 1 << 20;

// A row the calling thread hands out in file order: its bytes in the chunk, its line.
struct TOrderedRow
{
    std::size_t Offset;
    std::size_t Size;
    int Line;
};

struct TParallelChunk
{
    const char* Data = nullptr; // the chunk is Data[Begin, End)
    std::size_t Begin = 0, End = 0;
    QByteArray Buffer;          // a streamed chunk's own bytes
    bool First = false, Last = false;
    int Lines = 0;
    std::string_view OwnHeader; // the chunk's last header row, as the sequential parse reads it
    int FirstLine = 1;
    std::string Header; // the header row in force where the chunk starts
    std::vector<TOrderedRow> Rows;
    // A parse error, or a stream that failed here: raised when the rows reach it.
    std::exception_ptr Error;
    QString ErrorMessage;
};

// Where a streamed parse's chunks come from, on the calling thread.
class TChunkSource
{
public:
    virtual ~TChunkSource() = default;
    // Adds the next chunk; false once the last one was added.
    virtual bool More(std::deque<TParallelChunk>& Chunks) = 0;
    // The chunk's rows were handed out: its buffer may serve again.
    virtual void Release(TParallelChunk& Chunk) = 0;
};

// Chunks handed out in order to the pool's threads and to the calling thread, which
// helps while it waits, so the parse ends even when the pool has no thread free.
// Chunks may be added while it runs (a stream); the state is shared with the pool's
// tasks, so one that starts after the parse ended finds nothing to do.
class TChunkTasks
{
public:
    using TWork = std::function<void(TParallelChunk&, std::size_t)>;

    TChunkTasks(int threads, TWork work) : F(std::make_shared<TState>())
    {
        F->Work = std::move(work);
        for (int i = 1; i < threads; ++i)
            ThreadDispatch::RunPooled([state = F] {
                while (TakeOne(*state, true)) {
                }
            });
    }
    TChunkTasks(const TChunkTasks&) = delete;
    TChunkTasks& operator=(const TChunkTasks&) = delete;
    ~TChunkTasks()
    {
        std::unique_lock lock(F->Mutex);
        F->Cancelled = true;
        F->Added.notify_all();
        F->Finished.wait(lock, [this] { return F->InFlight == 0; });
    }

    void Add(TParallelChunk& chunk)
    {
        {
            std::lock_guard lock(F->Mutex);
            F->Items.push_back(&chunk);
            F->Done.push_back(0);
        }
        // One chunk keeps one thread busy: waking the others costs the reader.
        F->Added.notify_one();
    }
    // No more chunks will come: the pool's tasks may end.
    void Close()
    {
        {
            std::lock_guard lock(F->Mutex);
            F->Closed = true;
        }
        F->Added.notify_all();
    }

    // Read, when given, adds a chunk if it may and says whether it did: a stream is
    // read on while the chunk is not done, as only this thread can read it; chunks are
    // taken here only when it cannot.
    void WaitFor(std::size_t index, const std::function<bool()>& read = {})
    {
        for (;;) {
            {
                std::unique_lock lock(F->Mutex);
                if (F->Done[index])
                    return;
            }
            if (read && read())
                continue;
            {
                std::unique_lock lock(F->Mutex);
                if (F->Done[index])
                    return;
                if (F->Next >= F->Items.size()) {
                    F->Finished.wait(lock, [&] { return F->Done[index] != 0; });
                    return;
                }
            }
            TakeOne(*F, false);
        }
    }

private:
    struct TState
    {
        TWork Work;
        std::mutex Mutex;
        std::condition_variable Added;    // the pool's tasks wait for chunks
        std::condition_variable Finished; // the calling thread waits for one done
        std::deque<TParallelChunk*> Items;
        std::deque<char> Done;
        std::size_t Next = 0;
        int InFlight = 0;
        bool Closed = false;
        bool Cancelled = false;
    };

    // One chunk, if there is one (a pool task waits for one while more may come).
    static bool TakeOne(TState& state, bool wait)
    {
        std::size_t index;
        TParallelChunk* chunk;
        {
            std::unique_lock lock(state.Mutex);
            if (wait)
                state.Added.wait(lock, [&] { return state.Cancelled || state.Closed || state.Next < state.Items.size(); });
            if (state.Cancelled || state.Next >= state.Items.size())
                return false;
            index = state.Next++;
            chunk = state.Items[index];
            ++state.InFlight;
        }
        state.Work(*chunk, index); // catches what the rows raise
        {
            std::lock_guard lock(state.Mutex);
            state.Done[index] = 1;
            --state.InFlight;
        }
        state.Finished.notify_all();
        return true;
    }

    std::shared_ptr<TState> F;
};

bool IsUtf16Mark(const char* data, std::size_t size)
{
    return size >= 2
           && ((static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xFE)
               || (static_cast<unsigned char>(data[0]) == 0xFE && static_cast<unsigned char>(data[1]) == 0xFF));
}

// Where the line that holds byte At ends, past its CR LF: a chunk boundary.
std::size_t AfterLineEnd(const char* data, std::size_t size, std::size_t at)
{
    const char* end = data + size;
    const char* stop = ZuCSVFileUtils::FindLineEnd(data + at, end);
    if (stop == end)
        return size;
    if (*stop == '\r' && stop + 1 < end && stop[1] == '\n')
        ++stop;
    return static_cast<std::size_t>(stop + 1 - data);
}

// The line at Offset of the chunk when it is a header row as the sequential parse
// reads it (a later line's byte-order mark dropped), else empty.
std::string_view HeaderAt(const TParallelChunk& chunk, std::size_t offset)
{
    const bool firstLine = chunk.First && offset == chunk.Begin;
    const char* begin = chunk.Data + offset;
    std::string_view line(begin, static_cast<std::size_t>(ZuCSVFileUtils::FindLineEnd(begin, chunk.Data + chunk.End) - begin));
    if (firstLine && line.starts_with(ByteOrderMark))
        line.remove_prefix(ByteOrderMark.size());
    std::vector<std::string_view> cells;
    std::string scratch;
    ZuCSVFileUtils::SplitCSVLine(line, cells, scratch);
    if (!firstLine && line.starts_with(ByteOrderMark) && !cells.empty() && cells.front().starts_with(ByteOrderMark)) {
        line.remove_prefix(ByteOrderMark.size());
        cells.front().remove_prefix(ByteOrderMark.size());
    }
    return !cells.empty() && cells.front() == "I" ? line : std::string_view();
}

// Counts the chunk's lines (as the line reader reads them: CR, LF or CR LF ends one)
// and finds its last header row among the line starts that may hold one. The chunk
// never ends between a CR and its LF, so a CR at its end ends a line.
void ScanChunk(TParallelChunk& chunk)
{
    const char* const data = chunk.Data;
    const char* p = data + chunk.Begin;
    const char* const end = data + chunk.End;
    std::vector<std::size_t> candidates;
    if (p < end && ZuCSVFileUtils::MayStartHeaderRow(*p))
        candidates.push_back(0);
    int lines = ZuCSVFileUtils::ScanLineStarts(p, end, candidates);
    for (std::size_t& start : candidates)
        start += chunk.Begin;
    // A last line without a line end is a line too.
    if (chunk.Last && chunk.End > chunk.Begin && end[-1] != '\n' && end[-1] != '\r')
        ++lines;
    chunk.Lines = lines;
    chunk.OwnHeader = {};
    for (auto it = candidates.rbegin(); it != candidates.rend() && chunk.OwnHeader.empty(); ++it)
        chunk.OwnHeader = HeaderAt(chunk, *it);
}

// Gives each chunk, in order, its first line and the header row in force. Each chunk
// waits for the one before it, which was taken earlier and so is on its way.
class TChunkNumbering
{
public:
    void Number(TParallelChunk& chunk, std::size_t index)
    {
        {
            std::unique_lock lock(FMutex);
            FChanged.wait(lock, [&] { return FNext == index; });
            chunk.FirstLine = FLine;
            chunk.Header = FHeader;
            FLine += chunk.Lines;
            if (!chunk.OwnHeader.empty())
                FHeader.assign(chunk.OwnHeader);
            ++FNext;
        }
        FChanged.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::size_t FNext = 0;
    int FLine = 1;
    std::string FHeader;
};

// What the last line that is not empty says of the end of the report, as the
// sequential parse leaves EndOfReportRead; 0 when the text holds no such line.
int EndOfReport(const char* data, std::size_t size, bool atStart)
{
    std::size_t end = size;
    while (end > 0) {
        std::size_t begin = end;
        while (begin > 0 && data[begin - 1] != '\n' && data[begin - 1] != '\r')
            --begin;
        std::string_view last(data + begin, end - begin);
        const bool firstLine = atStart && begin == 0;
        if (firstLine && last.starts_with(ByteOrderMark))
            last.remove_prefix(ByteOrderMark.size());
        if (!last.empty()) {
            std::vector<std::string_view> cells;
            std::string scratch;
            ZuCSVFileUtils::SplitCSVLine(last, cells, scratch);
            if (!firstLine && !cells.empty() && last.starts_with(ByteOrderMark))
                cells.front().remove_prefix(ByteOrderMark.size());
            return cells.size() >= 2 && cells[0] == "C" && cells[1] == "END OF REPORT" ? 1 : -1;
        }
        end = begin > 0 ? begin - 1 : 0;
    }
    return 0;
}

} // namespace CsvParallel

using namespace CsvParallel;

// Parses one chunk on a worker: rows of chunk-handled sections go to their handlers,
// the rest is noted for the calling thread.
class TCSVChunkParser final : public TCSVFileParserAbs
{
public:
    TCSVChunkParser(const TCSVFileParserMulti& owner, TParallelChunk& chunk) : FOwner(owner), FChunk(chunk)
    {
        FSourceName = owner.FSourceName;
        FDateTimeFormat = owner.FDateTimeFormat;
        FDefaultDateFormat = owner.FDefaultDateFormat;
    }

    void ParseChunk()
    {
        TCSVLineReader reader(
            QByteArrayView(FChunk.Data + FChunk.Begin, static_cast<qsizetype>(FChunk.End - FChunk.Begin)), FChunk.First);
        bool header = !FChunk.Header.empty();
        FInherited = header;
        Run(
            [&](std::string_view& line, std::vector<std::string_view>& cells, std::string& scratch) {
                if (header) {
                    header = false;
                    line = FChunk.Header;
                    ZuCSVFileUtils::SplitCSVLine(line, cells, scratch);
                    return true;
                }
                FInherited = false;
                if (!reader.ReadRow(line, cells, scratch))
                    return false;
                SetRowBytes(reader.Bytes(), reader.BytesSize());
                return true;
            },
            FChunk.FirstLine - 1 - (header ? 1 : 0));
    }

protected:
    bool IsHeaderRow() override { return ColumnCount() > 0 && CellOrEmpty(0) == "I"; }
    bool IsDataRow() override { return ColumnCount() > 0 && CellOrEmpty(0) == "D"; }

    void ProcessHeaderRow(bool& Continue) override
    {
        Continue = true;
        FProc = nullptr;
        FKnown = true;
        FOrdered = false;
        if (!FInherited)
            Note();
        if (ColumnCount() < 3)
            return;
        const QString key = TSectionHandlers::GenerateKey(AsString(1), AsString(2));
        if (const auto chunk = FOwner.FChunkHandlers.constFind(key); chunk != FOwner.FChunkHandlers.constEnd()) {
            if (chunk.value())
                FProc = chunk.value()(*this, FInherited ? FChunk.FirstLine : CurrentLineNumber() + 1);
            return;
        }
        // A section without a handler has nothing to hand out.
        FOrdered = FOwner.FSectionRowHandlers.contains(key);
    }

    void ProcessDataRow() override
    {
        if (FProc)
            FProc(*this);
        else if (FOrdered || !FKnown)
            Note();
    }

private:
    void Note()
    {
        const std::string_view line = CurrentLine();
        FChunk.Rows.push_back({static_cast<std::size_t>(line.data() - FChunk.Data), line.size(), CurrentLineNumber()});
    }

    const TCSVFileParserMulti& FOwner;
    TParallelChunk& FChunk;
    TSectionProcessRowProc FProc;
    bool FInherited = false;
    bool FKnown = false; // a header row was read
    bool FOrdered = false;
};

void TCSVFileParserMulti::RunChunks(std::deque<TParallelChunk>& Chunks, int Threads, TChunkSource* Source)
{
    // The workers read the handlers while the rows are handed out: they are the ones
    // the parse began with. A chunk is scanned where it is parsed, so a stream's
    // reader only reads.
    TChunkNumbering numbering;
    TChunkTasks parse(Threads, [this, &numbering](TParallelChunk& chunk, std::size_t index) {
        if (chunk.Error) {
            // The stream failed here: nothing to parse, and no lines on.
            numbering.Number(chunk, index);
            return;
        }
        ScanChunk(chunk);
        numbering.Number(chunk, index);
        TCSVChunkParser parser(*this, chunk);
        try {
            parser.ParseChunk();
        } catch (...) {
            chunk.Error = std::current_exception();
            chunk.ErrorMessage = parser.ErrorMessage();
        }
    });
    for (TParallelChunk& chunk : Chunks)
        parse.Add(chunk);
    bool open = Source != nullptr;
    if (!open)
        parse.Close();
    std::size_t current = 0, next = 0;
    // A stream is read on while the rows wait for a chunk, at most a few chunks per
    // thread ahead of them, and a chunk on for each chunk handed out: no more blocks
    // are held than the workers keep busy.
    const std::size_t ahead = static_cast<std::size_t>(Threads) * 3;
    auto read = [&] {
        if (!open || Chunks.size() >= current + ahead)
            return false;
        const std::size_t before = Chunks.size();
        open = Source->More(Chunks);
        for (std::size_t i = before; i < Chunks.size(); ++i)
            parse.Add(Chunks[i]);
        if (!open)
            parse.Close();
        return true;
    };
    const std::function<bool()> readOn = open ? std::function<bool()>(read) : nullptr;
    std::size_t rowChunk = 0; // the chunk of the row handed out last, kept to the end
    int endSaid = 0;          // what the last line that is not empty so far says
    bool reachedEnd = false;
    auto release = [&](std::size_t index) {
        if (Source && index < Chunks.size() && !Chunks[index].Buffer.isNull())
            Source->Release(Chunks[index]);
    };
    FReplaying = true;
    try {
        bool waited = false; // for the current chunk
        Run([&](std::string_view& row, std::vector<std::string_view>& cells, std::string& scratch) {
            for (;;) {
                if (current == Chunks.size()) {
                    if (read())
                        continue;
                    reachedEnd = true;
                    return false;
                }
                if (!waited) {
                    parse.WaitFor(current, readOn);
                    waited = true;
                }
                TParallelChunk& chunk = Chunks[current];
                if (next < chunk.Rows.size()) {
                    if (rowChunk != current)
                        release(rowChunk);
                    rowChunk = current;
                    const TOrderedRow& ordered = chunk.Rows[next++];
                    row = std::string_view(chunk.Data + ordered.Offset, ordered.Size);
                    ZuCSVFileUtils::SplitCSVLine(row, cells, scratch);
                    SetLineNumber(ordered.Line - 1);
                    return true;
                }
                if (chunk.Error) {
                    FErrorMessage = chunk.ErrorMessage;
                    std::rethrow_exception(chunk.Error);
                }
                if (const int said = EndOfReport(chunk.Data + chunk.Begin, chunk.End - chunk.Begin, chunk.First))
                    endSaid = said;
                chunk.Rows = {};
                if (current != rowChunk)
                    release(current);
                next = 0;
                ++current;
                waited = false;
                read();
            }
        });
    } catch (...) {
        FReplaying = false;
        throw;
    }
    FReplaying = false;
    // As the sequential parse leaves it: whether the last line that is not empty is the
    // end-of-report row.
    if (reachedEnd && endSaid != 0)
        FEndOfReportRead = endSaid > 0;
}

void TCSVFileParserMulti::ParseDataParallel(QByteArrayView Data, int Threads)
{
    const char* data = Data.data();
    const auto size = static_cast<std::size_t>(Data.size());
    if (Threads <= 1 || Compressed() || IsUtf16Mark(data, size) || size < 2 * MinChunk) {
        ParseData(Data);
        return;
    }
    FSourceName.clear();

    // Chunks of a few megabytes, several per thread, so a slow one does not hold the rest.
    const std::size_t target = std::clamp<std::size_t>(size / (static_cast<std::size_t>(Threads) * 6), MinChunk, 8 * MinChunk);
    std::deque<TParallelChunk> chunks;
    for (std::size_t begin = 0; begin < size;) {
        const std::size_t end = begin + target >= size ? size : AfterLineEnd(data, size, begin + target);
        TParallelChunk& chunk = chunks.emplace_back();
        chunk.Data = data;
        chunk.Begin = begin;
        chunk.End = end;
        chunk.First = begin == 0;
        chunk.Last = end == size;
        begin = end;
    }
    RunChunks(chunks, Threads, nullptr);
}

namespace {

// Fills Block from At on; true at the end of the stream.
bool Fill(QIODevice& device, QByteArray& block, qint64& at)
{
    while (at < block.size()) {
        const qint64 n = device.read(block.data() + at, block.size() - at);
        if (n < 0)
            throw EInOutError(QStringLiteral("Could not read the data: ") + device.errorString());
        if (n == 0)
            return true;
        at += n;
    }
    return false;
}

// A stream read in blocks of a megabyte or so cut at line ends, into the buffers of
// chunks already handed out where there are some: fresh ones would cost a page fault
// every few kilobytes, about as much as inflating them.
class TStreamChunks final : public TChunkSource
{
public:
    TStreamChunks(QIODevice& device, QByteArray first) : FDevice(device), FCarry(std::move(first)) {}

    bool More(std::deque<TParallelChunk>& chunks) override
    {
        if (FCarry.isEmpty() && FAtEnd)
            return false;
        // The first block is cut as it is; later ones begin with the line carried over.
        QByteArray block;
        if (FCarry.size() >= static_cast<qsizetype>(MinChunk)) {
            block = std::move(FCarry);
            FCarry = QByteArray();
        } else {
            block = TakeBuffer();
            block.append(FCarry);
        }
        std::size_t cut = 0;
        // Reads until the block holds a line end to cut at (it grows for a longer line).
        for (auto wanted = static_cast<qsizetype>(MinChunk);; wanted = block.size() + static_cast<qsizetype>(MinChunk)) {
            if (!FAtEnd && block.size() < wanted) {
                qint64 at = block.size();
                block.resize(wanted);
                try {
                    FAtEnd = Fill(FDevice, block, at);
                } catch (...) {
                    // Raised when the rows reach it, after any error in the rows before.
                    TParallelChunk& failed = chunks.emplace_back();
                    failed.Error = std::current_exception();
                    failed.Last = true;
                    FAtEnd = true;
                    FCarry = QByteArray();
                    return false;
                }
                block.truncate(static_cast<qsizetype>(at));
            }
            const auto size = static_cast<std::size_t>(block.size());
            if (FAtEnd) {
                cut = size;
                break;
            }
            // The last line end, unless a CR at the very end that an LF may follow.
            const char* data = block.constData();
            std::size_t end = size;
            while (end > 0 && data[end - 1] != '\n' && !(data[end - 1] == '\r' && end < size))
                --end;
            if (end > 0) {
                cut = end;
                break;
            }
        }
        FCarry.resize(block.size() - static_cast<qsizetype>(cut));
        std::memcpy(FCarry.data(), block.constData() + cut, static_cast<std::size_t>(FCarry.size()));
        block.truncate(static_cast<qsizetype>(cut));
        TParallelChunk& chunk = chunks.emplace_back();
        chunk.Buffer = std::move(block);
        chunk.Data = chunk.Buffer.constData();
        chunk.Begin = 0;
        chunk.End = static_cast<std::size_t>(chunk.Buffer.size());
        chunk.First = FFirst;
        chunk.Last = FAtEnd && FCarry.isEmpty();
        FFirst = false;
        return !chunk.Last;
    }

    void Release(TParallelChunk& chunk) override
    {
        chunk.Data = nullptr;
        FSpare.push_back(std::move(chunk.Buffer));
        chunk.Buffer = QByteArray();
    }

private:
    QByteArray TakeBuffer()
    {
        QByteArray buffer;
        if (FSpare.empty()) {
            // Room for a block and the line carried into it.
            buffer.reserve(static_cast<qsizetype>(MinChunk + MinChunk / 16));
        } else {
            buffer = std::move(FSpare.back());
            FSpare.pop_back();
            buffer.resize(0); // keeps its capacity
        }
        return buffer;
    }

    QIODevice& FDevice;
    QByteArray FCarry;
    bool FAtEnd = false;
    bool FFirst = true;
    std::vector<QByteArray> FSpare;
};

} // namespace

void TCSVFileParserMulti::ParseParallel(QIODevice& Data, const QString& SourceName, int Threads)
{
    // The first block tells a text too small to share out, or one to be converted whole.
    QByteArray first(static_cast<qsizetype>(2 * MinChunk), Qt::Uninitialized);
    qint64 filled = 0;
    bool atEnd = Fill(Data, first, filled);
    first.truncate(static_cast<qsizetype>(filled));
    if (Threads <= 1 || Compressed() || IsUtf16Mark(first.constData(), first.size()) || atEnd) {
        // Read whole: what is left of the stream joins the bytes already read.
        while (!atEnd) {
            first.resize(first.size() + static_cast<qsizetype>(MinChunk));
            atEnd = Fill(Data, first, filled);
        }
        first.truncate(static_cast<qsizetype>(filled));
        FSourceName = SourceName;
        TCSVLineReader reader(first);
        RunRows(reader);
        return;
    }
    FSourceName = SourceName;
    TStreamChunks source(Data, std::move(first));
    std::deque<TParallelChunk> chunks;
    RunChunks(chunks, Threads, &source);
}

} // namespace qv
