#include "SnapshotDump.h"

#include "DataManager.h"
#include "DateTimeCore.h"
#include "QuorvaneConstants.h"
#include "TestSupport.h"
#include "TimeseriesData.CurrentPeriod.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstdio>

namespace qv::test {

QJsonValue JsonNumber(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QJsonValue JsonTime(double marketTime)
{
    if (marketTime == 0)
        return QJsonValue(QJsonValue::Null);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDateTime(marketTime, y, mo, d, h, mi, s, ms);
    char text[40];
    if (ms != 0)
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    else
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return QString::fromLatin1(text);
}

namespace {

// Where in the list a linked constraint sits: a pointer that is not in the list shows
// as "dangling".
QJsonValue ConstraintLink(const TConstraintList& list, const TConstraint* linked)
{
    if (!linked)
        return QJsonValue(QJsonValue::Null);
    for (int i = 0; i < list.Count(); ++i) {
        if (list[i] == linked)
            return QJsonObject{{"index", i}, {"id", linked->ID()}, {"fileType", linked->FileType()},
                               {"interval", JsonTime(linked->DispatchInterval)}};
    }
    return QStringLiteral("dangling");
}

QJsonObject Region(const TRegionData& r)
{
    return QJsonObject{{"code", r.Code()},
                       {"dispatchPrice", JsonNumber(r.DispatchPrice)},
                       {"firm", r.Firm},
                       {"cumulPrice", JsonNumber(r.CumulPrice)},
                       {"demandSched", JsonNumber(r.DemandSched)},
                       {"generation", JsonNumber(r.Generation)},
                       {"nonScheduled", JsonNumber(r.NonScheduled)},
                       {"demandNative", JsonNumber(r.DemandNative)},
                       {"semiScheduleCleared", JsonNumber(r.SemiScheduleCleared)},
                       {"availability", JsonNumber(r.Availability)},
                       {"changeInAvailability", JsonNumber(r.ChangeInAvailability)}};
}

QJsonObject Interconnector(TInterconnector& ic, const TConstraintList& constraints)
{
    QJsonArray future;
    for (const TFutureConstraint& f : ic.FutureConstraints()) {
        QJsonArray binding;
        if (f.Binding.Contains(TBinding::bImport))
            binding.append(QStringLiteral("import"));
        if (f.Binding.Contains(TBinding::bExport))
            binding.append(QStringLiteral("export"));
        future.append(QJsonObject{{"time", JsonTime(f.Time)},
                                  {"importConstraintID", f.ImportConstraintID},
                                  {"exportConstraintID", f.ExportConstraintID},
                                  {"importLimit", JsonNumber(f.ImportLimit)},
                                  {"exportLimit", JsonNumber(f.ExportLimit)},
                                  {"binding", binding}});
    }
    return QJsonObject{{"code", ic.Code()},
                       {"targetFlow", JsonNumber(ic.TargetFlow)},
                       {"meteredFlow", JsonNumber(ic.MeteredFlow)},
                       {"losses", JsonNumber(ic.Losses)},
                       {"exportLimit", JsonNumber(ic.ExportLimit)},
                       {"importLimit", JsonNumber(ic.ImportLimit)},
                       {"importConstraintID", ic.ImportConstraintID},
                       {"exportConstraintID", ic.ExportConstraintID},
                       {"importConstraint", ConstraintLink(constraints, ic.ImportConstraint)},
                       {"exportConstraint", ConstraintLink(constraints, ic.ExportConstraint)},
                       {"futureConstraints", future}};
}

QJsonObject Constraint(const TConstraint& c)
{
    return QJsonObject{{"id", c.ID()},
                       {"fileType", c.FileType()},
                       {"marketID", c.MarketID},
                       {"description", c.Description},
                       {"equality", c.Equality},
                       {"rhs", JsonNumber(c.RHS)},
                       {"lhs", JsonNumber(c.LHS)},
                       {"marginalValue", JsonNumber(c.MarginalValue)},
                       {"violationDegree", JsonNumber(c.ViolationDegree)},
                       {"interval", JsonTime(c.DispatchInterval)}};
}

QJsonObject Series(const TTimeseries& s, bool endsOnly)
{
    const auto value = [](const TTimeValue& v) { return QJsonArray{JsonTime(v.TimeEnding()), JsonNumber(v.Value())}; };
    QJsonObject out{{"name", s.Name()},
                    {"marketID", s.MarketID()},
                    {"fileSource", static_cast<int>(s.FileSource())},
                    {"column", s.ColumnName()}};
    if (endsOnly) {
        const auto& values = s.Values();
        out.insert("count", values.Count());
        out.insert("first", value(values.Items(0)));
        out.insert("last", value(values.Items(values.Count() - 1)));
        return out;
    }
    QJsonArray values;
    for (const auto& v : s.Values())
        values.append(value(*v));
    out.insert("values", values);
    return out;
}

} // namespace

QJsonObject DumpSnapshot(TDataManager& dm, const TDumpOptions& options)
{
    TCurrentPeriod& current = dm.Current();
    QJsonObject out{{"dispatchTime", JsonTime(current.DispatchTime)},
                    {"latestDispatchTime", JsonTime(LatestDispatchTime.load())},
                    {"ocd", current.OCD}};
    if (options.Regions) {
        QJsonArray regions;
        for (const auto& r : current.Regions())
            regions.append(Region(*r));
        out.insert("regions", regions);
    }
    if (options.Interconnectors) {
        QJsonArray ics;
        for (const auto& ic : current.Interconnectors())
            ics.append(Interconnector(*ic, current.Constraints()));
        out.insert("interconnectors", ics);
    }
    if (options.Constraints) {
        QJsonArray constraints;
        for (const auto& c : current.Constraints())
            constraints.append(Constraint(*c));
        out.insert("constraints", constraints);
    }
    if (options.Series) {
        QJsonArray series;
        for (const TTimeseries* s : dm.SeriesList()) {
            if (s->Values().Count() > 0)
                series.append(Series(*s, options.SeriesEndsOnly));
        }
        out.insert("series", series);
    }
    return out;
}

QByteArray DumpSnapshotJson(TDataManager& dm, const TDumpOptions& options)
{
    return QJsonDocument(DumpSnapshot(dm, options)).toJson(QJsonDocument::Indented);
}

::testing::AssertionResult MatchesGolden(const QByteArray& json, const QString& name)
{
    const QString path = QDir(qv::test::FixturesDir()).filePath(name);
    if (qEnvironmentVariableIntValue("QV_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(json) != json.size())
            return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
        return ::testing::AssertionFailure() << "rewrote " << path.toStdString() << " (QV_UPDATE_GOLDEN=1)";
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << "no golden file " << path.toStdString()
                                             << " (run once with QV_UPDATE_GOLDEN=1 to write it)";
    const QByteArray expected = in.readAll();
    if (expected == json)
        return ::testing::AssertionSuccess();
    const QList<QByteArray> want = expected.split('\n');
    const QList<QByteArray> got = json.split('\n');
    for (qsizetype i = 0; i < std::max(want.size(), got.size()); ++i) {
        const QByteArray w = i < want.size() ? want[i] : QByteArray("<end>");
        const QByteArray g = i < got.size() ? got[i] : QByteArray("<end>");
        if (w != g)
            return ::testing::AssertionFailure() << name.toStdString() << " differs at line " << (i + 1)
                                                 << "\n  stored: " << w.toStdString()
                                                 << "\n  now:    " << g.toStdString();
    }
    return ::testing::AssertionFailure() << name.toStdString() << " differs";
}

} // namespace qv::test
