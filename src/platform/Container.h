#pragma once
// The dependency-injection container and the service locator. Services are
// registered by interface type and an optional name (the unnamed registration is the
// default one); a singleton is created at its first resolution, a transient at every
// resolution.
//
// Factories run without any container lock held, so a factory may resolve the
// services it needs. A dependency cycle raises EContainerException rather than
// hanging, also when the cycle runs across threads that create singletons at once.
//
// The process's container is never destroyed by a static destructor: the
// composition root calls Shutdown before it returns.

#include "Exception.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

namespace qv {

class EContainerException : public Exception
{
public:
    using Exception::Exception;
};

// "qv::ISettings" for the type of qv::ISettings: the demangled, qualified name.
QString QualifiedTypeName(const std::type_index& type);

class TContainer
{
public:
    TContainer();
    ~TContainer();
    TContainer(const TContainer&) = delete;
    TContainer& operator=(const TContainer&) = delete;

    // The process's container (created on first use, never destroyed).
    static TContainer& Global();

    template <class I>
    void RegisterSingleton(std::function<std::shared_ptr<I>()> factory, const QString& name = {})
    {
        DoRegister(typeid(I), name, TLifetime::Singleton, Erase<I>(std::move(factory)), nullptr);
    }

    template <class I>
    void RegisterTransient(std::function<std::shared_ptr<I>()> factory, const QString& name = {})
    {
        DoRegister(typeid(I), name, TLifetime::Transient, Erase<I>(std::move(factory)), nullptr);
    }

    // The container keeps the instance for as long as the registration exists;
    // Shutdown leaves it alone, since it could not be created again.
    template <class I>
    void RegisterInstance(std::shared_ptr<I> instance, const QString& name = {})
    {
        DoRegister(typeid(I), name, TLifetime::Instance, nullptr, std::shared_ptr<void>(std::move(instance)));
    }

    // Raises EContainerException naming the type and the name when nothing is
    // registered, on a dependency cycle, and when a factory gives no instance; an
    // exception raised by a factory reaches the caller unchanged.
    template <class I>
    std::shared_ptr<I> Resolve(const QString& name = {})
    {
        return std::static_pointer_cast<I>(DoResolve(typeid(I), name, true));
    }

    // Null when nothing is registered; otherwise as Resolve.
    template <class I>
    std::shared_ptr<I> TryResolve(const QString& name = {})
    {
        return std::static_pointer_cast<I>(DoResolve(typeid(I), name, false));
    }

    template <class I>
    bool IsRegistered(const QString& name = {}) const
    {
        return DoIsRegistered(typeid(I), name);
    }

    // Drops the registration (and the container's hold on its instance); nothing
    // happens when there is none.
    template <class I>
    void Unregister(const QString& name = {})
    {
        DoUnregister(typeid(I), name);
    }

    // Releases every singleton created so far, the last created first, so that a
    // service goes before the services it was built from. Registrations stay: a
    // later Resolve creates the singleton anew.
    void Shutdown();

private:
    enum class TLifetime : std::uint8_t { Singleton, Transient, Instance };
    using TFactory = std::function<std::shared_ptr<void>()>;
    using TKey = std::pair<std::type_index, QString>;
    struct TRegistration;
    using TRegistrationPtr = std::shared_ptr<TRegistration>;

    template <class I>
    static TFactory Erase(std::function<std::shared_ptr<I>()> factory)
    {
        if (!factory)
            return nullptr;
        return [f = std::move(factory)]() -> std::shared_ptr<void> { return f(); };
    }

    void DoRegister(std::type_index type, const QString& name, TLifetime lifetime, TFactory factory,
                    std::shared_ptr<void> instance);
    std::shared_ptr<void> DoResolve(std::type_index type, const QString& name, bool required);
    bool DoIsRegistered(std::type_index type, const QString& name) const;
    void DoUnregister(std::type_index type, const QString& name);

    std::shared_ptr<void> CreateSingleton(const TRegistrationPtr& registration);
    std::shared_ptr<void> RunFactory(const TRegistration& registration);
    void CheckCrossThreadCycle(const TRegistration& registration) const;
    // The registrations whose factories run on the calling thread, outermost first.
    static std::vector<const TRegistration*>& Resolving();

    // One lock for the registrations and the singletons' creation state; it is
    // never held while a factory runs or an instance is released.
    mutable std::mutex FLock;
    std::condition_variable FCreated;
    std::map<TKey, TRegistrationPtr> FRegistrations;
    std::vector<std::weak_ptr<TRegistration>> FCreationOrder;
    // Threads waiting for another thread's singleton creation, and for which one.
    std::map<std::thread::id, const TRegistration*> FWaitingFor;
};

namespace ServiceLocator {

template <class I>
std::shared_ptr<I> GetService(const QString& name = {})
{
    return TContainer::Global().Resolve<I>(name);
}

} // namespace ServiceLocator

} // namespace qv
