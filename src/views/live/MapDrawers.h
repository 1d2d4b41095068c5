#pragma once
// The live map's drawers: one small object per element of a map mode (a region, the
// NEM totals, a gas market, the gas supply hub, an interconnector, the weather
// stations), made for one paint, placed in per cent of the map rectangle, boxed and
// drawn through a canvas, then freed. They read the snapshot at paint time and fetch
// nothing. The canvas is the network drawing's with the few calls a map adds, so that
// tests assert the placement and colour rules on the calls rather than on pixels.

#include "NetworkDrawing.h"
#include "TimeseriesData.CurrentPeriod.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

namespace qv {

class IMapCanvas : public INetworkCanvas
{
public:
    // White at alpha 90 in a path of 6 x 6 corner arcs over the box, blended onto the
    // picture below.
    virtual void TranslucentBox(int x, int y, int w, int h) = 0;
    // The outline of a rounded rectangle with corner ellipses of ew x eh, in the pen.
    virtual void RoundRect(int left, int top, int right, int bottom, int ew, int eh) = 0;
    // Texts from now on over a solid fill of the colour (clear: over nothing).
    virtual void SetTextBackground(const QColor& colour, bool clear) = 0;
    virtual int TextHeight(const QString& text) = 0;
};

// The network canvas over a painter, with the map's calls (antialiased boxes).
class TMapPainterCanvas final : public IMapCanvas
{
public:
    TMapPainterCanvas(QPainter& painter, QSize size);
    int Width() const override { return FBase.Width(); }
    int Height() const override { return FBase.Height(); }
    void Fill(const QColor& colour) override { FBase.Fill(colour); }
    void SetPen(const QColor& colour, int width, bool clear) override { FBase.SetPen(colour, width, clear); }
    void SetBrush(const QColor& colour, bool clear) override { FBase.SetBrush(colour, clear); }
    void SetFont(const QString& family, int pointSize, bool bold, const QColor& colour) override
    {
        FBase.SetFont(family, pointSize, bold, colour);
    }
    void Line(QPoint from, QPoint to) override { FBase.Line(from, to); }
    void Rectangle(int left, int top, int right, int bottom) override { FBase.Rectangle(left, top, right, bottom); }
    void Ellipse(int left, int top, int right, int bottom) override { FBase.Ellipse(left, top, right, bottom); }
    void Polygon(const QList<QPoint>& corners) override { FBase.Polygon(corners); }
    int TextWidth(const QString& text) override { return FBase.TextWidth(text); }
    void Text(int x, int y, const QString& text) override;
    void TextInBox(const QRect& box, const QString& text) override { FBase.TextInBox(box, text); }
    void Icon(int x, int y, int index) override { FBase.Icon(x, y, index); }
    void TranslucentBox(int x, int y, int w, int h) override;
    void RoundRect(int left, int top, int right, int bottom, int ew, int eh) override;
    void SetTextBackground(const QColor& colour, bool clear) override;
    int TextHeight(const QString& text) override;

private:
    QPainter& FPainter;
    TPainterCanvas FBase;
    QColor FTextBackground;
    bool FTextBackgroundClear = true;
};

// ---- Layout records (the tables are the window's, MapDisplay.h) ----

struct TRegionDefn
{
    const char* Name; // the region code
    double x;
    double y;
};

struct TInterconnectorDefn
{
    const char* Name;
    const char* Code;
    float x;
    float y;
    bool NS; // drawn as a north-south link
};

struct TGasDefn
{
    const char* Name;
    const char* Code;
    std::int32_t x;
    std::int32_t y;
    std::int32_t h;
};

// What every drawer of one paint shares.
struct TMapDrawContext
{
    IMapCanvas* Canvas = nullptr;
    QRect MapRect; // where the background picture was drawn
    const TCurrentPeriod* Current = nullptr;
    // The spot-price alert's trigger (QuorvaneNotify::NoTriggerValue: none).
    std::int32_t Trigger = 0;
    // Market time now: the gas dates are read from it.
    TDateTime Now = 0;
    // The rooftop PV capacity of a region (MW; 0 when there is none).
    std::function<double(const QString& regionCode)> Capacity;
    // The window's fetched rooftop PV and FCAS values by region code; a region without
    // any reads its snapshot's own.
    const std::map<QString, TRooftopPV>* RooftopPV = nullptr;
    const std::map<QString, TFCAS>* FCAS = nullptr;

