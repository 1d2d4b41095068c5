#pragma once
// The system report a support person reads: facts about the computer, its locale and
// its folders, then the text of given files. Account details in those files (the key,
// the e-mail addresses, the mobile number) are masked, since the report is meant to be
// copied and sent.

#include <QString>
#include <QStringList>

namespace qv {

class TZuSystemInfo
{
public:
    TZuSystemInfo() = delete;

    // Appends to Info (after an empty line when its last line is not empty) the
    // sections General, Locale and Folders, then for each existing file of Files an
    // empty line, "------ <name> ------" and its lines; a file that cannot be read
    // gives "Error loading <path> : <reason>" instead.
    static void GetSystemInfo(QStringList& Info, const QStringList& Files);

    // The settings whose values never appear in the report.
    static const QStringList& MaskedSettings();
    // line with the value of a masked "Name=Value" setting replaced; others unchanged.
    static QString MaskLine(const QString& line);
};

} // namespace qv
