#pragma once
// Text helpers used across the program: cutting a text at a separator, casing, a
// case-insensitive sort comparison, and one-line comma-separated lists.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <span>

namespace qv {

namespace ZuStrUtils {
// Case-insensitive for the letters A to Z only, every other character by its code;
// -1, 0 or 1.
int CompareTextSign(QStringView a, QStringView b);
} // namespace ZuStrUtils

class TStrUtils
{
public:
    TStrUtils() = delete;

    using TMatchEvaluator = std::function<QString(const QRegularExpressionMatch&)>;

    // The first letter upper-cased and everything after it lower-cased in the user's
    // locale; what comes before the first letter is kept.
    static QString Capitalise(const QString& s);
    // The text before the first Seperator. A separator at the very start counts as
    // missing, so a text that begins with it is never cut to nothing.
    static QString LeftOf(const QString& source, QStringView seperator, bool copyIfNotFound);
    static QString RightOf(const QString& source, QStringView seperator, bool copyIfNotFound);
    // The text starting one character after the start of LeftSeperator up to the
    // first RightSeperator after it (mostLeft) or the last one in Source.
    static QString Extract(const QString& source, QStringView leftSeperator, QStringView rightSeperator,
                           bool mostLeft);
    // Raises EArgumentException naming the pattern when it is not a valid expression.
    static QString Replace(const QString& input, const QString& pattern, const TMatchEvaluator& evaluator,
                           QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);
    // "LiveDataAvailable" -> "Live Data Available"; only ASCII letters are looked at.
    static QString SeparateCapitalisedWords(const QString& aPhrase);
};

// One line of comma-separated texts, as unit lists are kept in settings and files.
class TSimpleCSV
{
public:
    TSimpleCSV() = delete;

    // Blanks and control characters separate items as commas do; an item in double
    // quotes keeps its commas and blanks ("" inside stands for one quote).
    static QStringList CSVToList(QStringView csv);
    // Joins without quoting; empty leading items leave no trace.
    static QString ListToCSV(const QStringList& list);
    static QString ArrayToCSV(std::span<const QString> aArray);
    // Exact, case-sensitive match of a whole item, blanks included.
    static bool ValueInCSV(const QString& csv, const QString& value);
};

} // namespace qv