    const TRooftopPV& RooftopPVOf(const TRegionData& region) const;
    const TFCAS& FCASOf(const TRegionData& region) const;
    // The first region's rooftop PV interval times ("hh:mm EST"; empty without a power)
    // and forecast time (empty without one).
    QString PrevRooftopPVIntervalText() const;
    QString CurrRooftopPVIntervalText() const;
    QString CurrRooftopPVForecastText() const;
};

namespace MapRules {

// Round to nearest, halves to even.
int RoundEven(double value);
// The key of the schedule of a gas market on the gas date of the time: the first met
// for every market but "VIC1", whose latest gas hour wins (hours of -1 or less never
// do); empty for none.
QString GasScheduleKey(const TGasMarket& market, TDateTime time);
// A hub market of the gas mode ("RBP1", "SWQP1", "QGP1", "WAL1", "SEQ1").
bool IsGasHub(const QString& code);
// A weather station's name as the map writes it ("Mount " -> "Mt ", " AWS" dropped, ...).
QString ShortStationName(const QString& name);
// The temperature colour of a station's text before theming (40 and above red ...).
QColor TemperatureColour(const QString& temp);
// Magnitudes above 10000 are not written.
QString WholeMagnitude(double value);

} // namespace MapRules

class TBaseDrawer
{
public:
    TBaseDrawer(const TMapDrawContext& context, double x, double y, double w, double h);
    virtual ~TBaseDrawer() = default;
    TBaseDrawer(const TBaseDrawer&) = delete;
    TBaseDrawer& operator=(const TBaseDrawer&) = delete;

    void Draw();
    // The element's box for hover and menus.
    virtual QRect Box() const { return QRect(FX, FY, FW, FH); }

    int FX = 0, FY = 0, FW = 0, FH = 0;
    int FFontSize = 0;
    bool HasTransparentBackground = false;
    QColor BackgroundColor, PrimaryTextColor, SecondaryTextColor, HighlightTextColor, BorderColor;

protected:
    virtual void DrawBackground() { HasTransparentBackground = false; }
    virtual void DrawContent() {}

    // The translucent rounded box every region-like element stands on.
    void DrawBox();
    void Font(int size, bool bold, const QColor& colour);
    void TextAt(int x, int y, const QString& text);
    // Ending at x.
    void TextRightAt(int right, int y, const QString& text);
    QColor PriceColour(double price) const;

    const TMapDrawContext& FContext;
    IMapCanvas& FCanvas;
};

class TCurrentDrawer : public TBaseDrawer
{
public:
    using TBaseDrawer::TBaseDrawer;

protected:
    const TCurrentPeriod& Current() const { return *FContext.Current; }
};

class TRgnDrawer : public TCurrentDrawer
{
public:
    TRgnDrawer(const TMapDrawContext& context, double x, double y, double w, double h, const TRegionData* region)
        : TCurrentDrawer(context, x, y, w, h), FRegion(region)
    {
    }

protected:
    const TRegionData* FRegion;
};

// The energy mode: electricity and gas of a region.
class TOverviewDrawer final : public TRgnDrawer
{
public:
    TOverviewDrawer(const TMapDrawContext& context, double x, double y, double w, double h, const TRegionData* region,
                    const TGasMarket* gasMarket)
        : TRgnDrawer(context, x, y, w, h, region), FGasMarket(gasMarket)
    {
    }

protected:
    void DrawBackground() override { DrawBox(); }
    void DrawContent() override;

private:
    const TGasMarket* FGasMarket;
};

// The gas mode: one gas market.
class TGasDrawer final : public TCurrentDrawer
{
public:
    TGasDrawer(const TMapDrawContext& context, double x, double y, double w, double h, const TGasMarket* gasMarket)
        : TCurrentDrawer(context, x, y, w, h), FGasMarket(gasMarket)
    {
    }

protected:
    void DrawBackground() override { DrawBox(); }
    void DrawContent() override;

private:
    const TGasMarket* FGasMarket;
};

// The gas supply hub box of the energy mode.
class TGSHDrawer final : public TCurrentDrawer
{
public:
    using TCurrentDrawer::TCurrentDrawer;

protected:
    void DrawBackground() override { DrawBox(); }
    void DrawContent() override;
};

// The rooftop PV mode.
class TRooftopPVDrawer : public TRgnDrawer
{
public:
    TRooftopPVDrawer(const TMapDrawContext& context, double x, double y, double w, double h, const TRegionData* region);

protected:
    void DrawBackground() override { DrawBox(); }
    void DrawContent() override;
    virtual QString GetName() const = 0;
    virtual double GetCapacity() const = 0;
    virtual double GetDemandNative() const = 0;
    virtual double GetCurrentTimePower() const = 0;
    virtual double GetPrevIntervalPower() const = 0;
    virtual QString GetPrevIntervalTime() const = 0;
    virtual double GetCurrIntervalPower() const = 0;
    virtual QString GetCurrIntervalTime() const = 0;
};

class TRooftopPVRegionDrawer final : public TRooftopPVDrawer
{
public:
    using TRooftopPVDrawer::TRooftopPVDrawer;

protected:
    void DrawContent() override;
    QString GetName() const override;
    double GetCapacity() const override;
    double GetDemandNative() const override { return FRegion->DemandNative; }
    double GetCurrentTimePower() const override { return PV().CurrentTimePower(); }
    double GetPrevIntervalPower() const override { return PV().PrevInterval().Power(); }
    QString GetPrevIntervalTime() const override { return PV().PrevInterval().IntervalDateTimeAsString(); }
    double GetCurrIntervalPower() const override { return PV().CurrInterval().Power(); }
    QString GetCurrIntervalTime() const override { return PV().CurrInterval().IntervalDateTimeAsString(); }

private:
    const TRooftopPV& PV() const { return FContext.RooftopPVOf(*FRegion); }
};

class TRooftopPVNEMDrawer final : public TRooftopPVDrawer
{
public:
    TRooftopPVNEMDrawer(const TMapDrawContext& context, double x, double y, double w, double h)
        : TRooftopPVDrawer(context, x, y, w, h, nullptr)
    {
    }

protected:
    QString GetName() const override { return QStringLiteral("NEM"); }
    double GetCapacity() const override;
    double GetDemandNative() const override;
    double GetCurrentTimePower() const override;
    double GetPrevIntervalPower() const override;
    QString GetPrevIntervalTime() const override { return FContext.PrevRooftopPVIntervalText(); }
    double GetCurrIntervalPower() const override;
    QString GetCurrIntervalTime() const override { return FContext.CurrRooftopPVIntervalText(); }

private:
    double Sum(const std::function<double(const TRegionData&)>& value) const;
};

// The electricity and FCAS modes: a name at the top right, a running text position.
class TRgnDrawerEx : public TRgnDrawer
{
public:
    TRgnDrawerEx(const TMapDrawContext& context, double x, double y, double w, double h, const TRegionData* region);

protected:
    void DrawBackground() override { DrawBox(); }
    void DrawContent() override;
    virtual QString GetName() const;
    void PriceLine(double price, double factor);
    void ValueRow(const QString& label, const QString& value, int k);

