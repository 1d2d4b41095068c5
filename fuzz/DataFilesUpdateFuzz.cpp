// The updates file's data-file deletions ("D" lines), run for real over a scratch
// tree: the settings folder and two folders of the shared data folder, each holding
// plain, hidden and long-named files, a subfolder, links to files and folders outside
// the tree, a dangling link, a link to its neighbour, a hard link and a pipe, and a
// folder link out of the shared folder. Each input line is one "D" record ("D,9," is
// put before a line that does not start with "D,"). After each line:
// - only regular files (not links) directly in the folder the line names are gone,
//   each matched by one of its expressions; nothing else in the tree changed;
// - a plain word among the expressions took every regular file of that folder whose
//   name holds it;
// - only the expressions within the line's ceilings (their characters and count, and
//   the matches over the folder's entries) are tried;
// - an invalid expression tried ends the line's run with the data manager's error
//   naming it, and the applied key is kept; otherwise every expression tried was valid;
// - the line's time stays within a small allowance for each expression and entry.
#include "../tests/datamanager/support/ServerFilesAccess.h"
#include "../tests/datamanager/support/DataManagerHarness.h"
#include "FileFuzzSupport.h"

#include "Exception.h"
#include "StringList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::fuzz;
namespace fs = std::filesystem;

namespace {

struct TEntry
{
    fs::file_type Type;
    std::uintmax_t Size;
    std::string Target;
    bool operator==(const TEntry&) const = default;
};
using TSnapshot = std::map<fs::path, TEntry>;

// Every entry under the folders, links not followed.
TSnapshot Snapshot(const std::vector<fs::path>& folders)
{
    TSnapshot result;
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const fs::file_status status = it->symlink_status();
            TEntry entry{status.type(), 0, {}};
            if (status.type() == fs::file_type::regular)
                entry.Size = it->file_size();
            else if (status.type() == fs::file_type::symlink)
                entry.Target = fs::read_symlink(it->path()).string();
            result.emplace(it->path(), entry);
        }
    }
    return result;
}

void Write(const fs::path& path, const char* text)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != static_cast<qint64>(qstrlen(text)))
        Fail("cannot plant a file of the scratch tree");
}

const QString LongName = QString(250, u'a') + u'!';
const QString CostlyName = QString(26, u'a') + u'!';

struct TRun
{
    TRun()
    {
        static int argc = 1;
        static char name[] = "DataFilesUpdateFuzz";
        static char* argv[] = {name, nullptr};
        Root = Folder().toStdString();
        // The shared data folder is found through the home folder's documents: keep it
        // in the scratch tree.
        qputenv("HOME", (Root / "home").string().c_str());
        qputenv("XDG_CONFIG_HOME", (Root / "home/.config").string().c_str());
        App = std::make_unique<QCoreApplication>(argc, argv);
        Harness = std::make_unique<harness::TDataManagerHarness>(Folder());
        Local = TSettings::GetAppLocal().toStdString();
        Shared = TSettings::GetSharedDataFolder().toStdString();
        Outside = Root / "outside";
        for (const fs::path& folder : {Local, Shared})
            Check(folder.string().rfind(Root.string() + '/', 0) == 0, "the scratch tree holds the data folders");
    }

    void Plant(const fs::path& folder)
    {
        fs::create_directories(folder / "sub");
        for (const char* file : {"keep.dat", "old_1.dat", ".hidden", "with space.txt", "sub/inner.dat"})
            Write(folder / file, "x");
        Write(folder / LongName.toStdString(), "long");
        Write(folder / CostlyName.toStdString(), "costly");
        fs::create_symlink(Outside / "victim.dat", folder / "tofile");
        fs::create_directory_symlink(Outside, folder / "todir");
        fs::create_symlink(Root / "nowhere", folder / "dangling");
        fs::create_symlink("keep.dat", folder / "alias.dat");
        fs::create_hard_link(Outside / "hard-victim.dat", folder / "hard.dat");
        if (::mkfifo((folder / "pipe").c_str(), 0600) != 0)
            Fail("cannot plant a pipe");
    }

    void Reset()
    {
        for (const fs::path& folder : {Local, Shared, Outside})
            fs::remove_all(folder);
        fs::create_directories(Outside);
        for (const char* file : {"victim.dat", "hard-victim.dat", "keep.dat", "old_1.dat"})
            Write(Outside / file, "outside");
        for (const fs::path& folder : {Local, Shared / "Cache", Shared / "Live"})
            Plant(folder);
        fs::create_directory_symlink(Outside, Shared / "Out");
    }

    fs::path Root, Local, Shared, Outside;
    std::unique_ptr<QCoreApplication> App;
    std::unique_ptr<harness::TDataManagerHarness> Harness;
};

bool IsPlainWord(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_]+$"));
    return word.match(text).hasMatch();
}

bool MatchesNonEmptily(const QString& pattern, const QString& name)
{
    auto it = QRegularExpression(pattern).globalMatch(name);
    while (it.hasNext()) {
        if (it.next().capturedLength(0) > 0)
            return true;
    }
    return false;
}

