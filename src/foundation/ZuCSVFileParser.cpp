#include "ZuCSVFileParser.h"

#include "Exception.h"
#include "Logger.h"
#include "ZuCSVCompression.h"
#include "ZuCSVFileUtils.h"
#include "ZuExceptions.h"

#include <QFile>

#include <charconv>
#include <limits>
#include <type_traits>

namespace qv {

namespace {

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

// Plain decimals ("-12.25", "8000.1") of up to 15 digits are read exactly from their
// digits and one division by a power of ten (both exact, so the quotient is the
// correctly rounded value); everything else goes to from_chars.
bool ParseSimpleDecimal(std::string_view text, double& value)
{
    static constexpr double PowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                             1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (text.empty() || text.size() > 17)
        return false;
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = *p == '-';
    p += negative;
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
    if (bad || digits == 0 || digits > 15)
        return false;
    const double magnitude = static_cast<double>(mantissa) / PowersOfTen[decimals];
    value = negative ? -magnitude : magnitude;
    return true;
}

// A decimal number with "." as separator and an optional exponent; blanks around it
// are allowed.
bool ParseFloat(std::string_view text, double& value)
{
    if (ParseSimpleDecimal(text, value))
        return true;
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
void TCSVFileParserAbs::Run(TNext&& Next)
{
    FCurrentValues.clear();
    FSetValues.clear();
    FColumnIndexes.clear();
    FErrorMessage.clear();
    FCurrentRow = 0;
    FLineNumber = 0;
    FCurrentLine = {};
    BeforeParse();
    bool Continue = true;
    try {
        std::string_view line;
        if (!FCompressed) {
            while (Continue && Next(line, FCurrentValues, FScratch)) {
                ++FLineNumber;
                CheckLineStart(line, FCurrentValues);
                FCurrentLine = line;
                HandleRow(Continue);
            }
        } else {
            while (Continue && Next(line, FLineValues, FScratch)) {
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

void TCSVFileParserAbs::CheckLineStart(std::string_view& Line, std::vector<std::string_view>& Cells)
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
    Run([&Reader](std::string_view& line, std::vector<std::string_view>& cells, std::string& scratch) {
        return Reader.ReadRow(line, cells, scratch);
    });
}

void TCSVFileParserAbs::KeepCurrentRow()
{
    // The last line and row point into buffers that end with the parse: copy them.
    FLastLine.assign(FCurrentLine);
    FCurrentLine = FLastLine;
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
    FSourceName = file ? file->fileName() : QString();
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

double TCSVFileParserAbs::AsFloat(int Index) const
{
    const std::string_view text = Cell(Index);
    double value = 0;
    if (!ParseFloat(text, value))
        throw EConvertError(Quoted(text) + QStringLiteral(" is not a valid floating point value"));
    return value;
}

double TCSVFileParserAbs::AsFloatDef(int Index, double Default) const
{
    double value = 0;
    return ParseFloat(Cell(Index), value) ? value : Default;
}

double TCSVFileParserAbs::AsFloatDef(const QString& ColumnName, double Default) const
{
    return AsFloatDef(IndexOf(ColumnName), Default);
}

bool TCSVFileParserAbs::TryAsFloat(int Index, double& Value) const
{
    return ParseFloat(Cell(Index), Value);
}

bool TCSVFileParserAbs::TryAsFloat(const QString& ColumnName, double& Value) const
{
    return TryAsFloat(IndexOf(ColumnName), Value);
}

bool TCSVFileParserAbs::TryAsDateTime(int Index, TDateTime& Value) const
{
    // The market operator's own form is read straight from the bytes.
    const std::string_view text = Cell(Index);
    if (FDefaultDateFormat && ParseMarketDateTime(text, Value))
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
    FSectionRowHandlers.insert(TSectionHandlers::GenerateKey(SchemaName, SectionName),
                               {std::move(AcceptHeaderRowFunc), std::move(AcceptDataRowFunc),
                                std::move(ProcessDataRowProc)});
}

void TCSVFileParserMulti::Clear()
{
    TCSVFileParserAbs::Clear();
    FSectionRowHandlers.clear();
    FCurrentSectionHandler.Clear();
}

void TCSVFileParserMulti::ProcessHeaderRow(bool& Continue)
{
    FEndOfReportRead = false;
    Continue = true;
    if (FSectionProc)
        FSectionProc(*this, Continue);
    if (!Continue)
        return;
    if (ColumnCount() >= 3) {
        const auto it = FSectionRowHandlers.constFind(TSectionHandlers::GenerateKey(AsString(1), AsString(2)));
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
    if (FCurrentSectionHandler.ProcessDataRowProc)
        FCurrentSectionHandler.ProcessDataRowProc(*this);
}

} // namespace qv
