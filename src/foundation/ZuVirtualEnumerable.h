#pragma once
// Lazy sequences made from functions: an enumerable from an initial-state function and
// a step function, a mapped sequence, an always-empty one, an "expanded" sequence that
// lays sparse values onto a full grid of keys, and splitters that cut a sequence into
// runs.
//
// Nothing is computed when a sequence is built, and nothing is cached: every
// enumeration starts again from the initializer and sees its sources as they are
// then. Take ToList() to enumerate once and keep the result.

#include "Enumerable.h"

#include <type_traits>

namespace qv {

template <class TState>
using TVirtualEnumerableInit = std::function<TState()>;
// Computes the next element into current and advances the state; false at the end.
template <class T, class TState>
using TVirtualEnumerableYield = std::function<bool(TState& state, T& current)>;
template <class TState>
using TVirtualEnumerableDeinit = std::function<void(TState& state)>;
template <class TEnumerable>
using TVirtualEnumerableDestroy = std::function<void(TEnumerable& enumerable)>;
template <class TOut, class TIn>
using TMappedYield = std::function<TOut(const TIn&)>;
// Negative when y lies after x, 0 when y belongs to x, positive when y lies before x.
template <class TX, class TY>
using TExpandedEnumerableComparer = std::function<int(const TX& x, const TY& y)>;
template <class TOut, class TY>
using TExpandedEnumerableTransform = std::function<TOut(const TY& y)>;
template <class TOut, class TX>
using TExpandedEnumerableCreateNull = std::function<TOut(const TX& x)>;

template <class T>
struct TExpandedSplitterHolder
{
    bool null = true; // the element stands for a key without a value
    T val{};
};

template <class TX, class TY>
struct TExpandedEnumerableState
{
    IEnumeratorPtr<TX> xValues;
    IEnumeratorPtr<TY> yValues;
    bool exhausted = true;
};

namespace VirtualEnumerableDetail {
// Drops what the previous element refers to before the next is computed; plain
// values keep theirs until the yielder writes.
template <class T>
void ReleaseCurrent(T& current)
{
    if constexpr (!std::is_trivially_copyable_v<T>)
        current = T{};
}
} // namespace VirtualEnumerableDetail

template <class T, class TState>
class TVirtualEnumeratorChild;

template <class T, class TState>
class TVirtualEnumerable : public IEnumerable<T>
{
public:
    using TDestroy = TVirtualEnumerableDestroy<TVirtualEnumerable>;

    TVirtualEnumerable(TVirtualEnumerableInit<TState> initer, TVirtualEnumerableYield<T, TState> yielder,
                       TVirtualEnumerableDeinit<TState> deiniter = {})
        : FYielder(std::move(yielder)), FIniter(std::move(initer)), FDeiniter(std::move(deiniter))
    {
    }
    static std::shared_ptr<TVirtualEnumerable> Create(TVirtualEnumerableInit<TState> initer,
                                                      TVirtualEnumerableYield<T, TState> yielder,
                                                      TVirtualEnumerableDeinit<TState> deiniter = {})
    {
        return std::make_shared<TVirtualEnumerable>(std::move(initer), std::move(yielder), std::move(deiniter));
    }
    ~TVirtualEnumerable() override
    {
        if (FDestroy)
            FDestroy(*this);
    }

    // Replaces any earlier destroy function; returns the enumerable for chaining.
    std::shared_ptr<TVirtualEnumerable> OnDestroy(TDestroy destroy)
    {
        FDestroy = std::move(destroy);
        return std::static_pointer_cast<TVirtualEnumerable>(this->shared_from_this());
    }

    // Takes a counted reference to this enumerable and calls the initializer.
    IEnumeratorPtr<T> GetEnumerator() override
    {
        return std::make_shared<TVirtualEnumeratorChild<T, TState>>(
            std::static_pointer_cast<TVirtualEnumerable>(this->shared_from_this()));
    }

private:
    friend class TVirtualEnumeratorChild<T, TState>;

