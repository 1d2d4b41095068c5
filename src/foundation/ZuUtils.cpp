/*
 * Gathers helpers for files, folders, system queries, number comparison and plurals, plus three
 * small state holders: a counter, a quantity budget and a task timer. Reading part of a text file
 * first picks the encoding from the byte-order mark. Byte encodings are then searched for line
 * ends as raw bytes, so only the needed blocks are read, while wide encodings are decoded before
 * lines are counted. The counter recomputes its finished flag after each move, and its enumerator
 * reads that flag. The task timer stores only the latest event of each kind and derives pending,
 * running and due from their order.
 */
#include "ZuUtils.h"

#include "ZuCSVFileUtils.h"

#include "Container.h"
#include "Paths.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>

#include <cmath>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Turns a missing shell into an exception, so callers can use the result without a null test.
IShellPtr RequireShell()
{
    IShellPtr shell = TContainer::Global().TryResolve<IShell>();
    if (!shell)
        throw EUnexpectedException(QStringLiteral("No desktop shell is registered to open files and folders"));
    return shell;
}

void OpenForReading(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(file.fileName(), file.errorString()));
}

// A leading byte-order mark is dropped.
QString Decode(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding);
    return decoder.decode(bytes);
}

// Line breaks in text, CR LF counted once, also when the CR ended the previous chunk.
qsizetype CountLineBreaks(QStringView text, bool& pendingCR)
{
    qsizetype count = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            if (!pendingCR)
                ++count;
            pendingCR = false;
        } else if (c == u'\r') {
            ++count;
            pendingCR = true;
        } else {
            pendingCR = false;
        }
    }
    return count;
}

// Only a byte-order mark or similar evidence at the start of the data decides; otherwise the
// caller's choice holds.
QStringConverter::Encoding EncodingOf(QByteArrayView head, QStringConverter::Encoding otherwise)
{
    return QStringConverter::encodingForData(head).value_or(otherwise);
}

// True where a byte 0x0A or 0x0D can be taken for a line end without decoding. In UTF-16 it may be
// half of another character, as in U+010A.
bool IsByteEncoding(QStringConverter::Encoding e)
{
    return e != QStringConverter::Utf16 && e != QStringConverter::Utf16LE && e != QStringConverter::Utf16BE
           && e != QStringConverter::Utf32 && e != QStringConverter::Utf32LE && e != QStringConverter::Utf32BE;
}

