#pragma once
// A small observer pattern with integer events. An observable holds its observers
// weakly and calls each one's Update with itself and an event number; event 1 tells a
// newly attached observer to fill itself from the current state.

#include <QList>
#include <QReadWriteLock>
#include <QString>
#include <cstdint>
#include <memory>

namespace qv {

class IObservable;

class IObserver
{
public:
    virtual ~IObserver() = default;
    virtual void Update(IObservable& sender, int event) = 0;
};
using IObserverPtr = std::shared_ptr<IObserver>;

// Derived interfaces and implementations inherit it virtually, so that an object that
// implements a derived interface on top of TObservable has one IObservable.
class IObservable
{
public:
    virtual ~IObservable() = default;
    virtual void Attach(const IObserverPtr& observer) = 0;
    virtual void Detach(const IObserverPtr& observer) = 0;
    virtual void Notify(int event) = 0;
};
using IObservablePtr = std::shared_ptr<IObservable>;

template <class T>
class IObservableList : public virtual IObservable
{
public:
    // The current items, as a new list.
    virtual QList<T> GetList() = 0;
};

class IObservableStrings : public IObservableList<QString>
{
};

struct TAttachment
{
    std::weak_ptr<IObserver> Observer;
    // Tells attachments of one observable apart, also two of the same observer.
    std::uint64_t Id = 0;

    static TAttachment Create(const IObserverPtr& observer, std::uint64_t id = 0);
};

class TObserver : public IObserver
{
public:
    void Update(IObservable& sender, int event) override = 0;
};

// Attach, Detach and Notify hold the write lock while the observers run, and the lock
// is reentrant, so an observer may call back into its observable from Update. Notify
// walks a copy of the attachments (last attached first): an observer attached during
// a notification is not called by it, one detached during it is not called after its
// detachment.
class TObservable : public virtual IObservable
{
public:
    TObservable() = default;
    ~TObservable() override;

    // Calls observer's Update with event 1 before returning; the attachment stays
    // when that raises.
    void Attach(const IObserverPtr& observer) override;
    // Removes every attachment of the observer; nothing when it is not attached.
    void Detach(const IObserverPtr& observer) override;
    // An observer that raises ends the notification: the exception goes to the
    // caller and the observers after it are not called.
    void Notify(int event) override;

protected:
    QReadWriteLock FLock{QReadWriteLock::Recursive};
    QList<TAttachment> FObservers;

private:
    bool IsAttached(std::uint64_t id) const;
    void Remove(std::uint64_t id);

    std::uint64_t FNextId = 1;
};

} // namespace qv
