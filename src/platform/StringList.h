#pragma once
// The ordered list of text lines of the original run-time library, with its
// Name=Value access, its delimited ("comma") text and its file loading and saving.
//
// Comparisons (IndexOf, IndexOfName, Values) ignore letter case unless CaseSensitive
// is set; case is folded the Unicode way, which agrees with the original's
// locale-aware comparison for the texts the program stores.

#include "TextFile.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qv {

class TStringList
{
public:
    TStringList() = default;
    explicit TStringList(const QStringList& lines) : FStrings(lines) {}
    virtual ~TStringList() = default;

    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;
    TStringList(TStringList&&) noexcept = default;
    TStringList& operator=(TStringList&&) noexcept = default;

    int Count() const noexcept { return static_cast<int>(FStrings.size()); }
    bool IsEmpty() const noexcept { return FStrings.isEmpty(); }
    // Index errors raise EArgumentException "List index out of bounds (<index>)".
    const QString& Strings(int index) const;
    void SetStrings(int index, const QString& value);
    const QString& operator[](int index) const { return Strings(index); }
    const QStringList& Lines() const noexcept { return FStrings; }
    QStringList::const_iterator begin() const { return FStrings.cbegin(); }
    QStringList::const_iterator end() const { return FStrings.cend(); }

    int Add(const QString& value);
    void AddStrings(const QStringList& values);
    void Insert(int index, const QString& value);
    void Delete(int index);
    void Clear() { FStrings.clear(); }
    void Assign(const QStringList& lines) { FStrings = lines; }

    // The first line equal to value, or -1.
    int IndexOf(QStringView value) const;

    // Name=Value lines. A line's name is the text before its first separator; a line
    // without one has no name and never matches.
    int IndexOfName(QStringView name) const;
    QString Names(int index) const;
    // The text after the line's first separator; empty when it has none.
    QString ValueFromIndex(int index) const;
    // The value of the first line of that name; empty when there is none.
    QString Values(QStringView name) const;
    // Replaces the first line of that name in place (spelling the name as given now),
    // or appends Name=Value. An empty value deletes the line.
    void SetValues(const QString& name, const QString& value);

    bool CaseSensitive() const noexcept { return FCaseSensitive; }
    void SetCaseSensitive(bool value) noexcept { FCaseSensitive = value; }
    QChar NameValueSeparator() const noexcept { return FNameValueSeparator; }
    void SetNameValueSeparator(QChar value) noexcept { FNameValueSeparator = value; }

    // Delimited text. On reading, an item is quoted when it holds the delimiter, the
    // quote character or (unless StrictDelimiter) a character up to the blank, with
    // inner quote characters doubled; a list of one empty item reads as two quote
    // characters. On writing, items are split at the delimiter and (unless
    // StrictDelimiter) at any run of characters up to the blank; an item that starts
    // with the quote character runs to the matching closing one. A quote character of
    // U+0000 switches quoting off both ways.
    QChar Delimiter() const noexcept { return FDelimiter; }
    void SetDelimiter(QChar value) noexcept { FDelimiter = value; }
    QChar QuoteChar() const noexcept { return FQuoteChar; }
    void SetQuoteChar(QChar value) noexcept { FQuoteChar = value; }
    bool StrictDelimiter() const noexcept { return FStrictDelimiter; }
    void SetStrictDelimiter(bool value) noexcept { FStrictDelimiter = value; }
    QString DelimitedText() const;
    void SetDelimitedText(QStringView text);
    // Delimited text with "," and a double quote; StrictDelimiter still applies.
    QString CommaText() const;
    void SetCommaText(QStringView text);

    // Every line followed by CR LF; set: lines ended by CR LF, LF or a lone CR.
    QString Text() const { return TextFile::JoinLines(FStrings); }
    void SetText(QStringView text) { FStrings = TextFile::SplitLines(text); }

    // The encoding and byte-order mark of the last file loaded or saved; a new list
    // has UTF-8 without a mark.
    TTextEncoding Encoding() const noexcept { return FFormat.Encoding; }
    bool WriteBOM() const noexcept { return FFormat.ByteOrderMark; }
    const TTextFormat& FileFormat() const noexcept { return FFormat; }
    void SetFileFormat(const TTextFormat& format) noexcept { FFormat = format; }

    // Replaces the lines by the file's; on an error (EInOutError) nothing changes.
    void LoadFromFile(const QString& fileName);
    // Saves atomically in the list's format (see TextFile::Write); raises EInOutError.
    void SaveToFile(const QString& fileName, TFileAccess access = TFileAccess::faShared);

private:
    bool Same(QStringView a, QStringView b) const;
    void CheckIndex(int index, int count) const;
    QString DelimitedText(QChar delimiter, QChar quote) const;
    void SetDelimitedText(QStringView text, QChar delimiter, QChar quote);

    QStringList FStrings;
    bool FCaseSensitive = false;
    bool FStrictDelimiter = false;
    QChar FDelimiter = u',';
    QChar FQuoteChar = u'"';
    QChar FNameValueSeparator = u'=';
    TTextFormat FFormat;
};

} // namespace qv
