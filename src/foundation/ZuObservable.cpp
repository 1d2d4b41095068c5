/*
 * Keeps weak attachments in a list and delivers events under a recursive write lock, using ids to
 * match a notification's snapshot against the live list.
 */
#include "ZuObservable.h"

namespace qv {

TAttachment TAttachment::Create(const IObserverPtr& observer, std::uint64_t id)
{
    return TAttachment{observer, id};
}

TObservable::~TObservable()
{
    QWriteLocker lock(&FLock);
    FObservers.clear();
}

void TObservable::Attach(const IObserverPtr& observer)
{
    QWriteLocker lock(&FLock);
    FObservers.append(TAttachment::Create(observer, FNextId++));
    observer->Update(*this, 1);
}

void TObservable::Detach(const IObserverPtr& observer)
{
    QWriteLocker lock(&FLock);
    // Going backwards keeps the indexes still to be visited valid after removeAt.
    for (qsizetype i = FObservers.size() - 1; i >= 0; --i)
        if (FObservers[i].Observer.lock() == observer)
            FObservers.removeAt(i);
}

void TObservable::Notify(int event)
{
    QWriteLocker lock(&FLock);
    const QList<TAttachment> snapshot = FObservers;
    for (qsizetype i = snapshot.size() - 1; i >= 0; --i) {
        const TAttachment& attachment = snapshot[i];
        // The strong reference keeps the observer alive until Update returns, even if its last
        // other owner lets go meanwhile.
        const IObserverPtr observer = attachment.Observer.lock();
        if (!observer)
            Remove(attachment.Id);
        else if (IsAttached(attachment.Id))
            observer->Update(*this, event);
    }
}

bool TObservable::IsAttached(std::uint64_t id) const
{
    for (const TAttachment& a : FObservers)
        if (a.Id == id)
            return true;
    return false;
}

void TObservable::Remove(std::uint64_t id)
{
    // Takes no lock itself: Notify already holds it.
    FObservers.removeIf([id](const TAttachment& a) { return a.Id == id; });
}

} // namespace qv
