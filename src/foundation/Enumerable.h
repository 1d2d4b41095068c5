#pragma once
// Reference-counted enumerables and enumerators, the collection interfaces the lazy
// sequences of the program are built on. An enumerable hands out a new enumerator for
// every enumeration; the query operations are lazy and enumerate their source again
// each time they are enumerated.
//
// Range-for works on the enumerable and on a shared pointer to one:
//     for (const auto& x : seq)   // seq: std::shared_ptr<SomeEnumerable<T>>

#include "Exception.h"

#include <QList>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>

namespace qv {

// Errors of the collection interfaces: a call the object's state does not allow, and
// an operation the object does not offer.
class EInvalidOpException : public Exception { public: using Exception::Exception; };
class ENotSupportedException : public Exception { public: using Exception::Exception; };

template <class T>
class IEnumerator
{
public:
    using value_type = T;
    virtual ~IEnumerator() = default;
    virtual bool MoveNext() = 0;
    // Valid after a MoveNext that returned true, until the next MoveNext.
    virtual const T& GetCurrent() = 0;
    // Enumerators cannot rewind: a new enumeration takes a new enumerator.
    virtual void Reset() { throw ENotSupportedException(QStringLiteral("Reset is not supported by this enumerator")); }
    const T& Current() { return GetCurrent(); }
};
template <class T>
using IEnumeratorPtr = std::shared_ptr<IEnumerator<T>>;

template <class T>
class IEnumerable;
template <class T>
using IEnumerablePtr = std::shared_ptr<IEnumerable<T>>;
template <class T>
using TPredicate = std::function<bool(const T&)>;

// An input iterator over one enumeration, for range-for and the standard algorithms.
template <class T>
class TEnumerableIterator
{
public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = const T&;
    using iterator_concept = std::input_iterator_tag;

    TEnumerableIterator() = default;
    explicit TEnumerableIterator(IEnumeratorPtr<T> enumerator) : FEnum(std::move(enumerator)) { Advance(); }

    const T& operator*() const { return FEnum->GetCurrent(); }
    TEnumerableIterator& operator++()
    {
        Advance();
        return *this;
    }
    void operator++(int) { Advance(); }
    friend bool operator==(const TEnumerableIterator& it, std::default_sentinel_t) { return !it.FEnum; }

private:
    void Advance()
    {
        if (!FEnum->MoveNext())
            FEnum.reset();
    }

    IEnumeratorPtr<T> FEnum;
};

// Enumerables live in shared pointers (std::make_shared or a Create function):
// enumerators and lazy queries keep their source alive through one.
template <class T>
class IEnumerable : public std::enable_shared_from_this<IEnumerable<T>>
{
public:
    using value_type = T;
    virtual ~IEnumerable() = default;

    virtual IEnumeratorPtr<T> GetEnumerator() = 0;
    // One full enumeration into a new list: the way to take a snapshot.
    virtual QList<T> ToList();

    qsizetype Count();
    IEnumerablePtr<T> Where(TPredicate<T> predicate);
    IEnumerablePtr<T> SkipWhile(TPredicate<T> predicate);
    IEnumerablePtr<T> TakeWhile(TPredicate<T> predicate);
    IEnumerablePtr<T> Skip(qsizetype count);

    TEnumerableIterator<T> begin() { return TEnumerableIterator<T>(GetEnumerator()); }
    std::default_sentinel_t end() { return {}; }

protected:
    IEnumerablePtr<T> Self() { return this->shared_from_this(); }
};

template <class E>
concept Enumerable = std::derived_from<E, IEnumerable<typename E::value_type>>;

template <Enumerable E>
TEnumerableIterator<typename E::value_type> begin(const std::shared_ptr<E>& e)
{
    return e->begin();
}
template <Enumerable E>
std::default_sentinel_t end(const std::shared_ptr<E>&)
{
    return {};
}

// A list seen as an enumerable; it keeps its own copy.
template <class T>
class TListEnumerable : public IEnumerable<T>
{
public:
    explicit TListEnumerable(QList<T> items) : FItems(std::move(items)) {}
    static std::shared_ptr<TListEnumerable> Create(QList<T> items)
    {
        return std::make_shared<TListEnumerable>(std::move(items));
    }