// Appends the lines of bytes in a byte encoding, each decoded on its own, so that no
// copy of the whole text is made beside the lines; at most maxLines of them. A damaged
// character stays in its line. fromStart: the bytes begin the file, so a UTF-8
// byte-order mark there is dropped.
void AppendByteLines(TStringList& strings, QByteArrayView bytes, QStringConverter::Encoding encoding,
                     qsizetype maxLines, bool fromStart)
{
    if (fromStart && encoding == QStringConverter::Utf8 && bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Stateless keeps a character cut off at the end of one line from spilling into the next.
    // ConvertInitialBom keeps U+FEFF at the start of a line as text, since each decode call would
    // otherwise take it for a byte-order mark.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // Stops at the end of the bytes, so a final line break adds no empty line: "a\n\nb\n" gives
    // "a", "" and "b".
    for (qsizetype n = 0; p < end && n < maxLines; ++n) {
        const char* stop = ZuCSVFileUtils::FindLineEnd(p, end);
        strings.Add(decoder.decode(QByteArrayView(p, stop - p)));
        p = stop;
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
    }
}

void LoadFirstLines(TStringList& strings, QFile& file, int lineCount)
{
    constexpr qint64 Chunk = 64 * 1024;
    QByteArray head = file.read(Chunk);
    const QStringConverter::Encoding encoding = EncodingOf(head, QStringConverter::Utf8);
    if (!IsByteEncoding(encoding)) {
        // One decoder serves all chunks, because it carries a character split at a chunk's end
        // over to the next one.
        QStringDecoder decoder(encoding);
        QString text = decoder.decode(head);
        bool pendingCR = false;
        qsizetype breaks = CountLineBreaks(text, pendingCR);
        while (breaks < lineCount && !file.atEnd()) {
            const QString more = decoder.decode(file.read(Chunk));
            breaks += CountLineBreaks(more, pendingCR);
            text += more;
        }
        // The last chunk usually holds more lines than were asked for, hence the cut.
        strings.AddStrings(TextFile::SplitLines(text).mid(0, lineCount));
        return;
    }
    // Only the blocks up to the end of the last line asked for are read, and each line
    // end is looked for once.
    QByteArray bytes = std::move(head);
    // scanned is the offset up to which line ends have been dealt with, and found the number of
    // lines completed before it.
    qsizetype scanned = 0;
    int found = 0;
    for (;;) {
        while (found < lineCount) {
            // Taken afresh in each round, since appending a block can move the buffer.
            const char* const begin = bytes.constData();
            const char* const stop = ZuCSVFileUtils::FindLineEnd(begin + scanned, begin + bytes.size());
            // A CR at the end of what is read may be the first half of a CR LF.
            if (stop == begin + bytes.size() || (*stop == '\r' && stop + 1 == begin + bytes.size() && !file.atEnd())) {
                // After a text without a line end this is the end of the buffer, so nothing is
                // searched twice. After a trailing CR it is the CR itself, which is then seen
                // again together with the next block.
                scanned = stop - begin;
                break;
            }
            ++found;
            const bool crlf = *stop == '\r' && stop + 1 < begin + bytes.size() && stop[1] == '\n';
            scanned = stop - begin + (crlf ? 2 : 1);
        }
        if (found >= lineCount || file.atEnd())
            break;
        const QByteArray more = file.read(Chunk);
        if (more.isEmpty())
            break;
        bytes += more;
    }
    // With enough lines found, the bytes end just after the last break. Otherwise everything read
    // is passed on, including a last line without a break.
    AppendByteLines(strings, QByteArrayView(bytes).first(found >= lineCount ? scanned : bytes.size()), encoding,
                    lineCount, true);
}

// Counts line ends backwards in blocks until lineCount of them are passed, then reads from there
// to the end. For 2 lines of "a\nb\nc\n" the final LF is left out, the LFs at offsets 3 and 1 are
// counted, and reading starts at offset 2. The file must not be empty; LoadLines sees to that.
void LoadLastLines(TStringList& strings, QFile& file, int lineCount)
{
    const qint64 size = file.size();
    // peek leaves the position at 0, so the readAll below still gets the whole file. Four bytes
    // hold the longest byte-order mark, that of UTF-32.
    const QByteArray head = file.peek(4);
    const QStringConverter::Encoding encoding = EncodingOf(head, QStringConverter::Utf8);
    if (!IsByteEncoding(encoding)) {
        // A line-feed byte is no line end in a wide encoding: decode the whole file.
        const QStringList all = TextFile::SplitLines(Decode(file.readAll(), encoding));
        strings.AddStrings(all.mid(std::max<qsizetype>(0, all.size() - lineCount)));
        return;
    }
    // Scan back from the last byte but one, so that a final line break is not counted.
    // A line ends at an LF, or at a CR that no LF follows, as when reading forwards.
    constexpr qint64 Block = 4096;
    // Stays 0 when the file has fewer lines than asked for, so the whole file is taken.
    qint64 start = 0;
    qint64 end = size - 1;
    char after = 0; // the byte after the block being scanned
    if (end > 0) {
        file.seek(end);
        const QByteArray last = file.read(1);
        // Lets the scan see that a CR just before the final LF belongs to that break and must not
        // be counted.
        after = last.isEmpty() ? 0 : last[0];
    }
    int found = 0;
    while (end > 0 && found < lineCount) {
        const qint64 from = std::max<qint64>(0, end - Block);
        file.seek(from);
        const QByteArray block = file.read(end - from);
        for (qint64 i = block.size() - 1; i >= 0; --i) {
            const char c = block[i];
            // For the last byte of a block the following byte lies in the block scanned before it,
            // so a CR LF split between two blocks still counts once.
            const char next = i + 1 < block.size() ? block[i + 1] : after;
            if ((c == '\n' || (c == '\r' && next != '\n')) && ++found == lineCount) {
                start = from + i + 1;
                break;
            }
        }
        // Saved for the next, earlier block, whose last byte precedes this one.
        after = block.isEmpty() ? after : block[0];
        end = from;
    }
    file.seek(start);
    const QByteArray tail = file.read(size - start);
    AppendByteLines(strings, tail, encoding, lineCount, start == 0);
}

// The tolerance is a millionth of a millionth of the smaller magnitude, but at least 1E-12. So
// 1000 and 1000.0000000005 are equal (tolerance 1E-9), while 1 and 1.0000000005 are not. Callers
// must sort out NaN first.
int CompareWithTolerance(double a, double b)
{
    if (a == b)
        return 0;
    // Opposite infinities would give an infinite tolerance and pass as equal. Equal infinities
    // have already left above.
    if (!std::isfinite(a) || !std::isfinite(b))
        return a < b ? -1 : 1;
    const double epsilon = std::max(1E-12, std::min(std::fabs(a), std::fabs(b)) * 1E-12);
    if (std::fabs(a - b) <= epsilon)
        return 0;
    return a < b ? -1 : 1;
}

bool EndsWithNoCase(const QString& s, QStringView tail)
{
    return s.endsWith(tail, Qt::CaseInsensitive);
}

} // namespace

