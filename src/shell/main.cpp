// The program's entry: the composition root. Only the start-up that exists so far runs
// here; the window, the sign-in and the data manager follow as they are built.
#include "Container.h"
#include "HeapTuning.h"
#include "Logger.h"
#include "ProgramServices.h"
#include "Session.h"
#include "TestSettings.h"
#include "ZuMarketDateTime.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// The whole command line, program path included, as the user typed it.
QString CommandLine(const QStringList& args)
{
    QStringList quoted;
    for (const QString& a : args)
        quoted << ((a.contains(u' ') || a.isEmpty()) ? u'"' + a + u'"' : a);
    return quoted.join(u' ');
}

} // namespace

int main(int argc, char** argv)
{
    qv::TuneHeapForRepeatedLoads();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));

    qv::TContainer& container = qv::TContainer::Global();
    qv::RegisterProgramServices(container);
    // Before any data manager: it may have to tell the user that a file is missing.
    qv::InstallInformationPrompt();
    qv::TTestSettings::Open();
    // Workers read the market clock and dates from their first moment.
    qv::ZuMarketDateTime::InitialiseMarketTime();
    qv::Session::Initialize();

    const qv::ILoggerPtr log = qv::Logger::GetLogger(QStringLiteral("Quorvane"));
    log->Info(QStringLiteral("Startup. CmdLine: ") + CommandLine(QCoreApplication::arguments()));
    if (const int removed = qv::RemoveAbandonedSavesAtStart(*qv::Session::GetSettings()); removed > 0)
        log->Info(QStringLiteral("Removed %1 temporary files of unfinished saves").arg(removed));

    log->Info(QStringLiteral("Terminate"));
    qv::Session::Finalize();
    container.Shutdown();
    return 0;
}
