// Every saver of the program on a disk that refuses the bytes: the save raises
// EInOutError naming the file and the system's reason, leaves the old file byte for byte
// and leaves no temporary file. Once with the system calls made to fail, which runs
// everywhere, and once on a real full file system (a tiny tmpfs, mounted in a private
// mount namespace of a child run of this test).

#include "AtomicFile.h"
#include "DataProtection.h"
#include "Exception.h"
#include "GasNetworkDatabase.h"
#include "HappensBefore.h" // QV_THREAD_SANITIZER
#include "IniFile.h"
#include "NetworkDatabase.h"
#include "SecretStore.h"
#include "Settings.h"
#include "StringList.h"
#include "UnitGroups.h"

#include "FileTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>

using namespace qv;
using qv::test::Entries;
using qv::test::ReadBytes;
using qv::test::WriteBytes;

namespace {

// Below and above the atomic file's buffer.
constexpr qsizetype SmallPayload = 1000;
// The small payload fits in the buffer, so its bytes reach the disk when the save finishes; the
// large one overflows the buffer and has to write while the save is still going on.
constexpr qsizetype LargePayload = 3 * TAtomicFile::BufferSize;

// Compared as bytes and valid in none of the formats on purpose of the check itself: it is written
// before Prepare runs, so a saver that reads its file on creation has to cope with this text.
const QByteArray OldContent = "the old file\r\n";

// Builds numbered items padded with x to step characters, until size is reached. With size 1000
// and step 50 that is 20 items. The word item contains no x, so a caller can split the text at x
// to get the names back.
QString Filler(qsizetype size, qsizetype step)
{
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral("item%1").arg(i).leftJustified(static_cast<int>(step), u'x');
    return text;
}

// One row per saver, with the work split in two: Prepare may still create files, while the
// function it returns does nothing but save.
struct TSaver
{
    const char* Name;
    QString FileName;
    // Prepares whatever must exist before the disk fills and gives the save itself.
    std::function<std::function<void()>(const QString& folder, qsizetype payload)> Prepare;
};

// The returned saves run long after Prepare has ended, so each captures a shared pointer that
// keeps its object alive until then.
std::vector<TSaver> Savers()
{
    return {
        {"settings", "Settings.ini",
         [](const QString& folder, qsizetype payload) -> std::function<void()> {
             // The memory store is the only secret store given, which keeps the test away from the
             // user's own one.
             auto protection = std::make_shared<TUserDataProtection>(
                 std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()},
                 QStringLiteral("DataProtection.key"));
             auto settings = std::make_shared<TSettings>(TSettings::TOptions{folder, folder, folder, protection});
             settings->SetAsString(QStringLiteral("Big"), Filler(payload, 50));
             return [settings] { settings->Save(); };
         }},
        {"INI file", "TestSettings.ini",
         [](const QString& folder, qsizetype payload) -> std::function<void()> {
             auto ini = std::make_shared<TMemIniFile>(folder + "/TestSettings.ini");
             ini->WriteString(u"Options", u"Big", Filler(payload, 50));
             return [ini] { ini->UpdateFile(); };
         }},
        {"unit groups", "UnitGroups.dat",
         [](const QString& folder, qsizetype payload) -> std::function<void()> {
             auto groups = std::make_shared<TUnitGroups>();
             // Splitting at x and dropping the empty parts turns the filler into a list of
             // distinct names, item0, item1 and so on.
             groups->AddGroup(QStringLiteral("Big"),
                              std::make_shared<QStringList>(Filler(payload, 20).split(u'x', Qt::SkipEmptyParts)));
             const QString file = folder + "/UnitGroups.dat";
             return [groups, file] { groups->SaveToFile(file); };
         }},
        {"string list", "LiveCharts.dat",
         [](const QString& folder, qsizetype payload) -> std::function<void()> {
             auto list = std::make_shared<TStringList>(QStringList{Filler(payload, 50)});
             const QString file = folder + "/LiveCharts.dat";
             return [list, file] { list->SaveToFile(file); };
         }},
        {"network file", "network.13.dat",
         [](const QString& folder, qsizetype payload) -> std::function<void()> {
             QString text;
             // Rows are added until the text reaches the payload. Counting the ids up from 1 keeps
             // the nodes distinct, so that loading does not meet the same id twice.
             for (int id = 1; text.size() < payload; ++id)
                 text += QStringLiteral("D,Nodes,QLD,Busbar,%1,10,20,8,40,Node %1,0,275,SUB,\r\n").arg(id);
             auto network = std::make_shared<TNetwork>();
             network->LoadFromText(text, QStringLiteral("built"));
             const QString file = folder + "/network.13.dat";
             return [network, file] { network->SaveToCSV(file); };
         }},
        {"gas network file", "gasnetwork.dat",
         [](const QString& folder, qsizetype payload) -> std::function<void()> {
             QString text;
             for (int id = 1; text.size() < payload; ++id)
                 text += QStringLiteral("D,P,CITY,%1,300,200,30,30,0,0,City %1,,,D\r\n").arg(id);
             auto network = std::make_shared<TGasNetwork>();
             // The network is filled from text in memory, so the file to be saved is still the old
             // one when the disk fails.
             network->LoadFromText(text, QStringLiteral("built"));
             const QString file = folder + "/gasnetwork.dat";
             return [network, file] { network->SaveToCSV(file); };
         }},
    };
}

