// Run by the thread-sanitizer build's tests, which pass only when the sanitizer reports
// the race planted here: a counter that a worker thread's body and the main thread
// both increment without a lock. A suppression that muted every race on a worker
// thread (such as one naming Qt's library, which starts every worker) would mute it.
#include "ZuThreads.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int Counter = 0; // unguarded on purpose

class TPlantedRaceThread final : public qv::TWakeUpThread
{
public:
    TPlantedRaceThread() : TWakeUpThread(QStringLiteral("PlantedRace")) {}
    ~TPlantedRaceThread() override
    {
        WakeUpAndTerminate();
        WaitFor();
    }

protected:
    void Execute() override
    {
        for (int i = 0; i < 1000 && !Terminated(); ++i) {
            ++Counter;
            WaitForWakeUp(0);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    {
        auto thread = qv::TWakeUpThread::Create<TPlantedRaceThread>(false);
        for (int i = 0; i < 1000; ++i)
            ++Counter;
        thread->WaitFor();
    }
    // Reached only when the sanitizer let the race pass (or is not there to see it).
    std::printf("no race reported; the counter reads %d\n", Counter);
    return 0;
}
