/*
 * Exercises a dependency container through its public calls: registering singletons, transients
 * and ready instances, resolving them, and removing or shutting them down. One class implements
 * the three small interfaces, so the same object type can stand behind different registrations.
 * Ids tell which creation a result came from, weak pointers tell whether the container still owns
 * an object, and a shared log records the order of destruction. Apart from the service locator
 * test, which works on the process-wide container, each test builds its own container and shares
 * nothing with the others.
 */
#include "Container.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

namespace qv::test {
namespace {

class IAlpha
{
public:
    virtual ~IAlpha() = default;
    virtual int Id() const = 0;
};

// IBeta and IGamma need no methods: the tests only use them as further registration keys, and
// compare pointers where identity matters.
class IBeta
{
public:
    virtual ~IBeta() = default;
};

class IGamma
{
public:
    virtual ~IGamma() = default;
};

// Counts its instances and writes its tag into a shared log when destroyed.
class TTagged : public IAlpha, public IBeta, public IGamma
{
public:
    // Without a log the object is destroyed silently, which suits the tests that look only at ids
    // or pointers.
    TTagged(int id, QStringList* log = nullptr, QString tag = {}) : FId(id), FLog(log), FTag(std::move(tag)) {}
    ~TTagged() override
    {
        if (FLog)
            FLog->append(FTag);
    }
    int Id() const override { return FId; }

private:
    int FId;
    // Not owned. The list must live until the last object holding this pointer is gone, because
    // the destructor appends to it.
    QStringList* FLog;
    QString FTag;
};

// A factory of IAlpha that numbers what it makes.
std::function<std::shared_ptr<IAlpha>()> CountingFactory(std::atomic<int>& calls)
{
    // The counter is captured by reference and must outlive every call of the factory. It is
    // raised before use, so a counter starting at 0 gives the first object Id 1.
    return [&calls] { return std::make_shared<TTagged>(++calls); };
}

TEST(Container, SingletonIsOneInstanceTransientIsNewEachTime)
{
    TContainer c;
    std::atomic<int> singletonCalls{0};
    std::atomic<int> transientCalls{0};
    c.RegisterSingleton<IAlpha>(CountingFactory(singletonCalls));
    // The name keeps this registration beside the unnamed singleton; without it the singleton
    // would be replaced.
    c.RegisterTransient<IAlpha>(CountingFactory(transientCalls), "t");

    EXPECT_EQ(singletonCalls, 0) << "a singleton is created at its first resolution, not at registration";
    auto s1 = c.Resolve<IAlpha>();
    auto s2 = c.Resolve<IAlpha>();
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(singletonCalls, 1);

    auto t1 = c.Resolve<IAlpha>("t");
    auto t2 = c.Resolve<IAlpha>("t");
    // t1 is still held while t2 is made, so the second object cannot reuse the first one's address
    // and different pointers prove two objects.
    EXPECT_NE(t1, t2);
    EXPECT_EQ(transientCalls, 2);

    auto given = std::make_shared<TTagged>(42);
    c.RegisterInstance<IAlpha>(given, "given");
    EXPECT_EQ(c.Resolve<IAlpha>("given"), given);
}

TEST(Container, NamesAreSeparateRegistrationsOfOneType)
{
    TContainer c;
    c.RegisterInstance<IAlpha>(std::make_shared<TTagged>(1));
    c.RegisterInstance<IAlpha>(std::make_shared<TTagged>(2), "MarketData");

    EXPECT_EQ(c.Resolve<IAlpha>()->Id(), 1);
    EXPECT_EQ(c.Resolve<IAlpha>("MarketData")->Id(), 2);
    EXPECT_TRUE(c.IsRegistered<IAlpha>("MarketData"));
    EXPECT_FALSE(c.IsRegistered<IAlpha>("marketdata")) << "names compare exactly";
    EXPECT_FALSE(c.IsRegistered<IBeta>()) << "registrations are per interface type";
    // An unknown name gives null here, whereas Resolve raises for it.
    EXPECT_EQ(c.TryResolve<IAlpha>("Other"), nullptr);

    c.Unregister<IAlpha>("MarketData");
    EXPECT_FALSE(c.IsRegistered<IAlpha>("MarketData"));
    EXPECT_TRUE(c.IsRegistered<IAlpha>()) << "unregistering a name keeps the default";
    c.Unregister<IAlpha>("MarketData"); // nothing left to remove: no error
}

TEST(Container, ReRegisteringReplacesAndReleasesTheOldRegistration)
{
    TContainer c;
    auto first = std::make_shared<TTagged>(1);
    std::weak_ptr<TTagged> watch = first;
    // The pointer is moved in so that the container is the sole owner. If the test kept a copy,
    // watch would not expire whatever the container did.
    c.RegisterInstance<IAlpha>(std::move(first));
    ASSERT_EQ(c.Resolve<IAlpha>()->Id(), 1);

    // Starting at 10 makes the factory's first object 11, which cannot be mistaken for the
    // replaced instance with Id 1.
    std::atomic<int> calls{10};
    c.RegisterSingleton<IAlpha>(CountingFactory(calls));
    EXPECT_TRUE(watch.expired()) << "the replaced registration no longer holds its instance";
    EXPECT_EQ(c.Resolve<IAlpha>()->Id(), 11);

    auto created = c.Resolve<IAlpha>();
    std::weak_ptr<IAlpha> watchCreated = created;
    // The test's own reference has to go before Unregister, so that only the container could still
    // keep the singleton alive.
    created.reset();
    c.Unregister<IAlpha>();
    EXPECT_TRUE(watchCreated.expired());
    EXPECT_EQ(c.TryResolve<IAlpha>(), nullptr);
}

TEST(Container, ResolvingWhatIsNotRegisteredNamesTypeAndName)
{
    TContainer c;
    try {
        c.Resolve<IBeta>("MarketData");
        FAIL() << "expected EContainerException";
    } catch (const EContainerException& e) {
        EXPECT_TRUE(e.Message().contains("qv::test::(anonymous namespace)::IBeta")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("\"MarketData\"")) << e.Message().toStdString();
    }
    try {
        c.Resolve<IBeta>();
        FAIL() << "expected EContainerException";
    } catch (const EContainerException& e) {
        // For the default registration the message stops at the type, with no empty pair of quotes
        // after it.
        EXPECT_TRUE(e.Message().endsWith("IBeta")) << e.Message().toStdString();
    }
}

TEST(Container, BadRegistrationsAndFailingFactories)
{
    TContainer c;
    EXPECT_THROW(c.RegisterSingleton<IAlpha>(nullptr), EContainerException);
    EXPECT_THROW(c.RegisterInstance<IAlpha>(nullptr), EContainerException);
    EXPECT_FALSE(c.IsRegistered<IAlpha>());

    // A factory that returns null can only be noticed when it runs, so the registration succeeds
    // and the resolution raises.
    c.RegisterSingleton<IAlpha>([] { return std::shared_ptr<IAlpha>(); });
    EXPECT_THROW(c.Resolve<IAlpha>(), EContainerException);

    // A factory's own exception reaches the caller, and the next resolution tries again.
    int attempts = 0;
    c.RegisterSingleton<IAlpha>([&attempts]() -> std::shared_ptr<IAlpha> {
        if (++attempts == 1)
            throw EArgumentException("not yet");
        return std::make_shared<TTagged>(attempts);
    });
    // The type matters: the factory's exception arrives as it was thrown, not wrapped in an
    // EContainerException.
    EXPECT_THROW(c.Resolve<IAlpha>(), EArgumentException);
    EXPECT_EQ(c.Resolve<IAlpha>()->Id(), 2);
    // Still 2, because the second attempt succeeded and was kept. Another run of the factory would
    // have given 3.
    EXPECT_EQ(c.Resolve<IAlpha>()->Id(), 2);
}

TEST(Container, FactoryMayResolveItsDependencies)
{
    TContainer c;
    c.RegisterSingleton<IBeta>([] { return std::make_shared<TTagged>(7); });
    std::shared_ptr<IBeta> seenByFactory;
    // This factory calls back into the container that is running it. A container holding a
    // non-recursive lock during the call would hang here.
    c.RegisterSingleton<IAlpha>([&] {
        seenByFactory = c.Resolve<IBeta>();
        return std::make_shared<TTagged>(1);
    });
    c.RegisterTransient<IGamma>([&] {
        c.Resolve<IAlpha>();
        return std::make_shared<TTagged>(2);
    });

    // One call goes three levels deep: the IGamma factory resolves IAlpha, whose factory resolves
    // IBeta.
    c.Resolve<IGamma>();
    EXPECT_EQ(seenByFactory, c.Resolve<IBeta>());
}

TEST(Container, DependencyCycleRaisesWithTheChain)
{
    TContainer c;
    c.RegisterSingleton<IAlpha>([&] {
        c.Resolve<IBeta>();
        return std::make_shared<TTagged>(1);
    });
    // The cycle passes through a transient, so watching only singletons under creation would miss
    // part of the chain.
    c.RegisterTransient<IBeta>([&] {
        c.Resolve<IAlpha>();
        return std::make_shared<TTagged>(2);
    });
    try {
        c.Resolve<IAlpha>();
        FAIL() << "expected EContainerException";
    } catch (const EContainerException& e) {
        EXPECT_TRUE(e.Message().contains("IAlpha -> qv::test::(anonymous namespace)::IBeta -> "))
            << e.Message().toStdString();
    }

    c.RegisterTransient<IGamma>([&] {
        c.Resolve<IGamma>();
        return std::make_shared<TTagged>(3);
    });
    EXPECT_THROW(c.Resolve<IGamma>(), EContainerException) << "a transient resolving itself";

    // The failed creation leaves nothing behind: once the cycle is gone, it resolves.
    c.RegisterTransient<IBeta>([] { return std::make_shared<TTagged>(2); });
    // Only IBeta was registered again. IAlpha still has its first factory, so a leftover "being
    // created" mark would make this raise.
    EXPECT_EQ(c.Resolve<IAlpha>()->Id(), 1);
}

TEST(Container, CycleAcrossTwoCreatingThreadsRaisesInsteadOfHanging)
{
    TContainer c;
    std::latch bothInside(2);
    std::atomic<bool> alphaEntered{false};
    std::atomic<bool> betaEntered{false};
    // Each singleton's factory first meets the other's, so the two threads are inside
    // their own creation when each asks for the other's service.
    c.RegisterSingleton<IAlpha>([&] {
        // exchange returns the previous value, so only the first run of each factory waits. A
        // factory may run again after a failure, and a second arrival would take the latch below
        // zero, which is undefined.
        if (!alphaEntered.exchange(true))
            bothInside.arrive_and_wait();
        c.Resolve<IBeta>();
        return std::make_shared<TTagged>(1);
    });
    c.RegisterSingleton<IBeta>([&] {
        if (!betaEntered.exchange(true))
            bothInside.arrive_and_wait();
        c.Resolve<IAlpha>();
        return std::make_shared<TTagged>(2);
    });

    std::atomic<int> cycles{0};
    // The exception is caught on the thread that raised it, since one that leaves a thread
    // function terminates the program.
    auto resolveAndCount = [&](auto resolve) {
        try {
            resolve();
        } catch (const EContainerException& e) {
            if (e.Message().contains("Dependency cycle"))
                ++cycles;
        }
    };
    std::thread t1([&] { resolveAndCount([&] { c.Resolve<IAlpha>(); }); });
    std::thread t2([&] { resolveAndCount([&] { c.Resolve<IBeta>(); }); });
    t1.join();
    t2.join();
    // Both threads must raise, as neither service can be completed without the other.
    EXPECT_EQ(cycles, 2);
}

TEST(Container, ConcurrentFirstResolutionCreatesOneInstance)
{
    TContainer c;
    std::atomic<int> calls{0};
    c.RegisterSingleton<IAlpha>([&calls] {
        ++calls;
        // Keep the window open so that the other threads arrive while it is created.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::make_shared<TTagged>(calls);
    });

    constexpr int threadCount = 8;
    std::latch start(threadCount);
    std::vector<std::shared_ptr<IAlpha>> results(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back([&, i] {
            // Holds the threads until all eight have started, so that their first resolutions
            // overlap.
            start.arrive_and_wait();
            // Each thread writes only its own element and the vector keeps its size, so no lock is
            // needed.
            results[i] = c.Resolve<IAlpha>();
        });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(calls, 1);
    for (const auto& r : results)
        EXPECT_EQ(r, results[0]);
}

TEST(Container, ShutdownReleasesSingletonsInReverseCreationOrderAndAllowsRecreation)
{
    QStringList log; // outlives the container, whose instances write to it
    TContainer c;
    int alphaCreations = 0;
    c.RegisterSingleton<IGamma>([&] { return std::make_shared<TTagged>(3, &log, "Gamma"); });
    c.RegisterSingleton<IBeta>([&] { return std::make_shared<TTagged>(2, &log, "Beta"); });
    c.RegisterSingleton<IAlpha>([&] {
        c.Resolve<IBeta>(); // Beta is complete before Alpha
        return std::make_shared<TTagged>(++alphaCreations, &log, "Alpha");
    });
    auto kept = std::make_shared<TTagged>(9, &log, "Instance");
    std::weak_ptr<TTagged> watchKept = kept;
    // Moved in so that watchKept reports on the container's reference alone.
    c.RegisterInstance<IAlpha>(std::move(kept), "kept");

    // Gamma is completed first. Alpha's factory then completes Beta before Alpha itself, so the
    // later call for IBeta creates nothing. The release order is therefore Alpha, Beta, Gamma. The
    // results are not kept, so the objects die inside Shutdown.
    c.Resolve<IGamma>();
    c.Resolve<IAlpha>();
    c.Resolve<IBeta>();
    c.Shutdown();
    EXPECT_EQ(log, QStringList({"Alpha", "Beta", "Gamma"}));
    EXPECT_FALSE(watchKept.expired()) << "a registered instance cannot be recreated, so it stays";

    EXPECT_TRUE(c.IsRegistered<IAlpha>());
    EXPECT_EQ(c.Resolve<IAlpha>()->Id(), 2) << "created anew after Shutdown";
    log.clear();
    c.Shutdown();
    // Resolving Alpha recreated Beta as well, but nobody asked for Gamma again, so it has nothing
    // to release.
    EXPECT_EQ(log, QStringList({"Alpha", "Beta"}));
    c.Shutdown(); // nothing left to release
    EXPECT_EQ(log.size(), 2);
}

TEST(Container, ServiceLocatorResolvesFromTheGlobalContainer)
{
    // The global container outlives this test, so the registration gets a name of its own and is
    // removed again at the end.
    const QString name = QStringLiteral("ServiceLocatorTest");
    EXPECT_EQ(&TContainer::Global(), &TContainer::Global());
    TContainer::Global().RegisterSingleton<IAlpha>([] { return std::make_shared<TTagged>(5); }, name);
    auto service = ServiceLocator::GetService<IAlpha>(name);
    EXPECT_EQ(service->Id(), 5);
    EXPECT_EQ(service, TContainer::Global().Resolve<IAlpha>(name));
    TContainer::Global().Unregister<IAlpha>(name);
    EXPECT_THROW(ServiceLocator::GetService<IAlpha>(name), EContainerException);
}

} // namespace
} // namespace qv::test