// Runs every saver with both payloads against the disk that failIt makes fail, each in
// a folder of its own under root; reason is the system's text the message must give.
void RunTable(const QString& root, const std::function<void()>& failIt, const std::function<void()>& restore,
              const QString& reason)
{
    // Holds a save that is ready to run, with what its folder must look like afterwards.
    // Everything is collected first because a full disk would refuse the folders and old files of
    // later cases.
    struct TPending
    {
        std::string Trace;
        QString Folder;
        QString File;
        std::function<void()> Save;
        QStringList Entries;
    };
    std::vector<TPending> pending;
    int n = 0;
    for (const TSaver& saver : Savers()) {
        for (const qsizetype payload : {SmallPayload, LargePayload}) {
            // The counter gives twelve folders, case0 to case11, for six savers with two payloads,
            // so a leftover file can be traced to one save.
            const QString folder = root + QStringLiteral("/case%1").arg(n++);
            EXPECT_TRUE(QDir().mkpath(folder));
            const QString file = folder + "/" + saver.FileName;
            WriteBytes(file, OldContent);
            std::function<void()> save = saver.Prepare(folder, payload);
            // The folder is listed after Prepare, so files that it creates count as present and
            // only what the save itself leaves behind shows up as a difference.
            pending.push_back({std::string(saver.Name) + ", " + std::to_string(payload) + " bytes", folder, file,
                               std::move(save), Entries(folder)});
        }
    }
    failIt();
    for (const TPending& p : pending) {
        SCOPED_TRACE(p.Trace);
        try {
            p.Save();
            // Reached when the save returns normally, which would mean that lost bytes went
            // unnoticed.
            ADD_FAILURE() << "the save reported success";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().contains(p.File)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(reason)) << e.Message().toStdString();
        }
        // Both checks only read, so they can run while the disk still fails.
        EXPECT_EQ(ReadBytes(p.File), OldContent);
        EXPECT_EQ(Entries(p.Folder), p.Entries);
    }
    restore();
}

// ------------------------------------------------------------------ injected failures

int gFailure = 0;

// The replaced calls are plain function pointers and cannot capture a value, so the error to
// report comes from gFailure.
ssize_t FailingWrite(int, const void*, std::size_t)
{
    errno = gFailure;
    return -1;
}

int FailingSync(int)
{
    errno = gFailure;
    return -1;
}

// Really closes the handle before reporting the error; otherwise each failed save would leave a
// descriptor open. errno is set last, since close may change it.
int FailingClose(int handle)
{
    ::close(handle);
    errno = gFailure;
    return -1;
}

class InjectedFailure : public qv::test::TempFolderTest
{
};

TEST_F(InjectedFailure, EverySaverReportsTheFailureAndKeepsTheOldFile)
{
    struct TCase
    {
        const char* Name;
        AtomicFileCalls::TCalls Calls;
        int Error;
    };
    // Each row replaces one call and leaves the others null, so the save fails at exactly that
    // step. The three error codes differ, so the message must carry the reason of the row being
    // run.
    const TCase cases[] = {
        {"write", {FailingWrite, nullptr, nullptr}, ENOSPC},
        {"sync", {nullptr, FailingSync, nullptr}, EIO},
        {"close", {nullptr, nullptr, FailingClose}, EDQUOT},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Filled when the failure is switched on and used to switch it off. Both lambdas hold it
        // by reference, which works because RunTable calls them before it returns.
        AtomicFileCalls::TCalls previous;
        RunTable(
            Path(QString::number(n++)),
            [&] {
                // Set before the calls are replaced, so that a replacement cannot report the error
                // of the row before.
                gFailure = c.Error;
                previous = AtomicFileCalls::Replace(c.Calls);
            },
            [&] { AtomicFileCalls::Replace(previous); }, qt_error_string(c.Error));
    }
}

