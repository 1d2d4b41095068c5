#pragma once
// The small data classes windows build chart series from: one named array of values
// per series, and a list of them holding a label per value position.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

// Kinds of chart series a data series becomes (ordinals kept as the windows store them).
enum class TSeriesType : std::uint8_t { stLine, stPoint, stBar, stStackedBar, stGantt, stPointEx };

// One point of a chart series; Y is NaN for a point without a value.
struct TChartValuePair
{
    double X = 0;
    double Y = 0;
};

class TDataSeries
{
public:
    // NumberOfValues values, all 0; none when it is not positive.
    explicit TDataSeries(int NumberOfValues);

    QString Name;
    TSeriesType SeriesType = TSeriesType::stLine;
    bool RightAxis = false;
    // NaN values become gaps of the chart series.
    bool SuppressNullValues = false;

    int Count() const { return static_cast<int>(FValues.size()); }
    // A positive count resizes to that many values, all 0; anything else is ignored.
    void SetCount(int Value);

    // An index outside 0 .. Count-1 raises Exception naming it; nothing changes then.
    double GetData(int Index) const;
    void SetData(int Index, double Value);
    // Adds Value to the value at Index.
    void Add(int Index, double Value);
    const std::vector<double>& Values() const { return FValues; }

    // Only with FromStart > 0, FromEnd > 0 and a positive remainder NumberOfValues -
    // FromStart - FromEnd: the values from FromStart on, cut to that remainder.
    void TrimValues(int NumberOfValues, int FromStart, int FromEnd);

private:
    void CheckIndex(int Index, const char* Operation) const;
    void ShiftValues(int FromStart, int NewCount);

    std::vector<double> FValues;
};

// Owns its series.
class TDataSeriesList
{
public:
    explicit TDataSeriesList(int NumberOfValues);

    int NumberOfValues() const { return FNumberOfValues; }
    // A new series of NumberOfValues values, appended.
    TDataSeries& Add(const QString& Name);
    int Count() const { return static_cast<int>(FItems.size()); }
    // List bounds apply (std::out_of_range).
    TDataSeries& GetItem(int Index) const { return *FItems.at(static_cast<std::size_t>(Index)); }
    TDataSeries& operator[](int Index) const { return GetItem(Index); }
    // The last series of that name (ASCII letters compared ignoring case), or none.
    TDataSeries* ObjectOf(const QString& Name) const;

    // True for an empty list.
    bool RightAxisOnly() const;
    bool RightAxisUsed() const;
    // Any series that is neither a point-ex series nor on the right axis.
    bool LeftAxisUsed() const;

    // An index outside the labels raises Exception naming it.
    QString GetLabel(int Index) const;
    void SetLabel(int Index, const QString& Value);

    // Only when both are above 0 and NumberOfValues - FromStart - FromEnd > 0: the
    // remainder becomes NumberOfValues and every series but the point-ex ones keeps
    // its values from FromStart on. The labels stay as they are.
    void TrimValues(int FromStart, int FromEnd);

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    int FNumberOfValues;
    std::vector<QString> FLabels;
    std::vector<std::unique_ptr<TDataSeries>> FItems;
};

} // namespace qv
