/*
 * Holds named arrays of doubles and the list that owns them, with one label per value position.
 * The list hands its value count to each series it adds, and trimming runs through the list, which
 * passes the count on to its series and then lowers it. Reads and writes of values and labels by
 * index check the bounds first and raise Exception, which leaves the data unchanged.
 */
#include "DataSeries.h"

#include "Exception.h"
#include "ZuStrUtils.h"

#include <algorithm>

namespace qv {

namespace {

[[noreturn]] void RaiseIndex(const char* Operation, const char* Owner, int Index)
{
    throw Exception(QString::fromLatin1(Operation) + QStringLiteral(": Index out of range in ")
                    + QString::fromLatin1(Owner) + QStringLiteral(": ") + QString::number(Index));
}

} // namespace

TDataSeries::TDataSeries(int NumberOfValues)
{
    if (NumberOfValues > 0)
        FValues.assign(static_cast<std::size_t>(NumberOfValues), 0.0);
}

void TDataSeries::SetCount(int Value)
{
    if (Value > 0)
        FValues.assign(static_cast<std::size_t>(Value), 0.0);
}

void TDataSeries::CheckIndex(int Index, const char* Operation) const
{
    if (Index < 0 || Index >= Count())
        RaiseIndex(Operation, "TDataSeries", Index);
}

double TDataSeries::GetData(int Index) const
{
    CheckIndex(Index, "Get");
    return FValues[static_cast<std::size_t>(Index)];
}

void TDataSeries::SetData(int Index, double Value)
{
    CheckIndex(Index, "Set");
    FValues[static_cast<std::size_t>(Index)] = Value;
}

void TDataSeries::Add(int Index, double Value)
{
    CheckIndex(Index, "Add");
    FValues[static_cast<std::size_t>(Index)] += Value;
}

void TDataSeries::TrimValues(int NumberOfValues, int FromStart, int FromEnd)
{
    // The count is passed in because SetCount() may have given this series another length than its
    // list. With 10 values, 2 off the start and 3 off the end the remainder is 5, so positions 2
    // to 6 stay.
    const int remainder = NumberOfValues - FromStart - FromEnd;
    if (FromStart > 0 && FromEnd > 0 && remainder > 0)
        ShiftValues(FromStart, remainder);
}

void TDataSeries::ShiftValues(int FromStart, int NewCount)
{
    // A series shorter than the list it belongs to keeps what it has of the range and
    // gets zeros for the rest, rather than reading past its end.
    std::vector<double> kept(static_cast<std::size_t>(NewCount), 0.0);
    for (int i = 0; i < NewCount && FromStart + i < Count(); ++i)
        kept[static_cast<std::size_t>(i)] = FValues[static_cast<std::size_t>(FromStart + i)];
    // Replaced only after the copy, as the loop reads the old values.
    FValues = std::move(kept);
}

TDataSeriesList::TDataSeriesList(int NumberOfValues)
    : FNumberOfValues(NumberOfValues), FLabels(static_cast<std::size_t>(std::max(NumberOfValues, 0)))
{
}

TDataSeries& TDataSeriesList::Add(const QString& Name)
{
    auto series = std::make_unique<TDataSeries>(FNumberOfValues);
    series->Name = Name;
    FItems.push_back(std::move(series));
    // Each series has its own allocation, so the returned reference stays valid when FItems grows.
    return *FItems.back();
}

TDataSeries* TDataSeriesList::ObjectOf(const QString& Name) const
{
    // Names may repeat; searching from the back lets the series added last win.
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if (ZuStrUtils::CompareTextSign((*it)->Name, Name) == 0)
            return it->get();
    return nullptr;
}

bool TDataSeriesList::RightAxisOnly() const
{
    return std::all_of(FItems.begin(), FItems.end(), [](const auto& s) { return s->RightAxis; });
}

bool TDataSeriesList::RightAxisUsed() const
{
    return std::any_of(FItems.begin(), FItems.end(), [](const auto& s) { return s->RightAxis; });
}

bool TDataSeriesList::LeftAxisUsed() const
{
    return std::any_of(FItems.begin(), FItems.end(), [](const auto& s) {
        return s->SeriesType != TSeriesType::stPointEx && !s->RightAxis;
    });
}

QString TDataSeriesList::GetLabel(int Index) const
{
    // Checked against the labels and not FNumberOfValues, since TrimValues() lowers the count and
    // leaves the labels.
    if (Index < 0 || Index >= static_cast<int>(FLabels.size()))
        RaiseIndex("Get", "TDataSeriesList", Index);
    return FLabels[static_cast<std::size_t>(Index)];
}

void TDataSeriesList::SetLabel(int Index, const QString& Value)
{
    if (Index < 0 || Index >= static_cast<int>(FLabels.size()))
        RaiseIndex("Set", "TDataSeriesList", Index);
    FLabels[static_cast<std::size_t>(Index)] = Value;
}

void TDataSeriesList::TrimValues(int FromStart, int FromEnd)
{
    // The test is repeated here so that the count changes only when the series were offered the
    // same cut.
    const int remainder = FNumberOfValues - FromStart - FromEnd;
    if (FromStart <= 0 || FromEnd <= 0 || remainder <= 0)
        return;
    for (const auto& series : FItems)
        if (series->SeriesType != TSeriesType::stPointEx)
            series->TrimValues(FNumberOfValues, FromStart, FromEnd);
    // Lowered after the loop, which still needs the old count for each series.
    FNumberOfValues = remainder;
}

} // namespace qv
