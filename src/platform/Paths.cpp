/*
 * Takes "/"-delimited paths apart and joins them by text alone, without asking the file system.
 * The Extract and Change routines share two searches, for the last delimiter and for the
 * extension's dot, and a result of -1 from either means none was found.
 */
#include "Paths.h"

#include "Exception.h"


namespace qv {

namespace {
void CheckPath(const QString& path)
{
    if (path.contains(QChar(0)))
        throw EArgumentException(QStringLiteral("Invalid characters in path"));
}

qsizetype LastDelimiter(const QString& path) { return path.lastIndexOf(PathDelim); }

qsizetype ExtensionStart(const QString& path)
{
    // The dot counts only behind the last delimiter: "a.b/c" has its dot at 1 and its delimiter at
    // 3, so it has no extension. In ".profile" the dot at 0 is past -1, so the whole name is the
    // extension.
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > LastDelimiter(path) ? dot : -1;
}
} // namespace

QString TPath::Combine(const QString& first, const QString& second)
{
    CheckPath(first);
    CheckPath(second);
    if (second.startsWith(PathDelim) || first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return IncludeTrailingPathDelimiter(first) + second;
}

QString IncludeTrailingPathDelimiter(const QString& path)
{
    return path.endsWith(PathDelim) ? path : path + PathDelim;
}

QString ExcludeTrailingPathDelimiter(const QString& path)
{
    QString r = path;
    // Stops at one character, so "/" and "//" both give "/" and the root never becomes empty.
    while (r.size() > 1 && r.endsWith(PathDelim))
        r.chop(1);
    return r;
}

QString ExtractFileName(const QString& path) { return path.mid(LastDelimiter(path) + 1); }

QString ExtractFilePath(const QString& path) { return path.left(LastDelimiter(path) + 1); }

QString ExtractFileDir(const QString& path)
{
    const qsizetype i = LastDelimiter(path);
    // Keeps the root's delimiter: "/a" gives "/", "/a/b" gives "/a", and "a" gives "".
    return i <= 0 ? path.left(i + 1) : path.left(i);
}

QString ExtractFileExt(const QString& path)
{
    const qsizetype i = ExtensionStart(path);
    return i < 0 ? QString() : path.mid(i);
}

QString ChangeFileExt(const QString& path, const QString& ext)
{
    const qsizetype i = ExtensionStart(path);
    return (i < 0 ? path : path.left(i)) + ext;
}

bool IsHiddenNameCharacter(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString PrintableName(const QString& name)
{
    QString shown;
    for (const QChar c : name)
        if (IsHiddenNameCharacter(c))
            shown += QStringLiteral("<U+%1>").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
        else
            shown += c;
    return shown;
}

} // namespace qv
