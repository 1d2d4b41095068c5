#pragma once
// What the live network window's tests open it with: the live context holding the
// synthetic network (NetworkFixture.h), a constraints database, the clock at the
// tests' dispatch interval and the fake cache in the container; and the answers to the
// window's four requests.

#include "NetworkForm.h"

#include "FakeAvalanche.h"
#include "GenConCompiler.h"
#include "LiveTestSupport.h"
#include "NetworkFixture.h"
#include "WindowTestKit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>

namespace qv::test {

class TNetworkContext
{
public:
    explicit TNetworkContext(TLiveContext& live) : Live(live)
    {
        Live.Model.Networks.SetNetwork(MakeTestNetwork());
        Live.Model.Now = Dispatch + 2 * Minute;
        Live.Snapshot().Updated(Dispatch + 20.0 / SecsPerDay, Dispatch);
        const QString db = Live.Folder.path() + QStringLiteral("/GenConDB.csv");
        QFile file(db);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("Q_COAL,S1,Coal limit,High,500,Outage,01/01/2020,<=,QLDC1|QLDC2,1|1,,,,,,,,\r\n"
                       "F_Q_WIND,S1,Wind FCAS,High,10,Outage,01/01/2020,<=,QLDW1,-1,,,,,,,,\r\n");
            file.close();
        }
        Live.Model.ConstraintDatabase->SetReader(TGenConReader::FromFile(db));
        TContainer::Global().RegisterInstance<IAvalanche>(Cache);
    }
    ~TNetworkContext() { TContainer::Global().Unregister<IAvalanche>(); }

    static ITimeSeriesDatumPtr Float(double value) { return MakeDatum<TFloatTimeSeriesDatum>(value, TDatePeriod()); }
    static TDatumEnumerable Listing(QList<TConstraintValue> values)
    {
        QList<ITimeSeriesDatumPtr> items{MakeDatum<TConstraintsTimeSeriesDatum>(
            TListEnumerable<TConstraintValue>::Create(std::move(values)), TDatePeriod())};
        return TListEnumerable<ITimeSeriesDatumPtr>::Create(items);
    }
    // The fake cache's answers are queued calls.
    static void RunQueuedCalls()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    TfrmNetwork* Open(TLiveNetwork region, TDateTime time = 0, bool newWindow = true)
    {
        return Live.Open<TfrmNetwork>(std::make_unique<TNetworkFormData>(Live.Model.ConstraintDatabase.get(), region,
                                                                         false, time, newWindow));
    }
    // The window's requests are the last four.
    qsizetype First(qsizetype count = 4) const { return Cache->RequestCount() - count; }

    void AnswerUnits(qsizetype index, const QList<std::pair<QString, double>>& mw)
    {
        TAvalancheMultipleData data;
        for (const auto& [duid, value] : mw)
            data.Set(TSeriesSpec::Create(TNodeType::GenUnit, duid, TVariable::Initial, TSeriesFileSource::Dispatch),
                     Float(value));
        Cache->AnswerMultiple(index, data);
    }
    void AnswerRegion(qsizetype index, const QString& region, double price)
    {
        TAvalancheMultipleData data;
        const auto set = [&](TVariable v, double value) {
            data.Set(TSeriesSpec::Create(TNodeType::Region, region, v, TSeriesFileSource::Dispatch), Float(value));
        };
        set(TVariable::DispatchRRP, price);
        set(TVariable::ScheduledDemand, 6543.2);
        set(TVariable::Gen, 7000);
        Cache->AnswerMultiple(index, data);
    }
    void AnswerLinks(qsizetype index, const QString& id, double flow, double exportLimit, double importLimit)
    {
        TAvalancheMultipleData data;
        const auto set = [&](TVariable v, double value) {
            data.Set(TSeriesSpec::Create(TNodeType::Interc, id, v, TSeriesFileSource::Dispatch), Float(value));
        };
        set(TVariable::Flow, flow);
        set(TVariable::ExportLimit, exportLimit);
        set(TVariable::ImportLimit, importLimit);
        Cache->AnswerMultiple(index, data);
    }
    // The QLD interval the gallery and the hint tests show: both coal units and the
    // wind farm running, $88.42, NSW-QLD importing 421 MW, "Q_COAL" binding.
    void AnswerQLDInterval()
    {
        const qsizetype q = First();
        AnswerUnits(q, {{"QLDC1", 612}, {"QLDC2", 598}, {"QLDW1", 143.5}});
        AnswerRegion(q + 1, "QLD1", 88.42);
        AnswerLinks(q + 2, "NSW1-QLD1", 421, 1078, -1000);
        Cache->Answer(q + 3, Listing({{QStringLiteral("Q_COAL"), 500, 12}}));
        RunQueuedCalls();
    }

    TLiveContext& Live;
    std::shared_ptr<TFakeAvalanche> Cache = std::make_shared<TFakeAvalanche>();
};

// The gallery's network windows share one context for the run (never freed, as the
// gallery's live context); each picture starts from a fresh synthetic network.
inline TNetworkContext& GalleryNetworkContext()
{
    static TNetworkContext* context = new TNetworkContext(GalleryContext());
    context->Live.Model.Networks.SetNetwork(MakeTestNetwork());
    return *context;
}

// A QLD window over the synthetic network with its interval answered, closed at the
// end: the windows hold the settings, whose dashboards hold them, so none would
// otherwise outlive the test's model.
class TNetworkWindowFixture : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        Form = Network.Open(TLiveNetwork::lnQLD);
        Form->resize(1100, 720);
        Network.AnswerQLDInterval();
    }
    void TearDown() override
    {
        if (Form)
            delete Form->DockPanel();
        ThemeTest::TearDown();
    }
    TNetRegion& Region() { return *Live.Model.Networks.Network()->Regions(0); }
    TNetNode& Node(int id) { return *Region().Nodes().FindNodeByID(id); }
    TNetLine& Line(int id) { return *Region().Lines().FindByID(id); }

    TLiveContext Live;
    TNetworkContext Network{Live};
    TMessageCapture Messages;
    QPointer<TfrmNetwork> Form;
};

// The pointer moved over the control to the point: sent to it directly, since a
// moved cursor goes to whatever window lies on top there (another test's, offscreen).
inline void MovePointer(QWidget& control, QPoint at, Qt::MouseButtons buttons = Qt::NoButton,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent move(QEvent::MouseMove, at, control.mapToGlobal(at), Qt::NoButton, buttons, modifiers);
    QApplication::sendEvent(&control, &move);
}

// The pixel point of a design point in the window's view.
inline QPoint NetworkPixel(TfrmNetwork& form, int x, int y)
{
    form.RepaintNetwork(); // the view takes the paint box's size
    return {form.View().ToScreenX(x), form.View().ToScreenY(y)};
}

} // namespace qv::test
