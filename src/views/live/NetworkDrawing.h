#pragma once
// The live network schematic's drawing: the view of the 1650 x 890 design space on a
// paint box (transforms, pan and zoom), the colour rules, and one paint of a region
// through a small canvas, so that the rules are asserted on the drawing calls rather
// than on pixels. The live values drawn belong to the window (TNetworkLiveValues): the
// shared network holds the topology only, so two windows never draw each other's
// interval.

#include "DateTimeCore.h"
#include "NetworkDatabase.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>

class QPainter;

namespace qv {

inline constexpr double NetworkDesignWidth = 1650;
inline constexpr double NetworkDesignHeight = 890;
inline constexpr float NetworkDefaultPanX = 825;
inline constexpr float NetworkDefaultPanY = 455;
inline constexpr double NetworkMinZoom = 1.0;
inline constexpr double NetworkMaxZoom = 5.0;
inline constexpr double NetworkZoomStep = 0.2;

// The view of the design space on a paint box of W x H pixels. Rounding is to the
// nearest integer, halves to even.
struct TNetworkView
{
    int W = 0;
    int H = 0;
    float PX = NetworkDefaultPanX; // the design point at the centre
    float PY = NetworkDefaultPanY;
    double Zoom = 1.0;

    double ScaleX() const { return W / NetworkDesignWidth * Zoom; }
    double ScaleY() const { return H / NetworkDesignHeight * Zoom; }
    int ToScreenX(double x) const;
    int ToScreenY(double y) const; // the picture sits 10 pixels lower
    int ToDesignX(int px) const;
    int ToDesignY(int py) const;
    int LengthX(double d) const;
    int LengthY(double d) const;

    // Moves the view by pixels; whether it moved.
    bool PanBy(int dx, int dy);
    // Brings the design area back over the whole paint box.
    void ClampPan();
    // About a pixel point ((-1, -1): the centre), keeping the design point under it;
    // whether the zoom changed (then the view is clamped).
    bool ZoomIn(QPoint at = {-1, -1});
    bool ZoomOut(QPoint at = {-1, -1});

private:
    bool ZoomTo(double zoom, QPoint at);
};

// What a window shows of one interval, keyed by the network's objects' identities
// that outlast a reload of the file: nodes by region and node ID, generators by DUID.
struct TNetworkNodeLive
{
    double LiveGen = 0;
    QString LiveText;
    double MWFlow = 0;
    double ExportLimit = 0;
    double ImportLimit = 0;
    bool Constrained = false;
    double ConstraintValue = 0;
    QStringList ConstraintIDs;
};

class TNetworkLiveValues
{
public:
    static quint64 NodeKey(int regionIndex, std::int32_t nodeID)
    {
        return (static_cast<quint64>(static_cast<quint32>(regionIndex)) << 32) | static_cast<quint32>(nodeID);
    }
    // The node's values; defaults for a node without any.
    const TNetworkNodeLive& Node(int regionIndex, std::int32_t nodeID) const;
    TNetworkNodeLive& EditNode(int regionIndex, std::int32_t nodeID) { return FNodes[NodeKey(regionIndex, nodeID)]; }
    // NaN for a unit without output.
    double GeneratorMW(const QString& duid) const
    {
        return FGeneratorMW.value(duid, std::numeric_limits<double>::quiet_NaN());
    }
    void SetGeneratorMW(const QString& duid, double mw) { FGeneratorMW.insert(duid, mw); }
    void ClearConstrained();
    void ClearInterconnectors();

