// The program's entry: the composition root. The start-up itself is RunProgram of the
// shell library, which the tests run in-process too.
#include "HeapTuning.h"
#include "ProgramEntry.h"

int main(int argc, char** argv)
{
    qv::TuneHeapForRepeatedLoads();
    qv::TQuorvaneApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    return qv::RunProgram();
}
