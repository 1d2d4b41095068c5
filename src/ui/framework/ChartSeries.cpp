/*
 * Stores a chart series as parallel arrays indexed by point and walks it as (x, y) pairs. FX and
 * FY hold an entry for each point, while FEnd, FNull and FLabels stay empty until a bar end, a
 * null point or a label needs them; once FEnd or FNull is in use, the adding methods keep it as
 * long as FX. The walks hold a shared reference to the series, and the aligned ones move one index
 * forward through its points, so both x runs must ascend.
 */
#include "ChartSeries.h"

#include "ZuVirtualEnumerable.h"

namespace qv {

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

TChartSeries::TChartSeries(TChartSeriesKind Kind, QString Title) : FKind(Kind), FTitle(std::move(Title)) {}

int TChartSeries::AddXY(double X, double Y, const QString& Label)
{
    FX.push_back(X);
    FY.push_back(Y);
    if (!FEnd.empty())
        FEnd.push_back(X);
    if (!FNull.empty())
        FNull.push_back(false);
    if (!Label.isEmpty())
        SetLabel(Count() - 1, Label);
    return Count() - 1;
}

int TChartSeries::AddNullXY(double X)
{
    // The first null point creates the flags, so the points already there are filled in as not
    // null.
    if (FNull.empty())
        FNull.assign(FX.size(), false);
    FX.push_back(X);
    FY.push_back(NaN);
    FNull.push_back(true);
    if (!FEnd.empty())
        FEnd.push_back(X);
    return Count() - 1;
}

int TChartSeries::AddGantt(double Start, double End, double Y, const QString& Label)
{
    // The points so far end where they start; the first bar of an empty series
    // has no end to overwrite yet.
    if (FEnd.empty())
        FEnd = FX;
    const int index = AddXY(Start, Y, Label);
    FEnd.resize(FX.size());
    FEnd.back() = End;
    return index;
}

void TChartSeries::AddArray(const std::vector<double>& Values)
{
    const std::size_t first = FX.size();
    FX.reserve(first + Values.size());
    // x counts from 0 on each call, whatever is there already: three values after two points get x
    // 0, 1, 2.
    for (std::size_t i = 0; i < Values.size(); ++i)
        FX.push_back(static_cast<double>(i));
    FY.insert(FY.end(), Values.begin(), Values.end());
    if (!FEnd.empty())
        FEnd.insert(FEnd.end(), FX.begin() + static_cast<std::ptrdiff_t>(first), FX.end());
    if (!FNull.empty())
        FNull.resize(FX.size(), false);
}

void TChartSeries::SetLabel(int Index, const QString& Label)
{
    if (Index < 0 || Index >= Count())
        return;
    // Grows to the full point count at once: with 5 points and a first label at index 2, four
    // entries are empty strings.
    if (LabelCount() <= Index)
        FLabels.resize(static_cast<std::size_t>(Count()));
    FLabels[static_cast<std::size_t>(Index)] = Label;
}

void TChartSeries::Clear()
{
    FX.clear();
    FY.clear();
    FEnd.clear();
    FNull.clear();
    FLabels.clear();
}

bool TChartSeries::YRange(double& Min, double& Max) const
{
    bool any = false;
    for (double y : FY) {
        if (std::isnan(y))
            continue;
        // The first value with a number replaces whatever the caller passed in; when there is
        // none, Min and Max are left untouched.
        if (!any || y < Min)
            Min = y;
        if (!any || y > Max)
            Max = y;
        any = true;
    }
    return any;
}

bool TChartSeries::XRange(double& Min, double& Max) const
{
    if (FX.empty())
        return false;
    Min = Max = FX.front();
    for (std::size_t i = 0; i < FX.size(); ++i) {
        // Null points count too, as their x is real. A bar's end may lie on either side of its
        // start, so both go into both bounds: a bar from 3 to 1 gives 1 and 3.
        Min = std::min({Min, FX[i], FEnd.empty() ? FX[i] : FEnd[i]});
        Max = std::max({Max, FX[i], FEnd.empty() ? FX[i] : FEnd[i]});
    }
    return true;
}

namespace TChartSeriesHelper {

IEnumeratorPtr<TChartValuePair> GetEnumerator(TChartSeriesPtr Series)
{
    return std::make_shared<TVirtualEnumerator<TChartValuePair, int>>(
        0, [series = std::move(Series)](int& index, TChartValuePair& current) {
            if (index >= series->Count())
                return false;
            current = {series->XValue(index), series->IsNull(index) ? NaN : series->YValue(index)};
            ++index;
            return true;
        });
}

IEnumeratorPtr<TChartValuePair> GetEnumerator(TChartSeriesPtr Series, const IEnumerablePtr<double>& XValues)
{
    // The point the walk stands on, shared by the steps of one enumeration.
    auto point = std::make_shared<int>(0);
    return std::make_shared<TMappedEnumerator<TChartValuePair, double>>(
        XValues, [series = std::move(Series), point](const double& x) {
            TChartValuePair pair{x, NaN};
            // Nothing sets the point back to 0, so a new walk needs a new call of GetEnumerator.
            int& p = *point;
            while (p < series->Count()) {
                const double px = series->XValue(p);
                if (std::abs(x - px) < AlignTolerance) {
                    pair.Y = series->IsNull(p) ? NaN : series->YValue(p);
                    ++p;
                    break;
                }
                // Points behind x are passed for good; one ahead of x waits for a later x. With
                // points at 1, 2, 4 and x values 1, 3, 4, the step for 3 passes 2, stops at 4 and
                // gives NaN, and the step for 4 then matches.
                if (x > px)
                    ++p;
                else
                    break;
            }
            return pair;
        });
}

} // namespace TChartSeriesHelper

namespace TChartSeriesListHelper {

std::vector<IEnumeratorPtr<TChartValuePair>> GetEnumerators(const TChartSeriesList& Series,
                                                            const IEnumerablePtr<double>& XValues, bool ActiveOnly)
{
    std::vector<IEnumeratorPtr<TChartValuePair>> result;
    for (const TChartSeriesPtr& series : Series)
        if (!ActiveOnly || series->Active)
            result.push_back(TChartSeriesHelper::GetEnumerator(series, XValues));
    return result;
}

} // namespace TChartSeriesListHelper

} // namespace qv
