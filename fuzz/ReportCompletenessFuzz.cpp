// The pass's check that a market report is whole before any loader reads it: for any
// bytes it gives a reason or none without raising; what it passes as of one report it
// passes as of any; what it passes begins with a "C" line (its first cell "C", quoted
// or not) and ends with the end-of-report line; and the same bytes between a header
// and a footer always pass.
#include "DataManager.h"
#include "FileFuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const QString path = WriteInput(QStringLiteral("PUBLIC_DISPATCHIS_202403051005_1.CSV"), bytes, size);
    const QString ofKind = DataManager::IncompleteReportReason(path, QLatin1StringView("DISPATCHIS"));
    const QString ofAny = DataManager::IncompleteReportReason(path, QLatin1StringView());
    if (ofKind.isEmpty()) {
        Check(ofAny.isEmpty(), "a report whole as its kind is not whole as any");
        QByteArray text(bytes, static_cast<qsizetype>(size));
        if (text.startsWith("\xEF\xBB\xBF"))
            text.remove(0, 3);
        const QByteArray firstLine = text.left(text.indexOf('\n'));
        QByteArray cell = firstLine.left(firstLine.indexOf(',')).trimmed();
        if (cell.size() >= 2 && cell.startsWith('"') && cell.endsWith('"'))
            cell = cell.mid(1, cell.size() - 2);
        Check(cell == "C", "a whole report does not begin with its C line");
        Check(text.toUpper().contains("END OF REPORT"), "a whole report has no end-of-report line");
    }

    QByteArray wrapped = "C,NEMP.WORLD,DISPATCHIS,AEMO,PUBLIC,2024/03/05,10:00:05,1,DISPATCHIS,1\n";
    wrapped += QByteArray(bytes, static_cast<qsizetype>(size));
    wrapped += "\nC,\"END OF REPORT\",3\n";
    const QString again = WriteInput(QStringLiteral("PUBLIC_DISPATCHIS_202403051005_2.CSV"), wrapped.constData(),
                                     static_cast<std::size_t>(wrapped.size()));
    Check(DataManager::IncompleteReportReason(again, QLatin1StringView("DISPATCHIS")).isEmpty(),
          "a report between its header and its footer is not whole");
    return 0;
}
