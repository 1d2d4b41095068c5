// Checks a qv2 day file: loads it, prints the completeness report and whether its
// contents look like a whole market day, and with a second argument exports the day
// to CSV. The day is the one the file's name gives (Nyyyymmdd.qv2) unless --date
// names it.
//
//   qv_qv2tool [--date yyyymmdd] <day file> [<csv file>]
//
// Exit status: 0 loaded (and exported), 1 the file did not load or export, 2 usage.

#include "Exception.h"
#include "ZuMarketDateTime.h"
#include "ZuNemMarket.h"
#include "ZuQuorvaneFile.h"

#include <QCoreApplication>
#include <QDate>
#include <QTextStream>

#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    qv::TIntDate date = 0;
    if (args.size() >= 2 && args[0] == QLatin1String("--date")) {
        const QDate d = QDate::fromString(args[1], QStringLiteral("yyyyMMdd"));
        if (!d.isValid()) {
            err << "not a date: " << args[1] << '\n';
            return 2;
        }
        date = static_cast<qv::TIntDate>(qv::EncodeDate(d.year(), d.month(), d.day()));
        args = args.mid(2);
    }
    if (args.isEmpty() || args.size() > 2) {
        err << "usage: qv_qv2tool [--date yyyymmdd] <day file> [<csv file>]\n";
        return 2;
    }
    qv::ZuMarketDateTime::MarketDates().Initialise(qv::TEnergyMarket::emAU, {}, {},
                                                   qv::TMarketDates::DefaultTransitionDate);
    try {
        const auto day = qv::TQuorvaneFile::CreateFromFileName(args[0], date, std::make_shared<qv::TMarketData>());
        out << day->ValidateData(false) << '\n';
        out << "Trading periods: " << day->TradingPeriodCount() << '\n';
        out << "Plausible day: " << (day->ValidateContents() ? "yes" : "no") << '\n';
        if (args.size() == 2) {
            day->ExportToCSV(args[1]);
            out << "Exported to " << args[1] << '\n';
        }
    } catch (...) {
        out.flush();
        err << qv::ExceptionMessage(std::current_exception()) << '\n';
        return 1;
    }
    return 0;
}
