/*
 * Services are looked up by type and name in a map guarded by FLock, and factories run after that
 * lock is released. A singleton passes from no creator, to a creating thread, to a stored
 * instance; other threads that want it meanwhile sleep on FCreated and look again when woken.
 * Cycles are caught in two ways: a per-thread stack of running factories finds those within one
 * thread, and the table of waiting threads finds those that cross threads. Finished singletons are
 * noted in creation order, which Shutdown walks backwards to release them.
 */
#include "Container.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>

namespace qv {

QString QualifiedTypeName(const std::type_index& type)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free rather than delete; fromUtf8
    // has copied the text by then. On failure the raw type name is used and free gets a null
    // pointer, which does nothing.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return result;
}

// Held by shared_ptr so that a resolution under way can go on using its registration while another
// thread replaces or unregisters it. The const members can be read without the lock; Instance and
// Creator change and need FLock.
struct TContainer::TRegistration
{
    TRegistration(std::type_index type, QString name, TLifetime lifetime, TFactory factory, std::shared_ptr<void> instance)
        : Type(type), Name(std::move(name)), Lifetime(lifetime), Factory(std::move(factory)), Instance(std::move(instance))
    {
    }

    const std::type_index Type;
    const QString Name;
    const TLifetime Lifetime;
    const TFactory Factory;
    // The registered instance, or the singleton once created. Guarded by FLock.
    std::shared_ptr<void> Instance;
    // The thread running the singleton's factory; none while nobody creates it.
    std::thread::id Creator;
};

namespace {

QString Describe(std::type_index type, const QString& name)
{
    QString text = QualifiedTypeName(type);
    if (!name.isEmpty())
        text += QStringLiteral(" named \"%1\"").arg(name);
    return text;
}

} // namespace

TContainer::TContainer() = default;

TContainer::~TContainer()
{
    // Shutdown comes first so that singletons go in reverse order of creation. The map is then
    // swapped out, so that what is left, such as registered instances, is destroyed without the
    // lock held.
    Shutdown();
    std::map<TKey, TRegistrationPtr> registrations;
    {
        std::lock_guard lock(FLock);
        registrations.swap(FRegistrations);
    }
}

TContainer& TContainer::Global()
{
    // Deliberately never destroyed: services must not be torn down by static
    // destructors in an unknown order; the composition root calls Shutdown.
    static TContainer* const global = new TContainer();
    return *global;
}

std::vector<const TContainer::TRegistration*>& TContainer::Resolving()
{
    // One stack per thread, shared by all containers. Entries are registration addresses, so equal
    // type and name in two containers are not taken for a cycle.
    thread_local std::vector<const TRegistration*> stack;
    return stack;
}

void TContainer::DoRegister(std::type_index type, const QString& name, TLifetime lifetime, TFactory factory,
                            std::shared_ptr<void> instance)
{
    // An empty std::function arrives here as an empty TFactory, because Erase turns it into null
    // instead of wrapping it.
    if (lifetime == TLifetime::Instance ? !instance : !factory)
        throw EContainerException(QStringLiteral("Cannot register %1: no %2 given")
                                      .arg(Describe(type, name),
                                           lifetime == TLifetime::Instance ? QStringLiteral("instance")
                                                                           : QStringLiteral("factory")));
    auto registration = std::make_shared<TRegistration>(type, name, lifetime, std::move(factory), std::move(instance));
    TRegistrationPtr replaced;
    {
        std::lock_guard lock(FLock);
        // For a new key operator[] makes a null slot, so replaced stays null. A replaced
        // singleton's weak entry in FCreationOrder expires with its registration, and Shutdown
        // skips it.
        TRegistrationPtr& slot = FRegistrations[TKey(type, name)];
        replaced = std::move(slot);
        slot = std::move(registration);
    }
    // The replaced registration (and whatever it holds) goes here, outside the lock.
}

void TContainer::DoUnregister(std::type_index type, const QString& name)
{
    // Declared outside the locked block so that the instance's destructor, which may call the
    // container, runs after FLock is released.
    TRegistrationPtr removed;
    {
        std::lock_guard lock(FLock);
        auto it = FRegistrations.find(TKey(type, name));
        if (it == FRegistrations.end())
            return;
        removed = std::move(it->second);
        FRegistrations.erase(it);
    }
}

bool TContainer::DoIsRegistered(std::type_index type, const QString& name) const
{
    std::lock_guard lock(FLock);
    return FRegistrations.count(TKey(type, name)) != 0;
}

