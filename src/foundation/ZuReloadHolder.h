#pragma once
// Where a component keeps an object it loads from a file and reloads now and then. A
// reload reads the file into a new object and puts it in place only once it has read
// completely, so a failed load leaves the previous object in use; whoever took the
// object keeps it alive, unchanged, for as long as they hold it.

#include "Exception.h"

#include <QString>

#include <atomic>
#include <memory>

namespace qv {

// T has a default constructor (the object before the first load) and a static
// FromFile(fileName) that returns a std::shared_ptr<T> or raises.
template <class T>
class TReloadHolder
{
public:
    TReloadHolder() : FItem(std::make_shared<T>()) {}

    std::shared_ptr<T> Current() const { return FItem.load(); }
    // Raises as T::FromFile does, keeping the current object.
    void Reload(const QString& fileName) { FItem.store(T::FromFile(fileName)); }
    // Refuses null with EArgumentException "<what> is needed".
    void Replace(std::shared_ptr<T> item, const char* what)
    {
        if (!item)
            throw EArgumentException(QString::fromLatin1(what) + QStringLiteral(" is needed"));
        FItem.store(std::move(item));
    }

private:
    std::atomic<std::shared_ptr<T>> FItem;
};

} // namespace qv
