#pragma once
// A datum is one value of one series at one market period, the currency of the whole
// time-series data layer: float, null, constraint-set, bid-stack, price-setter,
// rooftop PV, REST-record and forward-price datums here, the gas bulletin board
// records in TimeSeriesDatum.GasBB.h.
//
// Datums are immutable and shared between threads by counted references: a producer
// makes one with MakeDatum and hands it on as an ITimeSeriesDatumPtr; the last
// reference frees it. The count lives in the object (no control block), so a float
// datum is one 32-byte allocation and a reference one pointer: the cache holds
// millions of them. A form a datum does not hold is refused with
// EBadTimeSeriesDatumCall naming the datum's class.

#include "Enumerable.h"
#include "QuorvaneExceptions.h"
#include "ZuDatePeriod.h"
#include "ZuRtti.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace qv {

enum class TTimeSeriesDatumType : std::uint8_t {
    typeFloat,
    typeConstraints,
    typeBidStack,
    typeSetter,
    typeRooftopPV,
    typeNull,
    typeRestGeneric,
    typeGasBB,
};

// One constraint of a constraint set.
struct TConstraintValue
{
    QString Name;
    // The right-hand side.
    float Limit = 0;
    float MarginalValue = 0;
};

// One step of a unit's bid stack.
struct TBidStackBid
{
    // $/MWh.
    float Price = 0;
    // Whole MW.
    std::int32_t Volume = 0;
    float LossFactor = 0;
};

// One unit that takes part in setting a price.
struct TSetterUnit
{
    double increase = 0;
    QString duid;
    double price = 0;

    // Note the order: the identifier first.
    static TSetterUnit Create(const QString& aDuid, double aIncrease, double aPrice)
    {
        return TSetterUnit{aIncrease, aDuid, aPrice};
    }
};

