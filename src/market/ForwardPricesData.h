#pragma once
// Forward (futures) prices of the electricity regions: the three shapes a request can
// take, its parameters, the series subject that identifies a forward-price series in
// the time-series cache (by its text), and the pseudo dates and exchange product
// codes that place forward products on a date axis and name them.
//
// The forward-price datum itself is with the other datums (TimeSeriesDatum.h).

#include "DateTimeCore.h"
#include "SeriesSpec.h"
#include "TimeseriesData.h"

#include <QString>
#include <QStringView>

#include <cstdint>

namespace qv {

enum class TForwardPricesType : std::uint8_t { fptByDate, fptByProduct, fptIRSpreads };

struct TForwardPricesParams
{
    // "FEX" is the source whose products carry exchange product codes.
    QString Source;
    // "Base", "Peak", "$300 CAP", "$300 CAP 5MS", ...
    QString ProductType;
    // "Q1" to "Q4", "Cal Yr" or "Fin Yr".
    QString Expiry;
    std::uint16_t ExpiryYear = 0;
    // "NSW", "QLD", "VIC", "SA", ...
    QString Region1;
    // The second region of an inter-regional spread.
    QString Region2;
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
    TDateTime DateCreated = 0;
};

namespace ForwardPricesData {

// "PricesByDate", "PricesByProduct", "PricesIRSpreads". A value outside the
// enumeration raises Exception "Unhandled forward prices type: <ordinal>".
QString ForwardPricesTypeToString(TForwardPricesType value);
// The value whose text equals text, ASCII letter case ignored. Raises Exception
// "Invalid forward prices type <text>" when none does.
TForwardPricesType ForwardPricesTypeFromString(QStringView text);

} // namespace ForwardPricesData

// The creator fills both fields after making it; its text is the identity of the
// series in the time-series cache, so it must not change once a TSeriesSpec holds it.
class TForwardPricesSeriesSubject : public TSeriesSubject
{
public:
    TForwardPricesType ForwardPricesType = TForwardPricesType::fptByDate;
    TForwardPricesParams ForwardPricesParams;

    // Region1, or "Region1-Region2" for an inter-regional spread.
    QString GetNodeName() const;
    // "source=<Source>&producttype=<ProductType>&expiry=<Expiry>", and for prices by
    // product "&expiryyear=<ExpiryYear>". Values are raw: the request encodes them
    // when it builds its query.
    QString ParamsToString() const;
    // The type's text, ", " and ParamsToString.
    QString ToString() const override;
};

// A chart definition of the forward-prices window, with its own copy of the request.
class TForwardPricesSeriesDefinition : public TSeriesDefinition
{
public:
    TForwardPricesSeriesDefinition(const QString& Details, TTimeseries* TimeSeries,
                                   const TForwardPricesParams& ForwardPricesParams)
        : TSeriesDefinition(Details, TimeSeries), FForwardPricesParams(ForwardPricesParams)
    {
    }
    const TForwardPricesParams& ForwardPricesParams() const { return FForwardPricesParams; }
    void SetForwardPricesParams(const TForwardPricesParams& value) { FForwardPricesParams = value; }

private:
    TForwardPricesParams FForwardPricesParams;
};

// A forward price in a series' value list, with the product's code, caption and expiry.
class TForwardPricesTimeValue : public TTimeValue
{
public:
    TForwardPricesTimeValue() = default;

    const QString& ProductCode() const { return FProductCode; }
    void SetProductCode(const QString& value) { FProductCode = value; }
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& value) { FCaption = value; }
    const QString& Expiry() const { return FExpiry; }
    void SetExpiry(const QString& value) { FExpiry = value; }

    // Time-ending and value, and the three texts when Source is a forward price too.
    void Assign(const TTimeValue& Source) override;
    std::unique_ptr<TTimeValue> NewInstance() const override { return std::make_unique<TForwardPricesTimeValue>(); }

private:
    QString FProductCode;
    QString FCaption;
    QString FExpiry;
};

class TForwardPrices
{
public:
    TForwardPrices() = delete;

    // Midnight on day 1 of the expiry's month of ExpiryYear: Q1 January, Q2 April,
    // Q3 July, Q4 October, Cal Yr January, Fin Yr July; with TableSorting, Cal Yr
    // November and Fin Yr December, after the quarters of their year; any other
    // expiry January. Expiries compare ignoring ASCII case. Year 0 raises the date
    // encoder's EConvertError.
    static TDateTime ExpiryToPseudoDate(QStringView Expiry, std::uint16_t ExpiryYear, bool TableSorting);
    // A caption "<expiry> <yyyy>" to its table-sorting pseudo date; the year reads 0
    // (and so raises) when its four characters are not a number, and a caption too
    // short to hold a blank and a four-digit year raises the same date error.
    static TDateTime ExpiryCaptionToPseudoDate(QStringView Caption);
    // The exchange product code (product letter, region letter, period letter, year:
    // "BNH2024") for the source "FEX" (any case); empty for any other source and
    // whenever a letter is missing or the year is 0. Never raises.
    static QString GenerateProductCode(QStringView Source, QStringView ProductType, QStringView Expiry,
                                       std::uint16_t ExpiryYear, QStringView Region);

private:
    static QString ProductCodePart(QStringView ProductType, QStringView Expiry, std::uint16_t ExpiryYear,
                                   QStringView Region);
};

} // namespace qv