    // The interval's binding constraints ("#R" names left out).
    QList<TNetConstraint> Constraints;

private:
    QHash<quint64, TNetworkNodeLive> FNodes;
    QHash<QString, double> FGeneratorMW;
};

// The switches and state a paint reads.
struct TNetworkDrawOptions
{
    bool ShowPrice = false;
    bool ShowGeneration = true;
    bool ColourVoltageFuel = true;
    bool ConstrainedUnits = true;
    bool Editing = false;
    // Edit mode's check boxes.
    bool NodeCaptions = true;
    bool NodeValues = true;
    bool DUIDs = false;
    bool LineIDs = false;
    TDateTime CurrentTime = 0;
    int DaysOfOutages = 7;
    double DispatchPrice = 0;
};

// What the paint draws on: a QPainter over the back buffer in the window, a recording
// one in the tests. Rectangles and ellipses take left, top, right and bottom with the
// right and bottom edges outside, as the schematic's coordinates count them.
class INetworkCanvas
{
public:
    virtual ~INetworkCanvas() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void Fill(const QColor& colour) = 0;
    // A clear pen or brush draws no outline or no fill.
    virtual void SetPen(const QColor& colour, int width, bool clear) = 0;
    virtual void SetBrush(const QColor& colour, bool clear) = 0;
    virtual void SetFont(const QString& family, int pointSize, bool bold, const QColor& colour) = 0;
    virtual void Line(QPoint from, QPoint to) = 0;
    virtual void Rectangle(int left, int top, int right, int bottom) = 0;
    virtual void Ellipse(int left, int top, int right, int bottom) = 0;
    virtual void Polygon(const QList<QPoint>& corners) = 0;
    virtual int TextWidth(const QString& text) = 0;
    // The text's top-left at (x, y).
    virtual void Text(int x, int y, const QString& text) = 0;
    // Centred across the box with word breaks.
    virtual void TextInBox(const QRect& box, const QString& text) = 0;
    // An outage icon (0 current, 1 future) with its top-left at (x, y).
    virtual void Icon(int x, int y, int index) = 0;
};

// The canvas over a painter (antialiasing off, so that a line is the pixels it names).
class TPainterCanvas final : public INetworkCanvas
{
public:
    explicit TPainterCanvas(QPainter& painter, QSize size);
    int Width() const override { return FSize.width(); }
    int Height() const override { return FSize.height(); }
    void Fill(const QColor& colour) override;
    void SetPen(const QColor& colour, int width, bool clear) override;
    void SetBrush(const QColor& colour, bool clear) override;
    void SetFont(const QString& family, int pointSize, bool bold, const QColor& colour) override;
    void Line(QPoint from, QPoint to) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void Ellipse(int left, int top, int right, int bottom) override;
    void Polygon(const QList<QPoint>& corners) override;
    int TextWidth(const QString& text) override;
    void Text(int x, int y, const QString& text) override;
    void TextInBox(const QRect& box, const QString& text) override;
    void Icon(int x, int y, int index) override;

    // Our own outage icons, 24 x 24: a red disc with a bar (current), an orange
    // triangle (future).
    static const QImage& OutageIcon(int index);

private:
    QPainter& FPainter;
    QSize FSize;
    QColor FTextColour;
};

// An outage icon queued by a paint, drawn after everything else.
struct TDrawInstruction
{
    int x = 0;
    int y = 0;
    int index = 0;
};

namespace NetworkDrawing {

inline constexpr int OutageIconSize = 24;
// The face of every label.
QString LabelFamily();
const QColor& SelectionColour();

// Softened, by the voltage text; grey for any other.
QColor VoltageColour(const QString& voltage);
// By the first two letters of the fuel type.
QColor FuelColour(const QString& fuelType);
QColor BackgroundColour();
QColor TextColour();

// The one rule of the hint and the drawing: current while the time lies inside the
// outage; future when it starts at the time or later and before the days ahead end
// (0 and below: none ahead).
enum class TOutageKind { okNone, okCurrent, okFuture };
TOutageKind OutageKind(const TNetOutage& outage, TDateTime time, int days);

// Whether a line has a current and a future outage at the time (days ahead, 0 and
// below: none ahead).
struct TLineOutageState
{
    bool Current = false;
    bool Future = false;
};
TLineOutageState LineOutageState(const TNetwork& network, const TNetLine& line, TDateTime time, int days);

// The node's loss factor for the window's values: 1 without a first DUID.
double NodeLossFactor(const TNetNode& node, TDateTime time, double liveGen);

// The whole picture of the network's region at regionIndex on the canvas: background,
// lines, nodes, line IDs, outage icons, disclaimer. No region there: the background only.
void PaintNetwork(INetworkCanvas& canvas, const TNetwork& network, int regionIndex, const TNetworkView& view,
                  const TNetworkDrawOptions& options, const TNetworkLiveValues& live,
                  const QSet<const TNetObject*>& searchSet);

} // namespace NetworkDrawing

} // namespace qv
