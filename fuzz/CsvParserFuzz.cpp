// The multi-section parser against a plain model of the format: lines split at CR, LF
// or CR LF, cells by the quoting rule one character at a time, "I" rows choosing the
// section by cells 2 and 3, "D" rows going to it. Every data row must reach its
// section's handler with the model's cells, names must find the header's cells, and a
// row written back with BuildLine must split into the same cells, and a row's typed
// reads at once must give what the single-cell getters and from_chars give.
#include "CsvFuzzSupport.h"
#include "ZuCSVFileUtils.h"

#include <QHash>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::fuzz;

namespace {

std::vector<std::string> ModelCells(const std::string& line)
{
    std::vector<std::string> cells;
    if (line.empty())
        return cells;
    std::string cell;
    bool quoted = false, atStart = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
            continue;
        }
        if (c == ',') {
            cells.push_back(cell);
            cell.clear();
            atStart = true;
            continue;
        }
        if (c == '"' && atStart)
            quoted = true;
        else
            cell += c;
        atStart = false;
    }
    cells.push_back(cell);
    return cells;
}

std::vector<std::string> ModelLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0, i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    start = i;
    for (; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

QStringList ToList(const std::vector<std::string>& cells)
{
    QStringList list;
    for (const std::string& cell : cells)
        list.append(ZuCSVFileUtils::CellText(cell));
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A UTF-16 byte-order mark switches the reading; the model reads UTF-8 only.
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0)
        return 0;

    // What the model expects: the data rows of each section, with their cells.
    QList<std::pair<QString, QStringList>> expected;
    QString section;
    const std::vector<std::string> lines = ModelLines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        std::vector<std::string> cells = ModelCells(line);
        // A mark starting a later line (a file joined on) is dropped from its first cell.
        if (n > 0 && line.starts_with("\xEF\xBB\xBF") && !cells.empty() && cells[0].starts_with("\xEF\xBB\xBF"))
            cells[0].erase(0, 3);
        if (!cells.empty() && cells[0] == "I")
            section = cells.size() >= 3 ? ToList({cells[1]}).value(0) + u'-' + ToList({cells[2]}).value(0) : QString();
        else if (!cells.empty() && cells[0] == "D" && !section.isNull())
            expected.append({section, ToList(cells)});
    }

    QList<std::pair<QString, QStringList>> seen;
    QStringList names;
    TCSVFileParserMulti parser;
    parser.SetSectionProc([&](TCSVFileParserAbs& p, bool&) {
        // Header names lose the blanks and control characters around them.
        names.clear();
        for (int i = 0; i < p.ColumnCount(); ++i) {
            std::string_view name = p.AsUtf8(i);
            while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ')
                name.remove_prefix(1);
            while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ')
                name.remove_suffix(1);
            names.append(ZuCSVFileUtils::CellText(name));
        }
        if (p.ColumnCount() < 3)
            return;
        const QString key = TSectionHandlers::GenerateKey(p.AsString(1), p.AsString(2));
        static_cast<TCSVFileParserMulti&>(p).AddHandler(p.AsString(1), p.AsString(2), [&, key](TCSVFileParserAbs& row) {
            QStringList cells;
            for (int i = 0; i < row.ColumnCount(); ++i)
                cells.append(row.AsString(i));
            seen.append({key, cells});
            // Names resolve against the section's header.
            for (int i = 0; i < names.size(); ++i) {
                const QString& name = names[i];
                if (name.isEmpty() || names.lastIndexOf(name) != i)
                    continue;
                QString value;
                const bool found = row.TryGetValue(name, value);
                Check(found == (i < row.ColumnCount()), "name lookup");
                Check(!found || value == cells[i], "name gives the header's cell");
            }
            CheckTypedReads(row);
            // The writing rule and the reading rule agree.
            const QString line = row.BuildLine();
            if (ZuCSVFileUtils::SplitCSVLine(line) != cells) {
                std::fprintf(stderr, "line: %s\ncells: %s\n", line.toUtf8().constData(), cells.join(u'|').toUtf8().constData());
                Fail("BuildLine splits back");
            }
        });
    });
    parser.ParseData(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    Check(seen == expected, "rows reach their sections' handlers with the model's cells");
    return 0;
}