    TVirtualEnumerableYield<T, TState> FYielder;
    TVirtualEnumerableInit<TState> FIniter;
    TVirtualEnumerableDeinit<TState> FDeiniter;
    TDestroy FDestroy;
};

template <class T, class TState>
class TVirtualEnumeratorChild : public IEnumerator<T>
{
public:
    explicit TVirtualEnumeratorChild(std::shared_ptr<TVirtualEnumerable<T, TState>> underlying)
        : FUnderlying(std::move(underlying)), FState(FUnderlying->FIniter())
    {
    }
    ~TVirtualEnumeratorChild() override
    {
        if (FUnderlying->FDeiniter)
            FUnderlying->FDeiniter(FState);
    }

    bool MoveNext() override
    {
        VirtualEnumerableDetail::ReleaseCurrent(FCurrent);
        return FUnderlying->FYielder(FState, FCurrent);
    }
    const T& GetCurrent() override { return FCurrent; }

private:
    // Declared first, so the enumerable outlives the state and element.
    std::shared_ptr<TVirtualEnumerable<T, TState>> FUnderlying;
    TState FState;
    T FCurrent{};
};

// A single enumeration over a state given up front.
template <class T, class TState>
class TVirtualEnumerator : public IEnumerator<T>
{
public:
    TVirtualEnumerator(TState state, TVirtualEnumerableYield<T, TState> yielder,
                       TVirtualEnumerableDeinit<TState> deiniter = {})
        : FYielder(std::move(yielder)), FDeiniter(std::move(deiniter)), FState(std::move(state))
    {
    }
    ~TVirtualEnumerator() override
    {
        if (FDeiniter)
            FDeiniter(FState);
    }

