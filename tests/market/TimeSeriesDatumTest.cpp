/*
 * Checks the datum classes: the value and period they keep, the forms they hand out or refuse,
 * their kind and run-time class, and the ownership behind their counted pointers. Tests build a
 * datum with MakeDatum and read it through the common interface; for more, DatumCast reaches the
 * concrete class and gives an empty pointer on a mismatch. A record class that counts its live
 * instances shows when the last reference frees a datum. Its counter is shared, so the tests that
 * check it first require it to be 0.
 */
#include "TimeSeriesDatum.h"

#include "MarketTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace qv {
namespace {

const TDatePeriod P = TDatePeriod::Create(45292, 7, 5);

// A record with a member table that counts its live instances.
class TCountedRecord : public TRttiObject
{
public:
    QV_RTTI_CLASS
    static inline std::atomic<int> Alive{0};
    explicit TCountedRecord(float rrp = 0) : RRP(rrp) { ++Alive; }
    // Copies are counted like new objects. Declaring this constructor and the destructor also
    // keeps the compiler from making a move constructor, so moving a record ends up here too and
    // the count stays right.
    TCountedRecord(const TCountedRecord& o) : TRttiObject(), RRP(o.RRP) { ++Alive; }
    ~TCountedRecord() override { --Alive; }
    float RRP;
};

const TRttiClass& TCountedRecord::StaticClassInfo()
{
    // A local static is built once, on first use, and keeps one address. The ownership test relies
    // on that address when it compares GetTypeInfo with this table. The second argument turns up
    // in the datum's class name, as DatumTest.TCountedRecord.
    static const TRttiClass info = TRttiClass(u"TCountedRecord", u"DatumTest", nullptr).Field<&TCountedRecord::RRP>(u"RRP");
    return info;
}

using TRestDatum = TTimeSeriesRestGeneric<TCountedRecord>;

// Runs the call and returns the refusal's message, or a marker that matches no expected message,
// so a missing refusal shows up as a plain comparison failure. Other exception types pass through
// and fail the test.
QString Refusal(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EBadTimeSeriesDatumCall& e) {
        return e.Message();
    }
    return QStringLiteral("<no refusal>");
}

// Callers have to name T, because it cannot be deduced from a braced list.
template <class T>
IEnumerablePtr<T> Sequence(QList<T> items)
{
    return TListEnumerable<T>::Create(std::move(items));
}

TEST(TimeSeriesDatumTest, FloatDatumKeepsItsValueAndPeriod)
{
    const ITimeSeriesDatumPtr nan = MakeDatum<TFloatTimeSeriesDatum>(std::numeric_limits<double>::quiet_NaN(), P);
    EXPECT_TRUE(std::isnan(nan->AsFloat()));
    EXPECT_EQ(nan->GetType(), TTimeSeriesDatumType::typeFloat);
    EXPECT_EQ(nan->GetTimestamp(), P);

    // A period without an interval comes back field for field.
    const TDatePeriod noInterval{45292, 3, 0};
    const ITimeSeriesDatumPtr d = MakeDatum<TFloatTimeSeriesDatum>(-1.25, noInterval);
    EXPECT_EQ(d->AsFloat(), -1.25);
    EXPECT_EQ(d->GetTimestamp().Date, 45292);
    EXPECT_EQ(d->GetTimestamp().Period, 3);
    EXPECT_EQ(d->GetTimestamp().Interval, 0);
}