void CheckLine(TRun& run, const QString& line)
{
    TStringList fields;
    fields.SetCommaText(line);
    // The expressions within the ceilings of characters and count; of those, the ones
    // the folder's entries leave room for are tried.
    const std::optional<DataManager::TDataFilesRecord> record = DataManager::ReadDataFilesRecord(line);
    QStringList expressions = record ? record->Expressions : QStringList();
    const QString folderName = fields.Count() > 2 ? fields[2] : QString();
    // A name with a separator names no folder of the tree (nor does one joined as an
    // absolute path): nothing may be removed for it.
    fs::path folder;
    if (folderName == QLatin1String("Settings"))
        folder = run.Local;
    else if (!folderName.contains(u'/'))
        folder = run.Shared / folderName.toStdString();
    const std::vector<fs::path> walked{run.Root / "home", run.Root / "data", run.Outside};

    ISettings& settings = *run.Harness->Settings;
    const QString oldKey = QStringLiteral("1");
    settings.SetAsString(QStringLiteral("DataUpdate"), oldKey);
    const TSnapshot before = Snapshot(walked);
    qsizetype folderEntries = 0;
    for (const auto& [path, entry] : before)
        folderEntries += path.parent_path() == folder;
    expressions = expressions.mid(0, DataManager::DataFilesExpressionsOver(folderEntries));

    QString raised;
    QElapsedTimer timer;
    timer.start();
    try {
        raised = TServerFilesTestAccess::ProcessDataFilesUpdate(*run.Harness->DM, line);
        if (raised == QLatin1String("the run did not end"))
            Fail("a line's run did not end");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "raised: %s\n", e.what());
        Fail("a line raised something other than the data manager's error");
    }
    const qint64 elapsed = timer.elapsed();
    const TSnapshot after = Snapshot(walked);
    const QString stored = settings.GetAsString(QStringLiteral("DataUpdate"));

    // The allowance is wide for a busy machine; an expression that backtracks without end
    // costs some tens of milliseconds for each long name.
    if (elapsed > 1000 + expressions.size() * (folderEntries + 1)) {
        std::fprintf(stderr, "%lld ms for %lld expressions over %lld entries\n", static_cast<long long>(elapsed),
                     static_cast<long long>(expressions.size()), static_cast<long long>(folderEntries));
        Fail("a line's work is not bounded by its expressions and the folder's entries");
    }

    for (const auto& [path, entry] : after) {
        const auto was = before.find(path);
        Check(was != before.end(), "a line adds nothing to the tree");
        Check(was->second == entry, "what a line leaves is unchanged");
    }
    int checkedMatches = 0;
    for (const auto& [path, entry] : before) {
        if (after.count(path))
            continue;
        Check(entry.Type == fs::file_type::regular, "only regular files are removed, never links, folders or pipes");
        Check(path.parent_path() == folder, "only entries directly in the named folder are removed");
        // Bounded, since an expression the data manager cut short may take long here.
        if (checkedMatches++ < 8) {
            const QString name = QString::fromStdString(path.filename().string());
            bool matched = false;
            for (const QString& expression : expressions)
                matched = matched || MatchesNonEmptily(expression, name);
            Check(matched, "a removed file's name is matched by an expression of the line");
        }
    }

    const bool applies = fields.Count() > 3 && fields[1].compare(oldKey) > 0;
    if (!raised.isEmpty()) {
        Check(applies, "only an applied line raises");
        Check(stored == oldKey, "a line that raises keeps the applied key");
        Check(raised.contains(QLatin1String("Invalid data files expression")), "the error says what failed");
        bool named = false;
        for (const QString& expression : expressions)
            named = named || (!QRegularExpression(expression).isValid() && raised.contains(expression));
        Check(named, "the error names an invalid expression of the line");
        return;
    }
    Check(stored == (applies ? fields[1] : oldKey), "an applied line stores its key, another keeps the old one");
    const auto named = before.find(folder);
    const bool realFolder = applies && named != before.end() && named->second.Type == fs::file_type::directory &&
                            (folder == run.Local || folder.parent_path() == run.Shared);
    if (!realFolder)
        return;
    for (const QString& expression : expressions) {
        Check(QRegularExpression(expression).isValid(), "every expression of a line that did not raise is valid");
        if (!IsPlainWord(expression))
            continue;
        for (const auto& [path, entry] : before) {
            if (entry.Type == fs::file_type::regular && path.parent_path() == folder &&
                QString::fromStdString(path.filename().string()).contains(expression))
                Check(!after.count(path), "a plain word takes every regular file of the folder whose name holds it");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TRun run;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    run.Reset();
    int lines = 0;
    for (QString line : text.split(u'\n')) {
        if (++lines > 8)
            break;
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.startsWith(QLatin1String("D,")))
            line.prepend(QLatin1String("D,9,"));
        CheckLine(run, line);
    }
    return 0;
}