// A counted reference to a datum (or to one of its interfaces).
template <class T>
class TDatumPtr
{
public:
    TDatumPtr() noexcept = default;
    TDatumPtr(std::nullptr_t) noexcept {}
    // Takes a reference to p (fresh objects start at no references).
    explicit TDatumPtr(T* p) noexcept : FPtr(p) { Acquire(); }
    TDatumPtr(const TDatumPtr& other) noexcept : FPtr(other.FPtr) { Acquire(); }
    TDatumPtr(TDatumPtr&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    TDatumPtr(const TDatumPtr<U>& other) noexcept : FPtr(other.get())
    {
        Acquire();
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    TDatumPtr(TDatumPtr<U>&& other) noexcept : FPtr(other.Detach())
    {
    }
    ~TDatumPtr() { Drop(); }

    TDatumPtr& operator=(TDatumPtr other) noexcept
    {
        std::swap(FPtr, other.FPtr);
        return *this;
    }

    T* get() const noexcept { return FPtr; }
    T* operator->() const noexcept { return FPtr; }
    T& operator*() const noexcept { return *FPtr; }
    explicit operator bool() const noexcept { return FPtr != nullptr; }
    void reset() noexcept { TDatumPtr().swap(*this); }
    void swap(TDatumPtr& other) noexcept { std::swap(FPtr, other.FPtr); }
    // Gives up the reference without releasing it (for the converting move).
    T* Detach() noexcept { return std::exchange(FPtr, nullptr); }

    friend bool operator==(const TDatumPtr& a, const TDatumPtr& b) noexcept { return a.FPtr == b.FPtr; }
    friend bool operator==(const TDatumPtr& a, std::nullptr_t) noexcept { return a.FPtr == nullptr; }

private:
    void Acquire() const noexcept
    {
        if (FPtr)
            FPtr->AddRef();
    }
    void Drop() noexcept
    {
        if (FPtr)
            std::exchange(FPtr, nullptr)->Release();
    }

    T* FPtr = nullptr;
};

template <class T, class... Args>
TDatumPtr<T> MakeDatum(Args&&... args)
{
    return TDatumPtr<T>(new T(std::forward<Args>(args)...));
}

// The interface query and the class test: the datum as I, or none when it is not one.
template <class I, class T>
TDatumPtr<I> DatumCast(const TDatumPtr<T>& p) noexcept
{
    return TDatumPtr<I>(dynamic_cast<I*>(p.get()));
}

class ITimeSeriesDatum : public TRttiObject
{
public:
    virtual double AsFloat() const = 0;
    virtual IEnumerablePtr<TConstraintValue> AsConstraintSet() const = 0;
    virtual IEnumerablePtr<TBidStackBid> AsBidStack() const = 0;
    virtual IEnumerablePtr<TSetterUnit> AsSetter() const = 0;
    // The REST record a datum carries (it lives as long as the datum); none otherwise.
    virtual const TRttiObject* AsObject() const = 0;
    virtual TDatePeriod GetTimestamp() const = 0;
    virtual TTimeSeriesDatumType GetType() const = 0;
    // The member table of the object AsObject returns; none without one.
    virtual const TRttiClass* GetTypeInfo() const = 0;

    // The counted reference (atomic). Use TDatumPtr rather than these.
    virtual void AddRef() const noexcept = 0;
    virtual void Release() const noexcept = 0;

protected:
    ~ITimeSeriesDatum() override = default;
};

using ITimeSeriesDatumPtr = TDatumPtr<ITimeSeriesDatum>;

class TAbstractTimeSeriesDatum : public virtual ITimeSeriesDatum
{
public:
    QV_RTTI_CLASS
    explicit TAbstractTimeSeriesDatum(const TDatePeriod& t) noexcept : FTimestamp(t) {}
    TAbstractTimeSeriesDatum(const TAbstractTimeSeriesDatum&) = delete;
    TAbstractTimeSeriesDatum& operator=(const TAbstractTimeSeriesDatum&) = delete;

    double AsFloat() const override;
    IEnumerablePtr<TConstraintValue> AsConstraintSet() const override;
    IEnumerablePtr<TBidStackBid> AsBidStack() const override;
    IEnumerablePtr<TSetterUnit> AsSetter() const override;
    const TRttiObject* AsObject() const override { return nullptr; }
    TDatePeriod GetTimestamp() const final { return FTimestamp; }
    const TRttiClass* GetTypeInfo() const override { return nullptr; }

    void AddRef() const noexcept final { FRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept final
    {
        if (FRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

protected:
    ~TAbstractTimeSeriesDatum() override = default;
    // Raises EBadTimeSeriesDatumCall "<class name><text>".
    [[noreturn]] void Refuse(const char16_t* text) const;

private:
    // Beside the period so that both fill the padding after the table pointer.
    mutable std::atomic<std::int32_t> FRefCount{0};

protected:
    TDatePeriod FTimestamp;
};

// A period with an entry but no value.
class TNullTimeSeriesDatum final : public TAbstractTimeSeriesDatum
{
public:
    QV_RTTI_CLASS
    using TAbstractTimeSeriesDatum::TAbstractTimeSeriesDatum;
    TTimeSeriesDatumType GetType() const override { return TTimeSeriesDatumType::typeNull; }
};

class TFloatTimeSeriesDatum : public TAbstractTimeSeriesDatum
{
public:
    QV_RTTI_CLASS
    // Value first; a NaN is a legal value.
    TFloatTimeSeriesDatum(double x, const TDatePeriod& t) noexcept : TAbstractTimeSeriesDatum(t), FVal(x) {}
    double AsFloat() const override { return FVal; }
    TTimeSeriesDatumType GetType() const override { return TTimeSeriesDatumType::typeFloat; }

private:
    double FVal;
};

class TConstraintsTimeSeriesDatum final : public TAbstractTimeSeriesDatum
{
public:
    QV_RTTI_CLASS
    TConstraintsTimeSeriesDatum(IEnumerablePtr<TConstraintValue> x, const TDatePeriod& t) noexcept
        : TAbstractTimeSeriesDatum(t), FVal(std::move(x))
    {
    }
    IEnumerablePtr<TConstraintValue> AsConstraintSet() const override { return FVal; }
    TTimeSeriesDatumType GetType() const override { return TTimeSeriesDatumType::typeConstraints; }

private:
    IEnumerablePtr<TConstraintValue> FVal;
};

class TBidStackTimeSeriesDatum final : public TAbstractTimeSeriesDatum
{
public:
    QV_RTTI_CLASS
    TBidStackTimeSeriesDatum(IEnumerablePtr<TBidStackBid> x, const TDatePeriod& t) noexcept
        : TAbstractTimeSeriesDatum(t), FVal(std::move(x))
    {
    }
    IEnumerablePtr<TBidStackBid> AsBidStack() const override { return FVal; }
    TTimeSeriesDatumType GetType() const override { return TTimeSeriesDatumType::typeBidStack; }

private:
    IEnumerablePtr<TBidStackBid> FVal;
};

class TSetterTimeSeriesDatum final : public TAbstractTimeSeriesDatum
{
public:
    QV_RTTI_CLASS
    TSetterTimeSeriesDatum(IEnumerablePtr<TSetterUnit> x, const TDatePeriod& t) noexcept
        : TAbstractTimeSeriesDatum(t), FVal(std::move(x))
    {
    }
    IEnumerablePtr<TSetterUnit> AsSetter() const override { return FVal; }
    TTimeSeriesDatumType GetType() const override { return TTimeSeriesDatumType::typeSetter; }

private:
    IEnumerablePtr<TSetterUnit> FVal;
};

class IRooftopPVTimeSeriesDatum : public virtual ITimeSeriesDatum
{
public:
    // MW.
    virtual double GetPower() const = 0;
    // 0 when the reply had no forecast time.
    virtual TDateTime GetForecastDateTime() const = 0;
};

class TRooftopPVTimeSeriesDatum final : public TAbstractTimeSeriesDatum, public virtual IRooftopPVTimeSeriesDatum
{
public:
    QV_RTTI_CLASS
    // The period first.
    TRooftopPVTimeSeriesDatum(const TDatePeriod& t, double APower, TDateTime AForecastDateTime) noexcept
        : TAbstractTimeSeriesDatum(t), FPower(APower), FForecastDateTime(AForecastDateTime)
    {
    }
    double AsFloat() const override { return FPower; }
    TTimeSeriesDatumType GetType() const override { return TTimeSeriesDatumType::typeRooftopPV; }
    double GetPower() const override { return FPower; }
    TDateTime GetForecastDateTime() const override { return FForecastDateTime; }

private:
    double FPower;
    TDateTime FForecastDateTime;
};

// A datum that owns one REST record (a descendant of TRestBase); its class is named
// after the record's qualified class: "TTimeSeriesRestGeneric<RestApiDefs.TRestElecDispatchPrice>".
template <class T>
class TTimeSeriesRestGeneric final : public TAbstractTimeSeriesDatum
{
    static_assert(std::is_base_of_v<TRttiObject, T>, "a REST record has a member table");

public:
    static const TRttiClass& StaticClassInfo()
    {
        static const TRttiClass info(QStringLiteral("TTimeSeriesRestGeneric<") + T::StaticClassInfo().QualifiedName() + u'>',
                                     u"TimeSeriesDatum", &TAbstractTimeSeriesDatum::StaticClassInfo());
        return info;
    }
    const TRttiClass& ClassInfo() const override { return StaticClassInfo(); }

    TTimeSeriesRestGeneric(const TDatePeriod& DatePeriod, T Value)
        : TAbstractTimeSeriesDatum(DatePeriod), FValue(std::move(Value))
    {
    }
    const TRttiObject* AsObject() const override { return &FValue; }
    const TRttiClass* GetTypeInfo() const override { return &T::StaticClassInfo(); }
    TTimeSeriesDatumType GetType() const override { return TTimeSeriesDatumType::typeRestGeneric; }
    const T& Value() const { return FValue; }

protected:
    T FValue;
};

// A forward price: a float datum with the product's code, expiry and caption. Callers
// test for the class (DatumCast) and read the texts from it.
class TForwardPricesTimeSeriesDatum final : public TFloatTimeSeriesDatum
{
public:
    QV_RTTI_CLASS
    TForwardPricesTimeSeriesDatum(double x, const TDatePeriod& t, QString ProductCode, QString Expiry, QString Caption)
        : TFloatTimeSeriesDatum(x, t), FProductCode(std::move(ProductCode)), FExpiry(std::move(Expiry)),
          FCaption(std::move(Caption))
    {
    }
    const QString& ProductCode() const { return FProductCode; }
    const QString& Expiry() const { return FExpiry; }
    const QString& Caption() const { return FCaption; }

private:
    QString FProductCode;
    QString FExpiry;
    QString FCaption;
};

} // namespace qv
