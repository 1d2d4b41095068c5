#pragma once
// The forward prices window's widget-free parts: the product-type wording shown to the
// user, the dates a saved series is fetched for on a later day, the selection lists the
// product API offers, and the saved chart's lines in "ForwardPrices.dat".

#include "ForwardPricesData.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

class THolidays;

namespace ForwardPricesChart {

// The API's "$300 Cap" is shown as "$500 Cap 5MS" (letter case ignored both ways);
// every other type is shown as the API names it.
QString ShownProductType(const QString& ApiType);
QString ApiProductType(const QString& ShownType);

// The dates a series saved on its DateCreated day is fetched for on Today: unchanged
// on the day itself; otherwise DateTo moves by the days since, back to the latest
// working day of the 30 before (the shifted day itself when none is), and DateFrom
// moves as far as DateTo did.
TForwardPricesParams RolledForward(const TForwardPricesParams& Params, TDateTime Today, const THolidays& Holidays);

// The API's selection lists of one chart type.
struct TSelections
{
    QStringList Sources, ProductTypes, Expiries, ExpiryYears, Regions;
    bool HasDates = false;
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
};
// Reads the reply's "result" as far as its members go (a missing one ends the reading,
// keeping what was read). An empty "dateto" is Yesterday; "datefrom" is at least 12
// months before "dateto". Raises Exception with the text of a reply's "err".
TSelections ReadSelections(const QJsonObject& Reply, TForwardPricesType Type, TDateTime Yesterday);
// "/selectionsbydate", "/selectionsbyproduct" or "/selectionsirspreads".
QString SelectionsPage(TForwardPricesType Type);

// One series line: the fields of the chart type as CSV, dates "yyyy-MM-dd".
QString SeriesLine(TForwardPricesType Type, const TForwardPricesParams& Params);

struct TChartOptions
{
    bool Legend = true;
    bool Tooltip = false;
    int LineWidth = 2;
};
// The series lines, then the four option lines.
QStringList SectionLines(TForwardPricesType Type, const QList<TForwardPricesParams>& Series,
                         const TChartOptions& Options);

// What a section's lines set. Legend, Tooltip and LineWidth go to ApplyOption as
// they are met (name, value); "ChartType" sets Type wherever it stands, and the series
// lines are read afterwards by the type then in force. An unknown chart type or an
// unreadable date raises and no series are returned. A series line short of its
// type's fields and an option line without a value are skipped with a warning.
struct TSavedChart
{
    TForwardPricesType Type = TForwardPricesType::fptByDate;
    QList<TForwardPricesParams> Series;
    QStringList Warnings;
};
using TOptionSink = std::function<void(const QString& Name, const QString& Value)>;
TSavedChart ReadSection(const QStringList& Lines, TForwardPricesType Type, const TOptionSink& ApplyOption);

} // namespace ForwardPricesChart
} // namespace qv