// --- TUtils ---

void TUtils::ListFiles(const QString& folder, const QString& pattern, TStringList& list, bool includePath)
{
    // As a name filter "*.*" demands a dot and would miss names without one.
    const QString filter = pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
    // One filter, never split at blanks or semicolons as a filter string would be.
    QDir dir(folder);
    dir.setNameFilters({filter});
    // AllEntries takes in subfolders as well as files. The names are added to what list already
    // holds, in no defined order.
    dir.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Unsorted);
    const QStringList names = dir.entryList();
    for (const QString& name : names)
        list.Add(includePath ? TPath::Combine(folder, name) : name);
}

std::int64_t TUtils::MemoryUsage()
{
    // A /proc file has no size: read it to its end rather than asking atEnd().
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("VmRSS:"))
            continue;
        // "VmRSS:     12345 kB"
        const QList<QByteArray> parts = line.mid(6).simplified().split(' ');
        bool ok = false;
        const qint64 kb = parts.value(0).toLongLong(&ok);
        if (!ok || parts.value(1) != "kB")
            return -1;
        return kb * 1024;
    }
    return -1;
}

// Judges by locks and by whether the file can be opened for writing; a program that merely has it
// open without a lock is not noticed. The answer holds only for the moment of the call.
bool TUtils::IsFileInUse(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return false;
    // O_NONBLOCK keeps the open from hanging on a special file such as a pipe. A refusal, for
    // example for lack of write permission, counts as in use; ENOENT means the file vanished after
    // the stat call.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno != ENOENT;
    bool inUse = false;
    // LOCK_NB makes this a test instead of a wait. A lock obtained here goes when the descriptor
    // is closed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        inUse = errno == EWOULDBLOCK;
    if (!inUse) {
        // Open-file-description query: sees fcntl locks of other processes without
        // taking one. (Closing our descriptor still drops this process's own classic
        // fcntl locks on the file; the program takes none.)
        struct flock probe {};
        // A write lock conflicts with read and write locks alike, and start 0 with length 0 covers
        // the whole file. If the query itself fails, the file counts as not in use.
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0;
        probe.l_len = 0;
        if (::fcntl(fd, F_OFD_GETLK, &probe) == 0)
            inUse = probe.l_type != F_UNLCK;
    }
    ::close(fd);
    return inUse;
}

// Stops at the first file in use; an empty list gives false.
bool TUtils::IsFileInUse(std::span<const QString> fileNames)
{
    for (const QString& name : fileNames)
        if (IsFileInUse(name))
            return true;
    return false;
}

bool TUtils::WaitForFileNotInUse(const QString& fileName, std::uint32_t maxWaitTime)
{
    QElapsedTimer timer;
    timer.start();
    // The file is tested before the time, so a maxWaitTime of 0 still makes one test. The calling
    // thread sleeps between tests, and the wait can overrun by about one sleep: with 250 ms the
    // last test comes at about 300 ms.
    while (IsFileInUse(fileName)) {
        if (timer.elapsed() >= static_cast<qint64>(maxWaitTime))
            return false;
        QThread::msleep(100);
    }
    return true;
}

