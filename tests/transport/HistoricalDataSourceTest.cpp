/*
 * Checks the data source that holds no data: it answers each query with an empty list, and a
 * container hands out a new instance for the name "NullDataSource".
 */
#include "HistoricalDataSource.h"

#include "Container.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(NullHistoricalDataSourceTest, AnswersEveryRangeWithNothing)
{
    TNullHistoricalDataSource source;
    const TSeriesSpec spec = TSeriesSpec::Create(TNodeType::Region, "NSW1", TVariable::DispatchRRP, TSeriesFileSource::Dispatch);
    const TDatePeriod early = TDatePeriod::Create(45292, 1, 5);
    const TDatePeriod late = TDatePeriod::Create(45293, 1, 5);
    auto cancelled = CreateCancellationToken();
    cancelled->Signal();
    struct Case
    {
        const char* name;
        TDatePeriod start, end;
        TCancellationTokenPtr token;
    };
    // An inverted range and an already signalled token get the same answer as an ordinary query: a
    // list that exists and is empty.
    for (const Case& c : {Case{"ordinary", early, late, nullptr}, Case{"inverted", late, early, nullptr},
                          Case{"cancelled token", early, late, cancelled}}) {
        SCOPED_TRACE(c.name);
        const auto result = source.GetData(c.start, c.end, spec, c.token, "serial");
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->ToList().isEmpty());
    }
    // Each answer is a list of its own.
    EXPECT_NE(source.GetData(early, late, spec, nullptr, {}), source.GetData(early, late, spec, nullptr, {}));
}

TEST(NullHistoricalDataSourceTest, IsRegisteredByNameANewOneEachTime)
{
    TContainer container;
    RegisterHistoricalDataSource(container);
    // The registration is by name, so asking for the interface without one finds nothing.
    EXPECT_FALSE(container.IsRegistered<IHistoricalDataSource>());
    const auto one = container.Resolve<IHistoricalDataSource>("NullDataSource");
    const auto two = container.Resolve<IHistoricalDataSource>("NullDataSource");
    ASSERT_TRUE(one);
    EXPECT_NE(one, two);
    EXPECT_NE(dynamic_cast<TNullHistoricalDataSource*>(one.get()), nullptr);
}
