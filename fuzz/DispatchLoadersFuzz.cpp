// The data manager's dispatch-family loaders over arbitrary bytes given as a dispatch
// file: every loader reads the same file. A loader logs a bad file instead of raising,
// and the snapshot stays whole: every limit constraint an interconnector points at is
// an entry of the constraint list.
#include "../tests/datamanager/support/DataManagerHarness.h"
#include "FileFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace qv;
using namespace qv::fuzz;

namespace {

using Access = TDataManagerLoaderAccess;

// Makes one data manager for the whole run. The statics are built in this order because the
// harness needs the folder's path; they are destroyed in reverse, so the folder outlives the
// harness.
TDataManager& Manager()
{
    static QTemporaryDir root(Folder() + QStringLiteral("/dm-XXXXXX"));
    static harness::TDataManagerHarness harness(root.path());
    // A static initialiser makes the lambda run once; run for each input, it would add the same
    // seven series again and again.
    static const bool seriesAdded = [] {
        const auto add = [](const char* id, const char* column, TFileSource source) {
            TTimeseries* s = harness.DM->SeriesList().Add();
            s->SetMarketID(QLatin1String(id));
            s->SetColumnName(QLatin1String(column));
            s->SetFileSource(source);
        };
        // Each source used here appears in an update list set in the test below, so each series is
        // due in at least one step. V-SA is due in three: dispatch, five-minute and thirty-minute
        // predispatch.
        add("V-SA", "MWFLOW", TFileSource::fsDispatchAndPD);
        add("C1", "MARGINALVALUE", TFileSource::fsDispatch);
        add("NSW1", "RRP1", TFileSource::fsP5PriceSensitivities);
        add("NSW1", "RRPEEP1", TFileSource::fsP30PriceSensitivities);
        add("NSW1", "DEMAND50", TFileSource::fsSTPASA);
        add("NSW1", "DEMAND", TFileSource::fsMTPASA);
        add("NSW1", "DEMAND10", TFileSource::fsMTPASAregAvail);
        return true;
    }();
    (void)seriesAdded;
    return *harness.DM;
}

// A null pointer counts as linked, as an interconnector may have no limiting constraint. Otherwise
// the address is looked for in the list and c is not dereferenced, so a pointer to an entry
// already removed can be asked about too.
bool Linked(TCurrentPeriod& current, const TConstraint* c)
{
    if (!c)
        return true;
    for (const auto& entry : current.Constraints()) {
        if (entry.get() == c)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TDataManager& dm = Manager();
    // The name is the same for every input and every loader; only the content varies.
    const QString path = WriteInput(QStringLiteral("PUBLIC_DISPATCHIS_202403051205_0000000000000001.CSV"),
                                    reinterpret_cast<const char*>(data), size);
    TCurrentPeriod& current = dm.Current();
    // The manager is shared between inputs, so the constraints, the series values and the dispatch
    // time are emptied first. The series themselves must stay, since Manager() adds them only
    // once.
    current.Constraints().Clear();
    for (TTimeseries* s : dm.SeriesList())
        s->ClearValues();
    current.DispatchTime = 0;
    try {
        // The update list names the sources due for the loaders that follow, so it is set anew
        // before each group.
        Access::SetUpdateList(dm, {TFileSource::fsDispatchAndPD, TFileSource::fsDispatch});
        Access::UpdateDispatch(dm, path);
        Access::LoadDispatchConstraints(dm, path);
        Access::UpdateLatestDispatch(dm, path);
        // The dispatch loaders may have moved the time; back at 0, the predispatch loaders start
        // as they would on a fresh snapshot.
        current.DispatchTime = 0;
        Access::SetUpdateList(dm, {TFileSource::fsDispatchAndPD, TFileSource::fsP5});
        Access::UpdatePreDisp5min(dm, path);
        Access::LoadP5Constraints(dm, path);
        Access::SetUpdateList(dm, {TFileSource::fsDispatchAndPD, TFileSource::fsP30});
        Access::UpdatePreDispatch(dm, path);
        Access::LoadP30Constraints(dm, path);
        Access::SetUpdateList(dm, {TFileSource::fsP5PriceSensitivities});
        Access::UpdatePriceSensitivities5min(dm, path);
        Access::SetUpdateList(dm, {TFileSource::fsP30PriceSensitivities});
        Access::UpdatePriceSensitivities30min(dm, path);
        Access::SetUpdateList(dm, {TFileSource::fsSTPASA});
        Access::UpdateSTPASA(dm, path);
        Access::SetUpdateList(dm, {TFileSource::fsMTPASA});
        Access::UpdateMTPASA(dm, path);
        Access::SetUpdateList(dm, {TFileSource::fsMTPASAregAvail});
        Access::UpdateMTPASARegAvail(dm, path);
    } catch (const std::exception&) {
        // Any standard exception fails the run, even for a malformed file, and the loaders after
        // the one that raised are not reached.
        Fail("a loader raised");
    }
    // Checked once all loaders have run, so a link set by an early loader to an entry that a later
    // one took out of the list shows up here.
    for (const auto& ic : current.Interconnectors()) {
        Check(Linked(current, ic->ImportConstraint), "an import constraint outside the list");
        Check(Linked(current, ic->ExportConstraint), "an export constraint outside the list");
    }
    return 0;
}