QString TUtils::GetExeDirectory()
{
    // Qt knows the program's folder only once the application object exists; before that the link
    // in /proc gives it.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QString TUtils::GetSystemPath(int specialFolder)
{
    QString path;
    // The flag bits are removed for the choice of folder and looked at again below.
    switch (specialFolder & ~SpecialFolder::FlagMask) {
    case SpecialFolder::Desktop:
    case SpecialFolder::DesktopDirectory:
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case SpecialFolder::Personal:
    // A desktop user has no machine-wide writable documents folder: the program's
    // shared data lives in the user's documents, as TSettings::GetSharedDataFolder has it.
    case SpecialFolder::CommonDocuments:
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case SpecialFolder::MyMusic: path = QStandardPaths::writableLocation(QStandardPaths::MusicLocation); break;
    case SpecialFolder::MyVideo: path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation); break;
    case SpecialFolder::MyPictures: path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); break;
    case SpecialFolder::Profile: path = QStandardPaths::writableLocation(QStandardPaths::HomeLocation); break;
    // The generic locations are shared by all programs, so a caller adds its own subfolder, as
    // GetErrorReportFile does.
    case SpecialFolder::AppData:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        break;
    case SpecialFolder::LocalAppData:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    default: return {};
    }
    if (path.isEmpty())
        return {};
    // mkpath also succeeds when the folder is already there. Without the flag the path is returned
    // whether or not it exists.
    if ((specialFolder & SpecialFolder::FlagCreate) && !QDir().mkpath(path))
        return {};
    return path;
}

// A report beside the program wins over one in the user's configuration folder; an empty result
// means neither exists.
QString TUtils::GetErrorReportFile(const QString& errorReportFileName, const QString& appDataSubDir)
{
    try {
        const QString besideExe = TPath::Combine(GetExeDirectory(), errorReportFileName);
        if (QFileInfo::exists(besideExe))
            return besideExe;
        const QString roaming = GetSystemPath(SpecialFolder::AppData);
        if (!roaming.isEmpty()) {
            const QString inAppData = TPath::Combine(TPath::Combine(roaming, appDataSubDir), errorReportFileName);
            if (QFileInfo::exists(inAppData))
                return inAppData;
        }
    } catch (const Exception&) {
        // A name no file can have (a NUL in it): there is no report.
    }
    return {};
}

bool TUtils::OpenFile(const QString& fileName)
{
    return RequireShell()->OpenFile(fileName);
}

bool TUtils::BrowsePath(const QString& pathName)
{
    return RequireShell()->BrowsePath(pathName);
}

void TUtils::SetServiceDescription(const QString& serviceName, const QString& serviceDescription)
{
    Q_UNUSED(serviceDescription);
    throw EOSError(QStringLiteral("Failed to set service description of \"%1\": there is no service manager for "
                                  "this program on this system")
                       .arg(serviceName));
}

QString TUtils::Join(const QList<std::int32_t>& list, const QString& separator)
{
    QString result;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            result += separator;
        result += QString::number(list[i]);
    }
    return result;
}

std::int64_t TUtils::FileSize(const QString& fileName)
{
    QFile file(fileName);
    // Opening first makes a missing or unreadable file raise, where QFile::size() alone would give
    // 0 for a missing one.
    OpenForReading(file);
    return file.size();
}

// --- ZuUtils ---

QString ZuUtils::HtmlLink(const QString& url, const QString& caption)
{
    QString shown = caption;
    if (shown.isEmpty()) {
        const qsizetype p = url.indexOf(QLatin1String("://"));
        // Skips the three characters of "://", so an empty caption shows the address without its
        // scheme.
        shown = p < 0 ? url : url.mid(p + 3);
    }
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url, shown);
}

// mode places NaN: 0 below every number, 1 above, 2 as if it were 0, and any other value makes it
// equal to everything. In mode 2, NaN against 5 gives -1. Two NaNs are equal in each mode.
int ZuUtils::CompareFloatNaN(double a, double b, int mode)
{
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN && bNaN)
        return 0;
    if (aNaN) {
        switch (mode) {
        case 0: return -1;
        case 1: return 1;
        case 2: return CompareWithTolerance(0, b);
        default: return 0;
        }
    }
    if (bNaN) {
        switch (mode) {
        case 0: return 1;
        case 1: return -1;
        case 2: return CompareWithTolerance(a, 0);
        default: return 0;
        }
    }
    return CompareWithTolerance(a, b);
}