    int FTextY = 0;
    int FTextX = 0;
    int FTextDY = 0;
};

class TElecDrawer : public TRgnDrawerEx
{
public:
    using TRgnDrawerEx::TRgnDrawerEx;

protected:
    void DrawContent() override;
    virtual double GetDemandNative() const = 0;
    virtual double GetGeneration() const = 0;
    virtual double GetAvailability() const = 0;
    bool HasContent() const { return !FRegion || !std::isnan(FRegion->DispatchPrice); }
};

class TElecRegionDrawer final : public TElecDrawer
{
public:
    using TElecDrawer::TElecDrawer;

protected:
    void DrawContent() override;
    double GetDemandNative() const override { return FRegion->DemandNative; }
    double GetGeneration() const override { return FRegion->Generation; }
    double GetAvailability() const override { return FRegion->Availability; }
};

class TElecNEMDrawer final : public TElecDrawer
{
public:
    TElecNEMDrawer(const TMapDrawContext& context, double x, double y, double w, double h)
        : TElecDrawer(context, x, y, w, h, nullptr)
    {
    }

protected:
    QString GetName() const override { return QStringLiteral("NEM"); }
    double GetDemandNative() const override;
    double GetGeneration() const override;
    double GetAvailability() const override;
};

class TFCASRegionDrawer final : public TRgnDrawerEx
{
public:
    TFCASRegionDrawer(const TMapDrawContext& context, double x, double y, double w, double h, const TRegionData* region);

protected:
    void DrawContent() override;
};

// An interconnector's arrow and flow (no box).
class TIcDrawer final : public TCurrentDrawer
{
public:
    TIcDrawer(const TMapDrawContext& context, double x, double y, double w, double h, const TInterconnectorDefn& defn,
              bool drawLimits);

protected:
    void DrawContent() override;

private:
    TInterconnectorDefn FIcDefn;
    bool FDrawLimits;
};

// The weather stations: one drawer over the whole picture frame, drawn once a station.
class TTempDrawer final : public TBaseDrawer
{
public:
    TTempDrawer(const TMapDrawContext& context, double x, double y, double w, double h);
    QRect Box() const override { return FHintRect; }

    TWeather FWeather;
    QRect FHintRect;

protected:
    void DrawContent() override;
};

} // namespace qv