TEST(TimeSeriesDatumTest, FormsADatumDoesNotHoldAreRefusedWithItsClassName)
{
    const ITimeSeriesDatumPtr null = MakeDatum<TNullTimeSeriesDatum>(P);
    const ITimeSeriesDatumPtr flt = MakeDatum<TFloatTimeSeriesDatum>(1.0, P);
    const ITimeSeriesDatumPtr constraints = MakeDatum<TConstraintsTimeSeriesDatum>(Sequence<TConstraintValue>({}), P);
    const ITimeSeriesDatumPtr bids = MakeDatum<TBidStackTimeSeriesDatum>(Sequence<TBidStackBid>({}), P);
    const ITimeSeriesDatumPtr setters = MakeDatum<TSetterTimeSeriesDatum>(Sequence<TSetterUnit>({}), P);
    const ITimeSeriesDatumPtr pv = MakeDatum<TRooftopPVTimeSeriesDatum>(P, 10.0, 0.0);
    const ITimeSeriesDatumPtr rest = MakeDatum<TRestDatum>(P, TCountedRecord());
    const ITimeSeriesDatumPtr forward = MakeDatum<TForwardPricesTimeSeriesDatum>(80.0, P, "BNH2024", "Q1", "Q1 2024");

    struct Row { ITimeSeriesDatumPtr Datum; std::function<void(const ITimeSeriesDatum&)> Call; const char* Message; };
    const auto asFloat = [](const ITimeSeriesDatum& d) { d.AsFloat(); };
    const auto asConstraints = [](const ITimeSeriesDatum& d) { d.AsConstraintSet(); };
    const auto asBids = [](const ITimeSeriesDatum& d) { d.AsBidStack(); };
    const auto asSetter = [](const ITimeSeriesDatum& d) { d.AsSetter(); };
    // A refusal names the run-time class, so the rest datum reports its record class as well. The
    // rooftop and forward price datums have no Float row, because both do answer AsFloat.
    const std::vector<Row> rows = {
        {null, asFloat, "TNullTimeSeriesDatum is not a Float"},
        {null, asSetter, "TNullTimeSeriesDatum is not a Setter"},
        {flt, asBids, "TFloatTimeSeriesDatum is not a BidStack"},
        {flt, asConstraints, "TFloatTimeSeriesDatum is not a Constraint Set"},
        {flt, asSetter, "TFloatTimeSeriesDatum is not a Setter"},
        {constraints, asFloat, "TConstraintsTimeSeriesDatum is not a Float"},
        {constraints, asBids, "TConstraintsTimeSeriesDatum is not a BidStack"},
        {bids, asConstraints, "TBidStackTimeSeriesDatum is not a Constraint Set"},
        {bids, asSetter, "TBidStackTimeSeriesDatum is not a Setter"},
        {setters, asFloat, "TSetterTimeSeriesDatum is not a Float"},
        {setters, asBids, "TSetterTimeSeriesDatum is not a BidStack"},
        {pv, asConstraints, "TRooftopPVTimeSeriesDatum is not a Constraint Set"},
        {pv, asBids, "TRooftopPVTimeSeriesDatum is not a BidStack"},
        {rest, asFloat, "TTimeSeriesRestGeneric<DatumTest.TCountedRecord> is not a Float"},
        {rest, asSetter, "TTimeSeriesRestGeneric<DatumTest.TCountedRecord> is not a Setter"},
        {forward, asConstraints, "TForwardPricesTimeSeriesDatum is not a Constraint Set"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Message);
        EXPECT_EQ(Refusal([&] { row.Call(*row.Datum); }), QString::fromLatin1(row.Message));
        // The datum stays usable.
        EXPECT_EQ(row.Datum->GetTimestamp(), P);
    }
    EXPECT_EQ(flt->AsFloat(), 1.0);
    EXPECT_EQ(forward->AsFloat(), 80.0);
}

TEST(TimeSeriesDatumTest, KindsFollowTheClasses)
{
    struct Row { ITimeSeriesDatumPtr Datum; TTimeSeriesDatumType Type; const char* Class; };
    // The forward price datum reports typeFloat like its base class, so the kind alone cannot tell
    // the two apart. Code that needs the product code or expiry has to cast to the class.
    const std::vector<Row> rows = {
        {MakeDatum<TFloatTimeSeriesDatum>(1.0, P), TTimeSeriesDatumType::typeFloat, "TFloatTimeSeriesDatum"},
        {MakeDatum<TConstraintsTimeSeriesDatum>(Sequence<TConstraintValue>({}), P),
         TTimeSeriesDatumType::typeConstraints, "TConstraintsTimeSeriesDatum"},
        {MakeDatum<TBidStackTimeSeriesDatum>(Sequence<TBidStackBid>({}), P), TTimeSeriesDatumType::typeBidStack,
         "TBidStackTimeSeriesDatum"},
        {MakeDatum<TSetterTimeSeriesDatum>(Sequence<TSetterUnit>({}), P), TTimeSeriesDatumType::typeSetter,
         "TSetterTimeSeriesDatum"},
        {MakeDatum<TRooftopPVTimeSeriesDatum>(P, 1.0, 0.0), TTimeSeriesDatumType::typeRooftopPV,
         "TRooftopPVTimeSeriesDatum"},
        {MakeDatum<TNullTimeSeriesDatum>(P), TTimeSeriesDatumType::typeNull, "TNullTimeSeriesDatum"},
        {MakeDatum<TRestDatum>(P, TCountedRecord()), TTimeSeriesDatumType::typeRestGeneric,
         "TTimeSeriesRestGeneric<DatumTest.TCountedRecord>"},
        {MakeDatum<TForwardPricesTimeSeriesDatum>(1.0, P, "", "", ""), TTimeSeriesDatumType::typeFloat,
         "TForwardPricesTimeSeriesDatum"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Class);
        EXPECT_EQ(row.Datum->GetType(), row.Type);
        EXPECT_EQ(row.Datum->ClassName(), QString::fromLatin1(row.Class));
        EXPECT_TRUE(row.Datum->ClassInfo().InheritsFrom(TAbstractTimeSeriesDatum::StaticClassInfo()));
        // Of these classes only the rest datum wraps a record, so the others must answer null for
        // both the object and its type.
        if (row.Type != TTimeSeriesDatumType::typeRestGeneric) {
            EXPECT_EQ(row.Datum->AsObject(), nullptr);
            EXPECT_EQ(row.Datum->GetTypeInfo(), nullptr);
        }
    }
    EXPECT_TRUE(TForwardPricesTimeSeriesDatum::StaticClassInfo().InheritsFrom(TFloatTimeSeriesDatum::StaticClassInfo()));
}

