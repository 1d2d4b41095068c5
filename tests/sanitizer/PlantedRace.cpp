// Run by the thread-sanitizer build's tests, which pass only when the sanitizer reports
// the race planted here: a counter that a thread of one kind and the main thread both
// increment without a lock. One run per kind of thread the program starts (the first
// argument names it), so a kind whose body the sanitizer does not see, or a
// suppression that muted every race on a worker thread (such as one naming Qt's
// library, which starts every worker), fails its test.
#include "ThreadDispatch.h"
#include "ZuThreads.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

int Counter = 0; // unguarded on purpose

// The racing side on the other thread, by a name the tests look for in the report.
[[gnu::noinline]] void PlantedRaceOnTheWorker()
{
    for (int i = 0; i < 1000; ++i)
        ++Counter;
}

void PlantedRaceOnTheMainThread()
{
    for (int i = 0; i < 1000; ++i)
        ++Counter;
}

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
    void Execute() override { PlantedRaceOnTheWorker(); }
};

struct TKind
{
    const char* Name;
    // Starts the worker, races it from the main thread and joins it.
    std::function<void()> Run;
};

const TKind Kinds[] = {
    {"wake-up-thread",
     [] {
         auto thread = qv::TWakeUpThread::Create<TPlantedRaceThread>(false);
         PlantedRaceOnTheMainThread();
         thread->WaitFor();
     }},
    {"function-thread",
     [] {
         qv::TFunctionThread thread(QStringLiteral("PlantedRace"),
                                    [](const qv::TFunctionThread&) { PlantedRaceOnTheWorker(); });
         thread.Start();
         PlantedRaceOnTheMainThread();
         thread.WaitFor();
     }},
    {"pool-task",
     [] {
         qv::ThreadDispatch::RunPooled(&PlantedRaceOnTheWorker);
         PlantedRaceOnTheMainThread();
         QThreadPool::globalInstance()->waitForDone();
     }},
    {"std-thread",
     [] {
         std::thread thread(&PlantedRaceOnTheWorker);
         PlantedRaceOnTheMainThread();
         thread.join();
     }},
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* wanted = argc > 1 ? argv[1] : "wake-up-thread";
    for (const TKind& kind : Kinds) {
        if (std::strcmp(kind.Name, wanted) != 0)
            continue;
        kind.Run();
        // Reached only when the sanitizer let the race pass (or is not there to see it).
        std::printf("no race reported on a %s; the counter reads %d\n", kind.Name, Counter);
        return 0;
    }
    std::printf("no such kind of thread: %s\n", wanted);
    return 2;
}