    bool MoveNext() override
    {
        VirtualEnumerableDetail::ReleaseCurrent(FCurrent);
        return FYielder(FState, FCurrent);
    }
    const T& GetCurrent() override { return FCurrent; }

private:
    TVirtualEnumerableYield<T, TState> FYielder;
    TVirtualEnumerableDeinit<TState> FDeiniter;
    TState FState;
    T FCurrent{};
};

template <class T>
class TNullEnumerator : public IEnumerator<T>
{
public:
    bool MoveNext() override { return false; }
    const T& GetCurrent() override
    {
        throw EInvalidOpException(QStringLiteral("Attempted to call GetCurrent on a Null Enumerator"));
    }
};

template <class T>
class TNullEnumerable : public IEnumerable<T>
{
public:
    static std::shared_ptr<TNullEnumerable> Create() { return std::make_shared<TNullEnumerable>(); }
    IEnumeratorPtr<T> GetEnumerator() override { return std::make_shared<TNullEnumerator<T>>(); }
};

namespace VirtualEnumerableDetail {
// The step of a mapped sequence: move the input on and map its element.
template <class TOut, class TIn>
TVirtualEnumerableYield<TOut, IEnumeratorPtr<TIn>> MappedYielder(TMappedYield<TOut, TIn> mapping)
{
    return [mapping = std::move(mapping)](IEnumeratorPtr<TIn>& input, TOut& current) {
        if (!input->MoveNext())
            return false;
        current = mapping(input->GetCurrent());
        return true;
    };
}
} // namespace VirtualEnumerableDetail

// Each element mapped when the enumeration reaches it, once per enumeration.
template <class TOut, class TIn>
class TMappedEnumerable : public TVirtualEnumerable<TOut, IEnumeratorPtr<TIn>>
{
    using TBase = TVirtualEnumerable<TOut, IEnumeratorPtr<TIn>>;

public:
    TMappedEnumerable(IEnumerablePtr<TIn> input, TMappedYield<TOut, TIn> mapping)
        : TBase([input = std::move(input)] { return input->GetEnumerator(); },
                VirtualEnumerableDetail::MappedYielder(std::move(mapping)))
    {
    }
    static std::shared_ptr<TMappedEnumerable> Create(IEnumerablePtr<TIn> input, TMappedYield<TOut, TIn> mapping)
    {
        return std::make_shared<TMappedEnumerable>(std::move(input), std::move(mapping));
    }
};

template <class TOut, class TIn>
class TMappedEnumerator : public TVirtualEnumerator<TOut, IEnumeratorPtr<TIn>>
{
    using TBase = TVirtualEnumerator<TOut, IEnumeratorPtr<TIn>>;

public:
    TMappedEnumerator(IEnumeratorPtr<TIn> input, TMappedYield<TOut, TIn> mapping)
        : TBase(std::move(input), VirtualEnumerableDetail::MappedYielder(std::move(mapping)))
    {
    }
    // Takes the input's enumerator at once.
    TMappedEnumerator(const IEnumerablePtr<TIn>& input, TMappedYield<TOut, TIn> mapping)
        : TMappedEnumerator(input->GetEnumerator(), std::move(mapping))
    {
    }
};

// One output element per key, in the order of the keys: the transform of the key's
// value, or the null element of a key without one. Values must come in the order of
// the keys; a value before the current key is dropped, so of several values of one
// key only the first is used.
template <class TOut, class TX, class TY = TOut>
class TExpandedEnumerable : public TVirtualEnumerable<TOut, TExpandedEnumerableState<TX, TY>>
{
    using TState = TExpandedEnumerableState<TX, TY>;
    using TBase = TVirtualEnumerable<TOut, TState>;

public:
    TExpandedEnumerable(IEnumerablePtr<TX> xValues, IEnumerablePtr<TY> yValues,
                        TExpandedEnumerableComparer<TX, TY> comparer,
                        TExpandedEnumerableTransform<TOut, TY> transformFunction,
                        TExpandedEnumerableCreateNull<TOut, TX> nullFactory)
        : TBase(
            [xValues = std::move(xValues), yValues = std::move(yValues)] {
                TState state;
                state.xValues = xValues->GetEnumerator();
                state.yValues = yValues->GetEnumerator();
                state.exhausted = !state.yValues->MoveNext();
                return state;
            },
            [comparer = std::move(comparer), transform = std::move(transformFunction),
             nullFactory = std::move(nullFactory)](TState& state, TOut& current) {
                if (!state.xValues->MoveNext())
                    return false;
                const TX& x = state.xValues->GetCurrent();
                while (!state.exhausted) {
                    const int c = comparer(x, state.yValues->GetCurrent());
                    if (c < 0)
                        break;
                    if (c == 0) {
                        current = transform(state.yValues->GetCurrent());
                        state.exhausted = !state.yValues->MoveNext();
                        return true;
                    }
                    state.exhausted = !state.yValues->MoveNext();
                }
                current = nullFactory(x);
                return true;
            })
    {
    }

    // Values pass through unchanged.
    TExpandedEnumerable(IEnumerablePtr<TX> xValues, IEnumerablePtr<TY> yValues,
                        TExpandedEnumerableComparer<TX, TY> comparer, TExpandedEnumerableCreateNull<TOut, TX> nullFactory)
        requires std::same_as<TOut, TY>
        : TExpandedEnumerable(std::move(xValues), std::move(yValues), std::move(comparer),
                              [](const TY& y) { return y; }, std::move(nullFactory))
    {
    }

