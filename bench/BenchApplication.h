#pragma once
// The benchmark program's one application object: a QApplication, on the offscreen
// platform unless the caller chose one, so that the core's benchmarks and the windows'
// run in any order. The process is set up as the program sets it up.

#include "HeapTuning.h"

#include <QApplication>

namespace qv::bench {

inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "qv_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        TuneHeapForRepeatedLoads();
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(argc, argv);
    }
}

} // namespace qv::bench
