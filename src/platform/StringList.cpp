/*
 * Keeps an ordered list of text lines and reads it in three ways: by index, as Name=Value pairs
 * and as one delimited text. Indexed access goes through one range check and name access through
 * IndexOfName, which finds the first match by a linear search. The public delimited and comma
 * forms hand their characters to one private writer and one private parser, built so that what the
 * first writes the second can read back. The file format travels with the list from loading to
 * saving.
 */
#include "StringList.h"

#include "Exception.h"

namespace qv {

namespace {

constexpr QChar NoQuote = QChar(0);

bool IsBlank(QChar c)
{
    // Control characters such as tab, CR and LF count as blanks too, but a no-break space does
    // not.
    return c.unicode() <= u' ';
}

} // namespace

bool TStringList::Same(QStringView a, QStringView b) const
{
    return a.compare(b, FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

// The bound comes from the caller because Insert passes Count() + 1: in a list of 3 lines, index 3
// is valid there and appends, while elsewhere it raises.
void TStringList::CheckIndex(int index, int count) const
{
    if (index < 0 || index >= count)
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(index));
}

const QString& TStringList::Strings(int index) const
{
    CheckIndex(index, Count());
    return FStrings[index];
}

void TStringList::SetStrings(int index, const QString& value)
{
    CheckIndex(index, Count());
    FStrings[index] = value;
}

int TStringList::Add(const QString& value)
{
    FStrings.append(value);
    return Count() - 1;
}

void TStringList::AddStrings(const QStringList& values)
{
    FStrings.append(values);
}

void TStringList::Insert(int index, const QString& value)
{
    CheckIndex(index, Count() + 1);
    FStrings.insert(index, value);
}

void TStringList::Delete(int index)
{
    CheckIndex(index, Count());
    FStrings.removeAt(index);
}

int TStringList::IndexOf(QStringView value) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Same(FStrings[i], value))
            return i;
    }
    return -1;
}

int TStringList::IndexOfName(QStringView name) const
{
    for (int i = 0; i < Count(); ++i) {
        const QString& line = FStrings[i];
        // Only the first separator divides the line: "a=b=c" has the name "a" and the value "b=c".
        // A line "=x" has an empty name, which an empty name asked for does match.
        const qsizetype separator = line.indexOf(FNameValueSeparator);
        if (separator >= 0 && Same(QStringView(line).first(separator), name))
            return i;
    }
    return -1;
}

QString TStringList::Names(int index) const
{
    const QString& line = Strings(index);
    const qsizetype separator = line.indexOf(FNameValueSeparator);
    return separator < 0 ? QString() : line.first(separator);
}

QString TStringList::ValueFromIndex(int index) const
{
    const QString& line = Strings(index);
    const qsizetype separator = line.indexOf(FNameValueSeparator);
    return separator < 0 ? QString() : line.sliced(separator + 1);
}

QString TStringList::Values(QStringView name) const
{
    const int index = IndexOfName(name);
    return index < 0 ? QString() : ValueFromIndex(index);
}

void TStringList::SetValues(const QString& name, const QString& value)
{
    const int index = IndexOfName(name);
    if (value.isEmpty()) {
        // Only the first line of that name goes. If the name occurs again, the next such line is
        // the one Values finds afterwards.
        if (index >= 0)
            FStrings.removeAt(index);
        return;
    }
    QString line = name + FNameValueSeparator + value;
    if (index < 0)
        FStrings.append(std::move(line));
    else
        FStrings[index] = std::move(line);
}

QString TStringList::DelimitedText() const
{
    return DelimitedText(FDelimiter, FQuoteChar);
}

void TStringList::SetDelimitedText(QStringView text)
{
    SetDelimitedText(text, FDelimiter, FQuoteChar);
}

QString TStringList::CommaText() const
{
    return DelimitedText(u',', u'"');
}

void TStringList::SetCommaText(QStringView text)
{
    SetDelimitedText(text, u',', u'"');
}

QString TStringList::DelimitedText(QChar delimiter, QChar quote) const
{
    // One empty item must not read back as no item at all.
    if (FStrings.size() == 1 && FStrings.front().isEmpty())
        return quote == NoQuote ? QString() : QString(2, quote);

    // With "," and a double quote, the items a b and c"d are written as "a b","c""d". Under
    // StrictDelimiter the first stays unquoted, as blanks do not split there.
    const auto needsQuotes = [&](const QString& item) {
        for (QChar c : item) {
            if (c == delimiter || c == quote || (!FStrictDelimiter && IsBlank(c)))
                return true;
        }
        return false;
    };
    QString text;
    for (qsizetype i = 0; i < FStrings.size(); ++i) {
        if (i > 0)
            text.append(delimiter);
        const QString& item = FStrings[i];
        if (quote == NoQuote || !needsQuotes(item)) {
            text.append(item);
            continue;
        }
        text.append(quote);
        for (QChar c : item) {
            text.append(c);
            if (c == quote)
                text.append(c);
        }
        text.append(quote);
    }
    return text;
}

void TStringList::SetDelimitedText(QStringView text, QChar delimiter, QChar quote)
{
    const bool strict = FStrictDelimiter;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        if (!strict) {
            while (i < n && IsBlank(text[i]))
                ++i;
        }
    };

    QStringList items;
    skipBlanks();
    while (i < n) {
        QString item;
        // Quoting is recognised only at the start of an item; a quote character further in is
        // plain text.
        if (quote != NoQuote && text[i] == quote) {
            // Runs to the closing quote, or to the end when there is none; whatever
            // follows the closing quote up to the next separator is the next item.
            ++i;
            while (i < n) {
                if (text[i] == quote) {
                    // A doubled quote character stands for one within the item, so both are passed
                    // over and reading goes on.
                    if (i + 1 < n && text[i + 1] == quote) {
                        item.append(quote);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.append(text[i]);
                ++i;
            }
        } else {
            const qsizetype start = i;
            // May take nothing, as between the commas of "a,,b", which gives an empty item. The
            // loop still advances, because the delimiter it stopped at is consumed below.
            while (i < n && text[i] != delimiter && !(!strict && IsBlank(text[i])))
                ++i;
            item = text.sliced(start, i - start).toString();
        }
        items.append(std::move(item));
        skipBlanks();
        // The delimiter is optional between items: without StrictDelimiter "a b" gives two items,
        // and "a, b," gives a, b and an empty one.
        if (i < n && text[i] == delimiter) {
            // Only a delimiter that is the very last character adds an empty last item;
            // one followed by blanks alone does not.
            if (i + 1 == n)
                items.append(QString());
            ++i;
            skipBlanks();
        }
    }
    // Replaced only at the end, so text may be a view into one of the list's own lines.
    FStrings = std::move(items);
}

void TStringList::LoadFromFile(const QString& fileName)
{
    TTextFormat format;
    QStringList lines = TextFile::ReadLines(fileName, format);
    // Lines and format are taken over only after the read has succeeded, so an exception leaves
    // both as they were.
    FStrings = std::move(lines);
    FFormat = format;
}

void TStringList::SaveToFile(const QString& fileName, TFileAccess access)
{
    // The format that Write returns becomes the list's own and is used for the next save; if Write
    // raises, the old one stays.
    FFormat = TextFile::Write(fileName, Text(), FFormat, access);
}

} // namespace qv
