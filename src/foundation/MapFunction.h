#pragma once
// A per-element mapper over a base sequence: each step maps the base's element once
// and keeps the result until the next step. Every enumeration takes a new enumerator
// of the base, so the mapping runs again in every enumeration.

#include "Enumerable.h"

#include <type_traits>

namespace qv {

template <class TIn, class TOut>
class TInternalMapperEnumerator : public IEnumerator<TOut>
{
public:
    TInternalMapperEnumerator(IEnumeratorPtr<TIn> base, std::function<TOut(const TIn&)> func)
        : FBase(std::move(base)), FFunc(std::move(func))
    {
    }

    bool MoveNext() override
    {
        if (!FBase->MoveNext())
            return false;
        FCurrent = FFunc(FBase->GetCurrent());
        return true;
    }
    const TOut& GetCurrent() override { return FCurrent; }
    void Reset() override
    {
        throw ENotSupportedException(QStringLiteral("TInternalMapperEnumerator cannot be reset"));
    }

private:
    IEnumeratorPtr<TIn> FBase;
    std::function<TOut(const TIn&)> FFunc;
    TOut FCurrent{};
};

template <class TIn, class TOut>
class TInternalMapper : public IEnumerable<TOut>
{
public:
    TInternalMapper(IEnumerablePtr<TIn> base, std::function<TOut(const TIn&)> func)
        : FBase(std::move(base)), FFunc(std::move(func))
    {
    }
    static std::shared_ptr<TInternalMapper> Create(IEnumerablePtr<TIn> base, std::function<TOut(const TIn&)> func)
    {
        return std::make_shared<TInternalMapper>(std::move(base), std::move(func));
    }

    IEnumeratorPtr<TOut> GetEnumerator() override
    {
        return std::make_shared<TInternalMapperEnumerator<TIn, TOut>>(FBase->GetEnumerator(), FFunc);
    }

private:
    IEnumerablePtr<TIn> FBase;
    std::function<TOut(const TIn&)> FFunc;
};

class TFuncExtHelper
{
public:
    TFuncExtHelper() = delete;

    template <Enumerable E, class F>
    static auto Map(const std::shared_ptr<E>& base, F func)
    {
        using TIn = typename E::value_type;
        using TOut = std::decay_t<std::invoke_result_t<F&, const TIn&>>;
        return TInternalMapper<TIn, TOut>::Create(base, std::move(func));
    }
};

} // namespace qv
