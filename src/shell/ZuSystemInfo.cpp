/*
 * Builds a plain-text report as a list of lines added to the caller's list. GetSystemInfo writes
 * three fixed sections of "label:\tvalue" lines and then copies in the given files. Each copied
 * line passes through MaskLine, which looks up the setting's name in MaskedSettings. One moment
 * and one set of user format settings are taken at the start and reused, so the current time and
 * the date and time examples agree with each other.
 */
#include "ZuSystemInfo.h"

#include "Format.h"
#include "ZuDateUtils.h"
#include "ZuOperatingSystem.h"
#include "ZuUtils.h"
#include "ZuVersionInfo.h"
#include "ZuWinInet.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QStringDecoder>

namespace qv {

namespace {

// Qt gives an empty string when it cannot determine the location; the report line then shows its
// label alone.
QString Folder(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

// "<format> <example>" as the locale section shows each format.
QString WithExample(const QString& format, const QString& example) { return format + QStringLiteral(" <") + example + u'>'; }

} // namespace

// The list is built on the first call and shared afterwards, so the reference stays good for later
// calls. Adding a name here is enough for MaskLine to mask that setting.
const QStringList& TZuSystemInfo::MaskedSettings()
{
    static const QStringList names = {QStringLiteral("User.Key"), QStringLiteral("User.Email"),
                                      QStringLiteral("User.EmailAlert"), QStringLiteral("User.MobileNumber")};
    return names;
}

// The line is cut at its first '=', so a value that itself holds one is replaced whole:
// "User.Key=a=b" becomes "User.Key=********". The name is compared without outer blanks and
// without regard to case, but the text up to the '=' is kept as written.
QString TZuSystemInfo::MaskLine(const QString& line)
{
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return line;
    const QString name = line.left(equals).trimmed();
    if (!MaskedSettings().contains(name, Qt::CaseInsensitive))
        return line;
    // A blank value stays empty, so the reader can still tell an unset setting from a set one. The
    // stars are a fixed eight and do not show the value's length.
    return line.left(equals + 1) + (line.mid(equals + 1).trimmed().isEmpty() ? QString() : QStringLiteral("********"));
}

void TZuSystemInfo::GetSystemInfo(QStringList& Info, const QStringList& Files)
{
    if (!Info.isEmpty() && !Info.last().isEmpty())
        Info << QString();
    const TDateTime now = ZuDateUtils::OffsetNow();
    const TFormatSettings user = TFormatSettings::User();

    Info << QStringLiteral("------ General ------");
    Info << QStringLiteral("Current time:\t") + DateTimeToStr(now, user);
    Info << QStringLiteral("Time zone:\t") + ZuDateUtils::TimeZoneName();
    Info << QString();
    Info << QStringLiteral("Software Version:\t") + TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileVersion);
    Info << QStringLiteral("Software Architecture:\t") + TZuOperatingSystem::GetApplicationArchitecture();
    Info << QStringLiteral("Software Build:\tRelease");
    Info << QStringLiteral("Computer Name:\t") + TZuOperatingSystem::GetComputerName();
    Info << QStringLiteral("User Name:\t") + TZuOperatingSystem::GetUserName();
    Info << QStringLiteral("Is Administrator:\t") + TZuOperatingSystem::IsAdministrator();
    Info << QStringLiteral("IP Address:\t") + TZuWinInet::GetClientIPAddresses().join(u',');
    Info << QStringLiteral("Windows Name:\t") + TZuOperatingSystem::GetOSName();
    Info << QStringLiteral("Windows Version:\t") + TZuOperatingSystem::GetOSVersion();
    Info << QStringLiteral("Windows Version Alt:\t") + TZuOperatingSystem::GetOSVersionAlternate();
    Info << QStringLiteral("Windows Architecture:\t") + TZuOperatingSystem::GetOSArchitecture();
    Info << QString();

    const QLocale system = QLocale::system();
    Info << QStringLiteral("------ Locale ------");
    Info << QStringLiteral("Default Language:\t") + QLocale::languageToString(system.language());
    const QStringList languages = system.uiLanguages();
    // At most 40 languages are listed, numbered from 1. The region is lost here: "en-US" and
    // "en-GB" both print as English.
    for (qsizetype n = 0; n < languages.size() && n < 40; ++n)
        Info << QStringLiteral("Language %1:\t").arg(n + 1) + QLocale::languageToString(QLocale(languages[n]).language());
    Info << QStringLiteral("Short date format:\t") + WithExample(user.ShortDateFormat, FormatDateTime(u"ddddd", now));
    Info << QStringLiteral("Long date format:\t") + WithExample(user.LongDateFormat, FormatDateTime(u"dddddd", now));
    Info << QStringLiteral("Short time format:\t") + WithExample(user.ShortTimeFormat, FormatDateTime(u"t", now));
    Info << QStringLiteral("Long time format:\t") + WithExample(user.LongTimeFormat, FormatDateTime(u"tt", now));
    Info << QStringLiteral("Positive number format:\t") + FloatToStr(123456789.12);
    Info << QStringLiteral("Negative number format:\t") + FloatToStr(-123456789.12);
    // The width of 15 can pad the number with blanks, which the trim takes off again.
    Info << QStringLiteral("Positive currency format:\t") + Format(u"%15.2m", {123456789.12}).trimmed();
    Info << QStringLiteral("Negative currency format:\t") + Format(u"%15.2m", {-123456789.12}).trimmed();
    Info << QString();

    Info << QStringLiteral("------ Folders ------");
    Info << QStringLiteral("Executable:\t") + QCoreApplication::applicationFilePath();
    Info << QStringLiteral("AppData Env:\t") + qEnvironmentVariable("AppData");
    Info << QStringLiteral("MyDocs:\t") + Folder(QStandardPaths::DocumentsLocation);
    Info << QStringLiteral("MyDocs (all):\t") + TUtils::GetSystemPath(SpecialFolder::CommonDocuments);
    Info << QStringLiteral("Temp:\t") + Folder(QStandardPaths::TempLocation);
    Info << QStringLiteral("AppData:\t") + TUtils::GetSystemPath(SpecialFolder::AppData);
    Info << QStringLiteral("Local AppData:\t") + TUtils::GetSystemPath(SpecialFolder::LocalAppData);
    Info << QStringLiteral("Common AppData:\t") + Folder(QStandardPaths::GenericConfigLocation);
    Info << QStringLiteral("Windows:\t");
    Info << QStringLiteral("System:\t");

    for (const QString& path : Files) {
        // Empty names, folders and missing files are passed over without a heading. A file that
        // exists but will not open has its heading already, and the error line stands under it.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        Info << QString();
        Info << QStringLiteral("------ ") + QFileInfo(path).fileName() + QStringLiteral(" ------");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            Info << QStringLiteral("Error loading ") + QFileInfo(path).absoluteFilePath() + QStringLiteral(" : ") +
                        file.errorString();
            continue;
        }
        // The decoder drops a leading byte order mark by default; left in, it would become part of
        // the first line's name and MaskLine would not recognise that name.
        QString text = QStringDecoder(QStringDecoder::Utf8).decode(file.readAll());
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Without this the split would add an empty line after the last one: "a\nb\n" should give
        // two lines. Just one newline is taken, so "a\n\n" still gives "a" and an empty line.
        if (text.endsWith(u'\n'))
            text.chop(1);
        for (const QString& line : text.split(u'\n'))
            Info << MaskLine(line);
    }
}

} // namespace qv