int ZuUtils::CompareBoolean(bool a, bool b)
{
    // Sorts true before false: true against false gives 0 - 1 = -1.
    return int(b) - int(a);
}

QString ZuUtils::PluralOf(const QString& noun)
{
    if (EndsWithNoCase(noun, u"y")) {
        // A vowel before the "y" keeps it, as in "Day" to "Days"; otherwise "Country" becomes
        // "Countries".
        if (noun.size() >= 2 && QStringLiteral("AEIOUaeiou").contains(noun[noun.size() - 2]))
            return noun + u's';
        return noun.left(noun.size() - 1) + QStringLiteral("ies");
    }
    // Must come before the test for "s", which would turn "Analysis" into "Analysises" and not
    // "Analyses".
    if (EndsWithNoCase(noun, u"is"))
        return noun.left(noun.size() - 2) + QStringLiteral("es");
    for (const char16_t* tail : {u"s", u"sh", u"ch", u"x", u"z"})
        if (EndsWithNoCase(noun, tail))
            return noun + QStringLiteral("es");
    return noun + u's';
}

QString ZuUtils::Pluralise(int count, const QString& noun, bool showCount)
{
    QString result = showCount ? QString::number(count) + u' ' : QString();
    // Both 1 and -1 take the singular; 0 takes the plural, as in "0 Units".
    return result + ((count == 1 || count == -1) ? noun : PluralOf(noun));
}

// --- TStringsHelper ---

void TStringsHelper::SetStrings(TStringList& strings, std::span<const QString> values)
{
    strings.Clear();
    for (const QString& v : values)
        strings.Add(v);
}

void TStringsHelper::LoadFromFileShared(TStringList& strings, const QString& fileName)
{
    strings.LoadFromFile(fileName);
}

// 0 loads the whole file, a positive count the first lines and a negative one the last. The
// counted forms add to what strings already holds.
void TStringsHelper::LoadLines(TStringList& strings, const QString& fileName, int lineCount)
{
    if (lineCount == 0) {
        LoadFromFileShared(strings, fileName);
        return;
    }
    QFile file(fileName);
    OpenForReading(file);
    if (file.size() == 0)
        return;
    if (lineCount > 0)
        LoadFirstLines(strings, file, lineCount);
    else
        LoadLastLines(strings, file, -lineCount);
}

// --- TCounterInteger ---

void TCounterInteger::Init(std::int32_t startValue, std::int32_t finishValue, std::int32_t step)
{
    if (step == 0)
        throw EArgumentException(QStringLiteral("TCounterInteger: the step must not be 0"));
    FStartValue = startValue;
    FFinishValue = finishValue;
    FStep = step;
    // Comes last, because it works out the finished flag from the three values just set.
    Reset();
}

void TCounterInteger::Reset()
{
    FCurrentValue = FStartValue;
    UpdateFinished();
}

// The finish value is part of the run: from 1 to 3 by 1 the counter goes through 1, 2 and 3, then
// stands at 4 and is finished. Further calls leave it there.
std::int32_t TCounterInteger::Step()
{
    if (!FFinished) {
        std::int32_t next = 0;
        if (__builtin_add_overflow(FCurrentValue, FStep, &next)) {
            // Past the limit there is no value one step beyond the band.
            FFinished = true;
        } else {
            FCurrentValue = next;
            UpdateFinished();
        }
    }
    return FCurrentValue;
}

TCounterEnum TCounterInteger::GetEnumerator() const
{
    return TCounterEnum(*this);
}

// A start already past the finish, such as 5 to 3 by 1, is finished at once. Init refuses a step
// of 0, so the last branch does not apply to a counter that Init has set up.
void TCounterInteger::UpdateFinished()
{
    if (FStep > 0)
        FFinished = FFinishValue < FCurrentValue;
    else if (FStep < 0)
        FFinished = FCurrentValue < FFinishValue;
    else
        FFinished = FCurrentValue >= FFinishValue;
}

