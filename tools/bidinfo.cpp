// Reads a bid file and prints every unit's offer versions and the bids in force at a
// slot. The reader and the trading date come from the file's name
// ("PUBLIC_YESTBID_yyyymmdd..." or "PUBLIC_NEXT_DAY_OFFER_ENERGY_yyyymmdd..."); the file
// may be the CSV file or its zip. An indexed day has each unit's period rows loaded.
//
//   qv_bidinfo <bid file> [bid type, ENERGY] [slot 0..287, 0]

#include "Container.h"
#include "Exception.h"
#include "Format.h"
#include "Logger.h"
#include "ZuMarketDateTime.h"
#include "ZuYestbidProcessor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <memory>

namespace {

// Sends log messages to standard error, so standard output holds just the tables and can be piped
// or saved.
struct TErrorStreamSink final : qv::ILogSink
{
    qv::TLogLevel LogLevel() override { return qv::TLogLevel::Info; }
    void Log(const qv::TLogMessage& m) override
    {
        // The temporary stream flushes when the statement ends, so a message is out before the
        // next step runs.
        QTextStream(stderr) << qv::LogLevelName(m.FLogLevel) << ": " << m.FMsg << '\n';
    }
};

} // namespace

// Exit codes: 2 for wrong arguments, 1 when an exception ends the run, 0 otherwise.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QRegularExpression nameForm(QStringLiteral("^PUBLIC_(YESTBID|NEXT_DAY_OFFER_ENERGY)_(\\d{4})(\\d{2})(\\d{2})"),
                                      QRegularExpression::CaseInsensitiveOption);
    // Matches the file name without its folder and leaves the rest of the name free. With no
    // argument the empty match object reports no match, which leads to the usage text.
    const auto match = args.size() >= 2 ? nameForm.match(QFileInfo(args[1]).fileName()) : QRegularExpressionMatch();
    bool slotRead = true;
    const int slot = args.size() >= 4 ? args[3].toInt(&slotRead) : 0;
    if (args.size() < 2 || args.size() > 4 || !match.hasMatch() || !slotRead || slot < 0 || slot >= qv::BidSlotCount) {
        err << "usage: qv_bidinfo <PUBLIC_YESTBID_yyyymmdd... or PUBLIC_NEXT_DAY_OFFER_ENERGY_yyyymmdd... file>"
               " [bid type] [slot 0..287]\n";
        return 2;
    }
    qv::TContainer::Global().RegisterInstance<qv::ILogFactory>(
        std::make_shared<qv::TLogFactory>(std::make_shared<TErrorStreamSink>()));
    qv::ZuMarketDateTime::MarketDates().Initialise(qv::TEnergyMarket::emAU, {}, {},
                                                   qv::TMarketDates::DefaultTransitionDate);
    const QString bidType = args.size() >= 3 ? args[2] : QStringLiteral("ENERGY");
    try {
        // The pattern admits digits alone, so 20240305 gives 2024, 3 and 5, but it does not check
        // the month or day range.
        const auto date = static_cast<qv::TIntDate>(
            qv::EncodeDate(match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt()));
        auto market = std::make_shared<qv::TMarketData>();
        std::unique_ptr<qv::TBidStackFile> reader;
        // Compares without case because the pattern does; otherwise a lower-case "yestbid" name
        // would get the next-day reader.
        if (match.captured(1).compare(QStringLiteral("YESTBID"), Qt::CaseInsensitive) == 0)
            reader = std::make_unique<qv::TYestbidFile>(date, args[1], bidType, market);
        else
            reader = std::make_unique<qv::TNextDayEnergyFile>(date, args[1], bidType, market);
        const int skipped = reader->LoadFromCSV();
        qv::TNemBidsForUnits& units = reader->BidsForUnits();
        units.SortByOfferDate();
        QStringList all;
        for (const auto& [duid, unit] : units.Units())
            all << duid;
        // Runs after LoadFromCSV, since the unit list passed here is taken from what that call
        // found. The period rows must be in before CalculateFinals works out a slot.
        reader->LoadDUIDs(all, false, nullptr, nullptr, nullptr);

        out << "Unit\tOffer date\tFirst slot\tDirections\tReason\n";
        for (const auto& [duid, unit] : units.Units()) {
            for (int i = 0; i < unit->Count(); ++i) {
                const qv::TNemBidsForOffer& v = (*unit)[i];
                QStringList directions;
                for (const qv::TPowerFlowDirection d : v.Directions())
                    directions << qv::ZuNemMarket::PowerFlowDirectionName(d);
                out << duid << '\t' << qv::FormatDateTime(u"yyyy-mm-dd hh:nn:ss", v.OfferDate()) << '\t'
                    << v.FirstPeriod() << '\t' << directions.join(u'+') << '\t' << v.Reason() << '\n';
            }
        }
        // CalculateFinals turns the sorted versions into entries for the chosen slot. In these
        // entries Reason() fills the Unit column, unlike in the version table above, where it is
        // the offer's reason.
        qv::TNemBidOffersForUnit finals(QString(), nullptr, qv::BidSlotCount);
        finals.CalculateFinals(units, slot);
        out << "\nIn force at slot " << slot << "\nUnit\tMax availability\tBand quantities\n";
        double total = 0;
        for (int i = 0; i < finals.Count(); ++i) {
            // An entry without a stack for the Unknown direction is left out of both the list and
            // the total, so the total can cover fewer units than the count printed beside it.
            const qv::TNemBidStackForDirection* s = finals[i].BidStack(qv::TPowerFlowDirection::Unknown);
            if (!s)
                continue;
            QStringList bands;
            for (int b = 0; b < s->BandCount(); ++b)
                bands << QString::number(s->Band(b).Quantity(slot));
            out << finals[i].Reason() << '\t' << s->Availability(slot) << '\t' << bands.join(u' ') << '\n';
            total += s->Availability(slot);
        }
        out << "Units: " << units.Count() << ", versions: " << reader->TotalVersions()
            << ", period rows skipped: " << skipped << ", max availability in force: " << total << '\n';
    } catch (const std::exception& e) {
        // Flushes the rows already written first, so that on a shared terminal the error appears
        // after them.
        out.flush();
        err << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
    return 0;
}
