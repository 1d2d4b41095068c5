// Loads an electricity network file and prints, per region, how many nodes, lines and
// generators it holds. Records the loader skips are printed on the error stream.
//
//   qv_netinfo <network file>

#include "Container.h"
#include "Exception.h"
#include "Logger.h"
#include "NetworkDatabase.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

// Receives the messages of the log factory that main registers and puts them on stderr, which
// keeps stdout to the table alone.
struct TErrorStreamSink final : qv::ILogSink
{
    qv::TLogLevel LogLevel() override { return qv::TLogLevel::Info; }
    void Log(const qv::TLogMessage& m) override
    {
        // The temporary stream flushes when it is destroyed at the end of the statement, so each
        // message is out before Log returns.
        QTextStream(stderr) << qv::LogLevelName(m.FLogLevel) << ": " << m.FMsg << '\n';
    }
};

int GeneratorCount(const qv::TNetRegion& region)
{
    int count = 0;
    for (const auto& node : region.Nodes())
        count += static_cast<int>(node->Generators().size());
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The program's own name is the first argument, so two entries mean exactly one file was
    // given.
    if (args.size() != 2) {
        err << "usage: qv_netinfo <network file>\n";
        return 2;
    }
    // Registered ahead of FromFile, so that messages logged during the load have this sink to go
    // to.
    qv::TContainer::Global().RegisterInstance<qv::ILogFactory>(
        std::make_shared<qv::TLogFactory>(std::make_shared<TErrorStreamSink>()));
    try {
        const qv::TNetworkPtr network = qv::TNetwork::FromFile(args[1]);
        out << "Region\tNodes\tLines\tGenerators\n";
        for (const auto& region : network->RegionList()) {
            out << region->Name() << '\t' << region->Nodes().Count() << '\t' << region->Lines().Count() << '\t'
                << GeneratorCount(*region) << '\n';
        }
        int saved = 0;
        // Counts over the whole network and only where Save() is true, so it can be lower than the
        // sum of the Generators column, which takes each node's full list.
        for (const auto& g : network->Generators())
            saved += g->Save() ? 1 : 0;
        out << "Generators in the file: " << saved << ", interconnectors: " << network->Interconnectors().Count()
            << '\n';
    } catch (const std::exception& e) {
        // Rows already written may still sit in the buffer of out; flushing puts them ahead of the
        // error message.
        out.flush();
        err << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
    return 0;
}
