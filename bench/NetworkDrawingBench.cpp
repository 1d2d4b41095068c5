// One drag step of the live network schematic (PanBy, ClampPan and the paint of the
// whole region into the 1650 x 890 back buffer) over a synthetic region of 400 nodes
// and 600 lines, zoomed in, against a bare QPainter pass drawing the same lines,
// discs, rectangles and texts in the same run (NetworkDrag_Base). Aim: within 1.5
// times the base: the rules and transforms must not cost more than half the drawing.
#include "BenchApplication.h"
#include "NetworkDrawing.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <benchmark/benchmark.h>

// Named, so that the batched build keeps its names apart from the other benchmarks'.
namespace network_drawing_bench {

using namespace qv;

constexpr int NodeCount = 400;
constexpr int LineCount = 600;
const QSize BufferSize(1650, 890);

// 400 nodes on a 25 x 16 grid, a quarter of them generators, a tenth transformers, the
// rest bus bars; 600 lines between neighbours.
std::shared_ptr<TNetwork> SyntheticNetwork()
{
    QStringList out{QStringLiteral("I,Nodes,Region,Type,ID,X,Y,Width,Height,Name,LabelIndent,Voltage,SubstationID,Description")};
    const char* voltages[] = {"132kV", "275kV", "330kV", "66kV"};
    for (int i = 0; i < NodeCount; ++i) {
        const int x = 20 + (i % 25) * 64;
        const int y = 20 + (i / 25) * 54;
        const char* type = i % 4 == 0 ? "Generator" : i % 10 == 1 ? "Transformer" : "Busbar";
        out << QStringLiteral("D,Nodes,QLD,%1,%2,%3,%4,8,30,Node %2,4,%5,S%2,")
                   .arg(QLatin1String(type))
                   .arg(i + 1)
                   .arg(x)
                   .arg(y)
                   .arg(QLatin1String(voltages[i % 4]));
    }
    out << QStringLiteral("I,Lines,Region,ID,StartPointID,EndPointID,Voltage,Pos,Lines");
    for (int l = 0; l < LineCount; ++l) {
        const int from = l % NodeCount;
        const int to = l < NodeCount ? (from + 1) % NodeCount : (from + 25) % NodeCount;
        out << QStringLiteral("D,Lines,QLD,%1,%2,%3,%4,-1,QLD_%1").arg(l + 1).arg(from + 1).arg(to + 1).arg(
                   QLatin1String(voltages[l % 4]));
    }
    auto network = std::make_shared<TNetwork>();
    network->LoadFromText(out.join(u'\n'), QStringLiteral("synthetic"));
    return network;
}

void BM_NetworkDrag_Base(benchmark::State& state)
{
    bench::EnsureApplication();
    const auto network = SyntheticNetwork();
    const TNetRegion& region = *network->Regions(0);
    QImage buffer(BufferSize, QImage::Format_RGB32);
    int shift = 0;
    for (auto _ : state) {
        shift = (shift + 7) % 50;
        QPainter p(&buffer);
        p.fillRect(buffer.rect(), Qt::white);
        QFont font(QStringLiteral("Arial Narrow"));
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(QPen(Qt::darkGray, 3));
        for (const auto& line : region.Lines())
            p.drawLine(line->X() * 2 - shift, line->Y() * 2, (line->X() + line->Width()) * 2 - shift,
                       (line->Y() + line->Height()) * 2);
        for (const auto& node : region.Nodes()) {
            const QRect r(node->X() * 2 - shift, node->Y() * 2, node->Width() * 2, node->Height() * 2);
            p.setBrush(Qt::blue);
            if (node->NodeType() == TNetNodeType::nntGenerator)
                p.drawEllipse(r);
            else
                p.drawRect(r);
            p.drawText(r.left(), r.top() - 16, node->Name());
        }
        p.drawText(1000, 870, QStringLiteral("Disclaimer: Schematic details have been simplified"));
        p.end();
        benchmark::DoNotOptimize(buffer.constBits());
    }
}
BENCHMARK(BM_NetworkDrag_Base)->Unit(benchmark::kMillisecond);

void BM_NetworkDrag_Step(benchmark::State& state)
{
    bench::EnsureApplication();
    const auto network = SyntheticNetwork();
    QImage buffer(BufferSize, QImage::Format_RGB32);
    TNetworkView view;
    view.W = BufferSize.width();
    view.H = BufferSize.height();
    view.Zoom = 2.0;
    TNetworkDrawOptions options;
    options.CurrentTime = 45000;
    TNetworkLiveValues live;
    int direction = 7;
    for (auto _ : state) {
        if (!view.PanBy(direction, 3))
            direction = -direction;
        view.ClampPan();
        if (view.ToScreenX(0) == 0 || view.ToScreenX(NetworkDesignWidth) == view.W)
            direction = -direction;
        QPainter p(&buffer);
        TPainterCanvas canvas(p, BufferSize);
        NetworkDrawing::PaintNetwork(canvas, *network, 0, view, options, live, {});
        p.end();
        benchmark::DoNotOptimize(buffer.constBits());
    }
}
BENCHMARK(BM_NetworkDrag_Step)->Unit(benchmark::kMillisecond);

} // namespace network_drawing_bench