// ------------------------------------------------------------------ a real full disk

const char* const MountVariable = "QV_FULL_DISK_MOUNT";

// Fills the file system with one file until it takes no byte more.
bool FillUp(const QString& folder)
{
    const int handle = ::open(QFile::encodeName(folder + "/filler").constData(), O_WRONLY | O_CREAT, 0600);
    if (handle < 0)
        return false;
    // Blocks of 4096 bytes fill the disk quickly; the single bytes written afterwards use up what
    // is left.
    const QByteArray block(4096, 'f');
    int error = 0;
    for (;;) {
        const ssize_t written = ::write(handle, block.constData(), static_cast<std::size_t>(block.size()));
        if (written <= 0) {
            // Saved at once, because the writes and the close that follow may change errno.
            error = errno;
            break;
        }
    }
    // Smaller pieces for what the last block did not fit.
    while (::write(handle, "f", 1) == 1) {
    }
    ::close(handle);
    // Any other error means that the writing stopped for a different reason, and the disk cannot
    // be taken as full.
    return error == ENOSPC;
}

TEST(FullDisk, EverySaverReportsTheFailureAndKeepsTheOldFile)
{
#ifdef QV_THREAD_SANITIZER
    GTEST_SKIP() << "no full-disk test under the thread sanitizer: it runs itself again in a child process, "
                    "and clang 14's thread sanitizer fails on a fork from a process with threads";
#endif
    // The variable tells the two runs apart: unset in the parent, which starts the child, and set
    // to the mount point in the child, which does the work. Without it the child would start a
    // child of its own.
    const QByteArray mountPoint = qgetenv(MountVariable);
    if (mountPoint.isEmpty()) {
        // Runs this test again in a mount namespace of its own, where it may mount a
        // tmpfs that goes away with the child.
        QTemporaryDir point;
        ASSERT_TRUE(point.isValid());
        QStringList arguments;
        // An ordinary user may mount only inside a user namespace where it is mapped to root; root
        // needs no mapping.
        if (::geteuid() != 0)
            arguments << QStringLiteral("--map-root-user");
        // Private propagation keeps the child's mount out of the parent's namespace. The filter
        // limits the child to this test and must repeat its full name.
        arguments << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private")
                  << QCoreApplication::applicationFilePath()
                  << QStringLiteral("--gtest_filter=FullDisk.EverySaverReportsTheFailureAndKeepsTheOldFile");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(MountVariable), point.path());
        child.setProcessEnvironment(environment);
        // unshare reports its errors on standard error, and the checks below look for them in the
        // same output as the test's results.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"), arguments);
        if (!child.waitForStarted())
            GTEST_SKIP() << "no full-disk test: unshare cannot be run here (" << child.errorString().toStdString() << ")";
        // The limit is 300000 ms, five minutes. The parent has to wait, since the mount point is
        // its temporary folder and goes away when this block ends.
        ASSERT_TRUE(child.waitForFinished(300000)) << "the child run did not end";
        const QString output = QString::fromLocal8Bit(child.readAll());
        // Output that begins with unshare's own name means that the namespace was refused and the
        // test did not start, so this is a skip and not a failure.
        if (output.startsWith(u"unshare:"))
            GTEST_SKIP() << "no full-disk test: no private mount namespace here: " << output.toStdString();
        // A skipped child also ends with exit code 0, so it has to be recognised here. The text
        // after the first Skipped, up to 300 characters, passes its reason on.
        if (output.contains(u"[  SKIPPED ]"))
            GTEST_SKIP() << "no full-disk test: " << output.section(QStringLiteral("Skipped"), 1).left(300).toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // An exit code of 0 is not proof enough: a filter that matches no test gives it too, but
        // then reports 0 tests passed.
        EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    // Small enough to fill at once, yet it must hold the folders and old files of the twelve
    // cases, which are written before the filling starts.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "Skipped: a tmpfs cannot be mounted here: " << std::strerror(errno);
    const QString root = QFile::decodeName(mountPoint);
    // The assertion inside the lambda leaves just the lambda, so the saves still run after a
    // failed filling. Nothing needs restoring, as the tmpfs disappears with the child's namespace.
    RunTable(
        root, [&] { ASSERT_TRUE(FillUp(root)) << "the tmpfs did not fill"; }, [] {}, qt_error_string(ENOSPC));
}

} // namespace