bool TCounterEnum::MoveNext()
{
    // The first call does not step, so that a loop also sees the start value.
    if (FInitialMove)
        FInitialMove = false;
    else
        FCounter.Step();
    return !FCounter.FFinished;
}

// --- TQuantityBudget ---

void TQuantityBudget::Init(double total)
{
    FTotal = total;
    FAvailable = total;
}

// Grants at most what is left: from 10, taking 4 gives 4, then taking 8 gives the remaining 6, and
// later calls give 0. A request for exactly the rest goes through the second branch, which leaves
// a true 0.
double TQuantityBudget::Take(double quantity)
{
    if (quantity < FAvailable) {
        FAvailable -= quantity;
        return quantity;
    }
    const double rest = FAvailable;
    FAvailable = 0;
    return rest;
}

// --- TTaskKeeper ---

TTaskKeeper TTaskKeeper::Create(std::int32_t waitBetweenRunsSeconds, std::int32_t waitBetweenRetrySeconds,
                                TMonotonicClock clock)
{
    TTaskKeeper keeper;
    keeper.FWaitBetweenRunsSeconds = waitBetweenRunsSeconds;
    keeper.FWaitBetweenRetrySeconds = waitBetweenRetrySeconds;
    keeper.FClock = std::move(clock);
    return keeper;
}

std::chrono::steady_clock::time_point TTaskKeeper::Now() const
{
    // Without a clock of its own the keeper uses the steady clock, which changes to the system
    // time do not affect.
    return FClock ? FClock() : std::chrono::steady_clock::now();
}

TTaskKeeper::TEvent TTaskKeeper::NextEvent()
{
    // The rising number lets two events with the same clock reading still be told apart.
    return TEvent{Now(), ++FLastOrder};
}

// A trigger during a run is newer than that run's start, so the task is pending again once the run
// ends.
void TTaskKeeper::Trigger()
{
    FLastTrigger = NextEvent();
}

// Checks the state only, not the waits; IsRunDue tells the caller when to start.
void TTaskKeeper::RunStarted()
{
    if (!IsPending())
        throw EUnexpectedException(QStringLiteral("Task is not pending"));
    if (IsRunning())
        throw EUnexpectedException(QStringLiteral("Task is already started"));
    FLastStarted = NextEvent();
}

void TTaskKeeper::RunSucceeded()
{
    if (!IsRunning())
        throw EUnexpectedException(QStringLiteral("Task was not started"));
    FLastSuccess = NextEvent();
    FFailureCount = 0;
}

// The failure makes the task pending again by itself, until a new start or CancelFailureRetry.
void TTaskKeeper::RunFailed()
{
    if (!IsRunning())
        throw EUnexpectedException(QStringLiteral("Task was not started"));
    FLastFailure = NextEvent();
    ++FFailureCount;
}

void TTaskKeeper::CancelFailureRetry()
{
    // The failure itself stays on record: it ended the run, which would otherwise
    // count as running for good.
    FLastRetryCancel = NextEvent();
    FFailureCount = 0;
}

bool TTaskKeeper::RetryPending() const
{
    // A newer start means the retry is already under way or done, and a newer cancel means it was
    // given up.
    return FLastFailure > FLastStarted && FLastFailure > FLastRetryCancel;
}

bool TTaskKeeper::IsPending() const
{
    return FLastTrigger > FLastStarted || RetryPending();
}

bool TTaskKeeper::IsRunning() const
{
    // Each start must be ended by RunSucceeded or RunFailed, or the task counts as running and
    // cannot start again.
    return FLastStarted > FLastSuccess && FLastStarted > FLastFailure;
}

// Both waits count from the last start, not from its end or the trigger. With waits of 60 and 10
// seconds, a run started at 100 that fails at 105 may be retried at 110. A trigger at 106 is
// looked at first and moves that to 160.
bool TTaskKeeper::IsRunDue() const
{
    if (IsRunning() || !IsPending())
        return false;
    const auto now = Now();
    if (FLastTrigger > FLastStarted)
        return FLastStarted.Never() || now >= FLastStarted.Time + std::chrono::seconds(FWaitBetweenRunsSeconds);
    if (RetryPending())
        return now >= FLastStarted.Time + std::chrono::seconds(FWaitBetweenRetrySeconds);
    return false;
}

} // namespace qv
