// The program's entry: the composition root, the one target that links the views'
// window libraries; it hands the shell the windows the shell opens but cannot link.
// The start-up itself is RunProgram of the shell library, which the tests run
// in-process too.
#include "HeapTuning.h"
#include "ProgramEntry.h"
#include "ProgramViews.h"

int main(int argc, char** argv)
{
    qv::TuneHeapForRepeatedLoads();
    qv::TQuorvaneApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    qv::TProgramOptions options;
    qv::AddProgramViews(options.Services);
    return qv::RunProgram(std::move(options));
}