    IEnumeratorPtr<T> GetEnumerator() override;
    QList<T> ToList() override { return FItems; }
    const QList<T>& Items() const { return FItems; }

private:
    class TEnumerator;
    QList<T> FItems;
};

template <class T>
class TListEnumerable<T>::TEnumerator : public IEnumerator<T>
{
public:
    explicit TEnumerator(std::shared_ptr<TListEnumerable> list) : FList(std::move(list)) {}
    bool MoveNext() override { return ++FIndex < FList->FItems.size(); }
    const T& GetCurrent() override
    {
        if (FIndex < 0 || FIndex >= FList->FItems.size())
            throw EInvalidOpException(QStringLiteral("Enumeration has not started or has ended"));
        return FList->FItems[FIndex];
    }

private:
    std::shared_ptr<TListEnumerable> FList;
    qsizetype FIndex = -1;
};

template <class T>
IEnumeratorPtr<T> TListEnumerable<T>::GetEnumerator()
{
    return std::make_shared<TEnumerator>(std::static_pointer_cast<TListEnumerable>(this->shared_from_this()));
}

namespace EnumerableDetail {

// A lazy query: each enumeration wraps a new enumerator of the source.
template <class T>
class TQuery : public IEnumerable<T>
{
public:
    using TWrap = std::function<IEnumeratorPtr<T>(IEnumeratorPtr<T>)>;
    TQuery(IEnumerablePtr<T> source, TWrap wrap) : FSource(std::move(source)), FWrap(std::move(wrap)) {}
    IEnumeratorPtr<T> GetEnumerator() override { return FWrap(FSource->GetEnumerator()); }

private:
    IEnumerablePtr<T> FSource;
    TWrap FWrap;
};

template <class T>
class TFilterEnumerator : public IEnumerator<T>
{
public:
    enum class TKind : std::uint8_t { Where, SkipWhile, TakeWhile };
    TFilterEnumerator(IEnumeratorPtr<T> source, TPredicate<T> predicate, TKind kind)
        : FSource(std::move(source)), FPredicate(std::move(predicate)), FKind(kind)
    {
    }

    bool MoveNext() override
    {
        if (FDone)
            return false;
        switch (FKind) {
        case TKind::Where:
            while (FSource->MoveNext())
                if (FPredicate(FSource->GetCurrent()))
                    return true;
            break;
        case TKind::SkipWhile:
            if (!FSkipping)
                return FSource->MoveNext();
            FSkipping = false;
            while (FSource->MoveNext())
                if (!FPredicate(FSource->GetCurrent()))
                    return true;
            break;
        case TKind::TakeWhile:
            if (FSource->MoveNext() && FPredicate(FSource->GetCurrent()))
                return true;
            break;
        }
        FDone = true;
        return false;
    }
    const T& GetCurrent() override { return FSource->GetCurrent(); }

private:
    IEnumeratorPtr<T> FSource;
    TPredicate<T> FPredicate;
    TKind FKind;
    bool FSkipping = true;
    bool FDone = false;
};

template <class T>
class TSkipEnumerator : public IEnumerator<T>
{
public:
    TSkipEnumerator(IEnumeratorPtr<T> source, qsizetype count) : FSource(std::move(source)), FCount(count) {}
    bool MoveNext() override
    {
        for (; FCount > 0; --FCount)
            if (!FSource->MoveNext())
                return false;
        return FSource->MoveNext();
    }
    const T& GetCurrent() override { return FSource->GetCurrent(); }

private:
    IEnumeratorPtr<T> FSource;
    qsizetype FCount;
};

template <class T>
IEnumerablePtr<T> Filter(IEnumerablePtr<T> source, TPredicate<T> predicate, typename TFilterEnumerator<T>::TKind kind)
{
    return std::make_shared<TQuery<T>>(std::move(source),
                                       [predicate = std::move(predicate), kind](IEnumeratorPtr<T> e) {
                                           return std::make_shared<TFilterEnumerator<T>>(std::move(e), predicate, kind);
                                       });
}

} // namespace EnumerableDetail

template <class T>
QList<T> IEnumerable<T>::ToList()
{
    QList<T> result;
    for (auto e = GetEnumerator(); e->MoveNext();)
        result.append(e->GetCurrent());
    return result;
}

template <class T>
qsizetype IEnumerable<T>::Count()
{
    qsizetype n = 0;
    for (auto e = GetEnumerator(); e->MoveNext();)
        ++n;
    return n;
}

template <class T>
IEnumerablePtr<T> IEnumerable<T>::Where(TPredicate<T> predicate)
{
    using K = typename EnumerableDetail::TFilterEnumerator<T>::TKind;
    return EnumerableDetail::Filter<T>(Self(), std::move(predicate), K::Where);
}

template <class T>
IEnumerablePtr<T> IEnumerable<T>::SkipWhile(TPredicate<T> predicate)
{
    using K = typename EnumerableDetail::TFilterEnumerator<T>::TKind;
    return EnumerableDetail::Filter<T>(Self(), std::move(predicate), K::SkipWhile);
}

template <class T>
IEnumerablePtr<T> IEnumerable<T>::TakeWhile(TPredicate<T> predicate)
{
    using K = typename EnumerableDetail::TFilterEnumerator<T>::TKind;
    return EnumerableDetail::Filter<T>(Self(), std::move(predicate), K::TakeWhile);
}

template <class T>
IEnumerablePtr<T> IEnumerable<T>::Skip(qsizetype count)
{
    return std::make_shared<EnumerableDetail::TQuery<T>>(Self(), [count](IEnumeratorPtr<T> e) {
        return std::make_shared<EnumerableDetail::TSkipEnumerator<T>>(std::move(e), count);
    });
}

} // namespace qv