TEST(TimeSeriesDatumTest, RestDatumOwnsItsRecordAndDescribesItsClass)
{
    ASSERT_EQ(TCountedRecord::Alive, 0);
    {
        // The temporary record is gone at the end of this statement, which leaves the datum's own
        // record and a count of 1.
        ITimeSeriesDatumPtr d = MakeDatum<TRestDatum>(P, TCountedRecord(42.5f));
        EXPECT_EQ(TCountedRecord::Alive, 1);
        const TRttiObject* record = d->AsObject();
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(d->GetTypeInfo(), &TCountedRecord::StaticClassInfo());
        // The member was registered as RRP and is found as rrp: the column search ignores case.
        const TRttiMember* rrp = d->GetTypeInfo()->FindColumn(u"rrp");
        ASSERT_NE(rrp, nullptr);
        EXPECT_EQ(ZuRtti::GetMemberValue(*rrp, *record).toFloat(), 42.5f);
        // Value() refers to the same object as AsObject(), not to a copy, so neither may be used
        // after the datum is gone.
        EXPECT_EQ(&DatumCast<TRestDatum>(d)->Value(), record);

        ITimeSeriesDatumPtr copy = d;
        // Drops one of two references. The record must survive at the same address until copy
        // leaves the block, after which the count is 0.
        d.reset();
        EXPECT_EQ(TCountedRecord::Alive, 1);
        EXPECT_EQ(copy->AsObject(), record);
    }
    EXPECT_EQ(TCountedRecord::Alive, 0);
}

TEST(TimeSeriesDatumTest, SequencesAreHandedOutAsGiven)
{
    const auto constraints = Sequence<TConstraintValue>({{"N>>N-NIL_1", 500.0f, -12.5f}, {"V_S_HEYWOOD", 250.0f, 0.0f}});
    // A weak pointer watches the list without adding to its use count, which would spoil the check
    // for 1 below.
    std::weak_ptr<IEnumerable<TConstraintValue>> watch = constraints;
    {
        const ITimeSeriesDatumPtr d = MakeDatum<TConstraintsTimeSeriesDatum>(constraints, P);
        // Asking twice gives the same pointer, so the sequence is not rebuilt for each caller.
        EXPECT_EQ(d->AsConstraintSet(), d->AsConstraintSet());
        EXPECT_EQ(d->AsConstraintSet().get(), constraints.get());
        const QList<TConstraintValue> items = d->AsConstraintSet()->ToList();
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0].Name, QStringLiteral("N>>N-NIL_1"));
        EXPECT_EQ(items[0].MarginalValue, -12.5f);
        EXPECT_EQ(items[1].Limit, 250.0f);
    }
    // The datum released its reference; the producer's is still there.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(constraints.use_count(), 1);

    const auto bids = Sequence<TBidStackBid>({{-1000.0f, 50, 0.98f}, {300.0f, 120, 0.98f}});
    const ITimeSeriesDatumPtr b = MakeDatum<TBidStackTimeSeriesDatum>(bids, P);
    EXPECT_EQ(b->AsBidStack().get(), bids.get());
    EXPECT_EQ(b->AsBidStack()->ToList()[1].Volume, 120);

    // An empty sequence is kept as it is.
    const auto none = Sequence<TSetterUnit>({});
    const ITimeSeriesDatumPtr s = MakeDatum<TSetterTimeSeriesDatum>(none, P);
    EXPECT_EQ(s->AsSetter().get(), none.get());
    EXPECT_EQ(s->AsSetter()->Count(), 0);
    EXPECT_EQ(s->GetType(), TTimeSeriesDatumType::typeSetter);
}

TEST(TimeSeriesDatumTest, SetterUnitTakesTheIdentifierFirst)
{
    const TSetterUnit u = TSetterUnit::Create("BW01", 1.5, 300.0);
    EXPECT_EQ(u.duid, QStringLiteral("BW01"));
    EXPECT_EQ(u.increase, 1.5);
    EXPECT_EQ(u.price, 300.0);
}