std::shared_ptr<void> TContainer::DoResolve(std::type_index type, const QString& name, bool required)
{
    TRegistrationPtr registration;
    {
        std::lock_guard lock(FLock);
        auto it = FRegistrations.find(TKey(type, name));
        if (it == FRegistrations.end()) {
            if (!required)
                return nullptr;
            throw EContainerException(QStringLiteral("No service is registered for %1").arg(Describe(type, name)));
        }
        // This copy keeps the registration alive once the lock is gone, also for the raw pointers
        // stored in the resolving stack and in FWaitingFor.
        registration = it->second;
        if (registration->Lifetime == TLifetime::Instance)
            return registration->Instance;
    }

    const auto& resolving = Resolving();
    // A registration already on this thread's stack means its factory has asked for itself,
    // directly or through others. For a transient this check is what stops endless recursion. The
    // chain starts at the first occurrence, so outer services that are not part of the cycle are
    // left out: with X, A, B on the stack, asking for A reports A -> B -> A.
    auto cycleStart = std::find(resolving.begin(), resolving.end(), registration.get());
    if (cycleStart != resolving.end()) {
        QStringList chain;
        for (auto it = cycleStart; it != resolving.end(); ++it)
            chain << Describe((*it)->Type, (*it)->Name);
        chain << Describe(type, name);
        throw EContainerException(QStringLiteral("Dependency cycle while resolving %1: %2")
                                      .arg(Describe(type, name), chain.join(QStringLiteral(" -> "))));
    }

    if (registration->Lifetime == TLifetime::Transient)
        return RunFactory(*registration);
    return CreateSingleton(registration);
}

std::shared_ptr<void> TContainer::RunFactory(const TRegistration& registration)
{
    auto& resolving = Resolving();
    resolving.push_back(&registration);
    // Pops in a destructor so that the stack is also restored when the factory throws; a leftover
    // entry would make a later resolution look like a cycle.
    struct TPop
    {
        std::vector<const TRegistration*>& Stack;
        ~TPop() { Stack.pop_back(); }
    } pop{resolving};

    std::shared_ptr<void> instance = registration.Factory();
    if (!instance)
        throw EContainerException(
            QStringLiteral("The factory of %1 gave no instance").arg(Describe(registration.Type, registration.Name)));
    return instance;
}

std::shared_ptr<void> TContainer::CreateSingleton(const TRegistrationPtr& registration)
{
    const auto me = std::this_thread::get_id();
    std::unique_lock lock(FLock);
    // Another thread may be running the factory: wait for its result rather than
    // create a second instance.
    while (!registration->Instance && registration->Creator != std::thread::id()) {
        // Checked again before each wait, as the chain of waiting threads may have changed. The
        // loop is needed because notify_all wakes the waiters of every singleton, not just of this
        // one.
        CheckCrossThreadCycle(*registration);
        FWaitingFor[me] = registration.get();
        FCreated.wait(lock);
        FWaitingFor.erase(me);
    }
    if (registration->Instance)
        return registration->Instance;

    // Set before the lock is released, so that a thread arriving now waits instead of running the
    // factory too.
    registration->Creator = me;
    lock.unlock();
    std::shared_ptr<void> instance;
    try {
        instance = RunFactory(*registration);
    } catch (...) {
        lock.lock();
        // Clearing Creator lets a woken waiter take over and run the factory itself; the exception
        // reaches just the caller whose attempt failed.
        registration->Creator = std::thread::id();
        FCreated.notify_all();
        throw;
    }
    lock.lock();
    registration->Creator = std::thread::id();
    registration->Instance = instance;
    // Services resolved inside the factory have finished and been added before this one, so
    // walking the list backwards releases a service before those it was built from.
    FCreationOrder.push_back(registration);
    FCreated.notify_all();
    return instance;
}

void TContainer::CheckCrossThreadCycle(const TRegistration& registration) const
{
    // Follow "creator of what I wait for waits for ..." back to this thread; a wait
    // chain never holds more links than there are waiting threads.
    const auto me = std::this_thread::get_id();
    // Runs under FLock. Example: thread 1 creates A and waits for B, which thread 2 creates. When
    // thread 2 asks for A, the owner is thread 1, which waits for B, whose creator is thread 2
    // itself, so it raises instead of waiting.
    std::thread::id owner = registration.Creator;
    for (std::size_t hop = 0; hop <= FWaitingFor.size(); ++hop) {
        if (owner == me)
            throw EContainerException(
                QStringLiteral("Dependency cycle while resolving %1: its creating thread waits for this thread")
                    .arg(Describe(registration.Type, registration.Name)));
        auto it = FWaitingFor.find(owner);
        if (it == FWaitingFor.end())
            return;
        owner = it->second->Creator;
        // The awaited creation has ended and its waiter has just not woken yet, so the chain is
        // not blocked.
        if (owner == std::thread::id())
            return;
    }
}

void TContainer::Shutdown()
{
    std::vector<TRegistrationPtr> created;
    {
        std::lock_guard lock(FLock);
        // Entries whose registration was replaced or dropped no longer lock and are skipped.
        for (auto it = FCreationOrder.rbegin(); it != FCreationOrder.rend(); ++it)
            if (TRegistrationPtr registration = it->lock())
                created.push_back(std::move(registration));
        FCreationOrder.clear();
    }
    // One at a time and outside the lock: a service's destructor may use the
    // container.
    for (const TRegistrationPtr& registration : created) {
        std::shared_ptr<void> instance;
        {
            std::lock_guard lock(FLock);
            // The move leaves Instance null, which is what makes a later Resolve create the
            // singleton anew. The object itself lives on while a caller still holds it.
            instance = std::move(registration->Instance);
        }
        instance.reset();
    }
}

} // namespace qv