    template <class... Args>
    static std::shared_ptr<TExpandedEnumerable> Create(Args&&... args)
    {
        return std::make_shared<TExpandedEnumerable>(std::forward<Args>(args)...);
    }
};

// Where a splitter's next run is looked for: a position in its input.
struct TVirtualSplitterState
{
    qsizetype offset = 0;
};

// The runs of non-separator elements of the input, each as a lazy sequence mapped
// through transform. Separators separate nothing when they come in a row; runs are
// never empty. A run re-enumerates the input from its start whenever it is
// enumerated, so consumers that go over the runs more than once take ToList first.
template <class T, class TIn>
class TVirtualSplitter : public TVirtualEnumerable<IEnumerablePtr<T>, TVirtualSplitterState>
{
    using TBase = TVirtualEnumerable<IEnumerablePtr<T>, TVirtualSplitterState>;

public:
    TVirtualSplitter(IEnumerablePtr<TIn> values, TPredicate<TIn> split, TMappedYield<T, TIn> transform)
        : TBase([] { return TVirtualSplitterState{}; },
                MakeYielder(std::move(values), std::move(split), std::move(transform)))
    {
    }
    static std::shared_ptr<TVirtualSplitter> Create(IEnumerablePtr<TIn> values, TPredicate<TIn> split,
                                                    TMappedYield<T, TIn> transform)
    {
        return std::make_shared<TVirtualSplitter>(std::move(values), std::move(split), std::move(transform));
    }

private:
    // One pass over the input from the state's position: the separators before the
    // run, then the run itself, which ends at the next separator or the input's end.
    static TVirtualEnumerableYield<IEnumerablePtr<T>, TVirtualSplitterState>
    MakeYielder(IEnumerablePtr<TIn> values, TPredicate<TIn> split, TMappedYield<T, TIn> transform)
    {
        TPredicate<TIn> keep = [split](const TIn& v) { return !split(v); };
        return [values = std::move(values), keep = std::move(keep), transform = std::move(transform)](
                   TVirtualSplitterState& state, IEnumerablePtr<T>& current) {
            qsizetype separators = 0;
            qsizetype length = 0;
            auto e = values->Skip(state.offset)->GetEnumerator();
            while (e->MoveNext()) {
                if (keep(e->GetCurrent()))
                    ++length;
                else if (length == 0)
                    ++separators;
                else
                    break;
            }
            const qsizetype runStart = state.offset + separators;
            state.offset = runStart + length;
            if (length == 0)
                return false;
            current = TMappedEnumerable<T, TIn>::Create(values->Skip(runStart)->TakeWhile(keep), transform);
            return true;
        };
    }
};

// The values cut into runs of consecutive keys that all have a value: a key without a
// value ends a run.
template <class T, class TX>
class TExpandedSplitter : public TMappedEnumerable<IEnumerablePtr<T>, IEnumerablePtr<T>>
{
    using THolder = TExpandedSplitterHolder<T>;
    using TBase = TMappedEnumerable<IEnumerablePtr<T>, IEnumerablePtr<T>>;

public:
    TExpandedSplitter(IEnumerablePtr<TX> xValues, IEnumerablePtr<T> yValues, TExpandedEnumerableComparer<TX, T> comparer)
        : TBase(MakeRuns(std::move(xValues), std::move(yValues), std::move(comparer)),
                [](const IEnumerablePtr<T>& run) { return run; })
    {
    }
    static std::shared_ptr<TExpandedSplitter> Create(IEnumerablePtr<TX> xValues, IEnumerablePtr<T> yValues,
                                                     TExpandedEnumerableComparer<TX, T> comparer)
    {
        return std::make_shared<TExpandedSplitter>(std::move(xValues), std::move(yValues), std::move(comparer));
    }

    // Each run listed into a list of its own, in order.
    QList<IEnumerablePtr<T>> ToList() override
    {
        QList<IEnumerablePtr<T>> result;
        for (auto e = this->GetEnumerator(); e->MoveNext();)
            result.append(TListEnumerable<T>::Create(e->GetCurrent()->ToList()));
        return result;
    }

private:
    static IEnumerablePtr<IEnumerablePtr<T>> MakeRuns(IEnumerablePtr<TX> xValues, IEnumerablePtr<T> yValues,
                                                      TExpandedEnumerableComparer<TX, T> comparer)
    {
        auto expanded = TExpandedEnumerable<THolder, TX, T>::Create(
            std::move(xValues), std::move(yValues), std::move(comparer),
            TExpandedEnumerableTransform<THolder, T>([](const T& y) { return THolder{false, y}; }),
            TExpandedEnumerableCreateNull<THolder, TX>([](const TX&) { return THolder{true, T{}}; }));
        return TVirtualSplitter<T, THolder>::Create(
            expanded, [](const THolder& h) { return h.null; }, [](const THolder& h) { return h.val; });
    }
};

} // namespace qv