TEST(TimeSeriesDatumTest, RooftopPVAnswersItsPowerAndForecastTime)
{
    // The period comes first here, while the float datum takes its value first. The last argument
    // is the forecast time: 45292.25 is a quarter into day 45292, that is 06:00.
    const ITimeSeriesDatumPtr d = MakeDatum<TRooftopPVTimeSeriesDatum>(P, 1234.5, 45292.25);
    EXPECT_EQ(d->AsFloat(), 1234.5);
    EXPECT_EQ(d->GetType(), TTimeSeriesDatumType::typeRooftopPV);
    const auto pv = DatumCast<IRooftopPVTimeSeriesDatum>(d);
    ASSERT_TRUE(pv);
    EXPECT_EQ(pv->GetPower(), 1234.5);
    EXPECT_EQ(pv->GetForecastDateTime(), 45292.25);
    EXPECT_EQ(pv->GetTimestamp(), P);

    EXPECT_EQ(DatumCast<IRooftopPVTimeSeriesDatum>(MakeDatum<TRooftopPVTimeSeriesDatum>(P, 1.0, 0.0))->GetForecastDateTime(),
              0.0);
    // A float datum does not implement the rooftop interface. The failed cast is an empty pointer,
    // not an exception, so callers have to test the result.
    EXPECT_FALSE(DatumCast<IRooftopPVTimeSeriesDatum>(ITimeSeriesDatumPtr(MakeDatum<TFloatTimeSeriesDatum>(1.0, P))));
}

TEST(TimeSeriesDatumTest, ForwardPriceDatumIsReachedByItsClass)
{
    const ITimeSeriesDatumPtr d = MakeDatum<TForwardPricesTimeSeriesDatum>(95.25, P, "BNH2024", "Q1", "Q1 2024");
    const auto fp = DatumCast<TForwardPricesTimeSeriesDatum>(d);
    ASSERT_TRUE(fp);
    EXPECT_EQ(fp->AsFloat(), 95.25);
    EXPECT_EQ(fp->ProductCode(), QStringLiteral("BNH2024"));
    EXPECT_EQ(fp->Expiry(), QStringLiteral("Q1"));
    EXPECT_EQ(fp->Caption(), QStringLiteral("Q1 2024"));
    // The texts are properties of the class's table too.
    const TRttiMember* caption = fp->ClassInfo().FindMember(TRttiMemberKind::Prop, u"Caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(ZuRtti::GetMemberValue(*caption, *fp).toString(), QStringLiteral("Q1 2024"));
    // A plain float datum is not one.
    EXPECT_FALSE(DatumCast<TForwardPricesTimeSeriesDatum>(ITimeSeriesDatumPtr(MakeDatum<TFloatTimeSeriesDatum>(1.0, P))));
}

TEST(TimeSeriesDatumTest, ReferencesAreCountedAcrossThreads)
{
    ASSERT_EQ(TCountedRecord::Alive, 0);
    ITimeSeriesDatumPtr shared = MakeDatum<TRestDatum>(P, TCountedRecord(7.0f));
    std::atomic<int> badReads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each lambda holds a reference of its own, captured before its thread starts. That is why
        // the main thread may drop its pointer while the loops still run.
        threads.emplace_back([local = shared, &badReads] {
            for (int i = 0; i < 20000; ++i) {
                ITimeSeriesDatumPtr copy = local;
                // A round adds one reference by the copy, hands it over by the move and releases
                // it at the end. With 4 threads of 20000 rounds, 80000 such pairs run against one
                // counter; a lost update would free the datum early or leave it alive at the end.
                ITimeSeriesDatumPtr moved = std::move(copy);
                if (moved->GetTimestamp() != P || !moved->AsObject())
                    ++badReads;
            }
        });
    }
    shared.reset();
    // The joins must come before the final count, because the threads keep their captured
    // references until they end.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(badReads, 0);
    // The threads' copies were the last: the datum and its record are gone.
    EXPECT_EQ(TCountedRecord::Alive, 0);
}

TEST(TimeSeriesDatumTest, PointerBasics)
{
    ITimeSeriesDatumPtr empty;
    EXPECT_FALSE(empty);
    EXPECT_TRUE(empty == nullptr);
    TDatumPtr<TFloatTimeSeriesDatum> f = MakeDatum<TFloatTimeSeriesDatum>(2.0, P);
    ITimeSeriesDatumPtr a = f;
    ITimeSeriesDatumPtr b = std::move(f);
    EXPECT_FALSE(f);
    EXPECT_TRUE(a == b);
    const ITimeSeriesDatumPtr& same = a;
    a = same; // assigning a pointer to itself keeps the datum
    EXPECT_EQ(a->AsFloat(), 2.0);
    // The move took over f's reference, so a and b together hold two. After this line a holds the
    // last one; had the self-assignment lost a reference, the datum would be gone here.
    b = nullptr;
    EXPECT_EQ(a->AsFloat(), 2.0);
}

} // namespace
} // namespace qv
