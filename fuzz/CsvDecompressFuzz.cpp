// The row-compressed dialect: any input either expands or raises the decompressor's
// error, and what it expands to survives compression; rows made from the input come
// back from compression unchanged.
#include "CsvFuzzSupport.h"
#include "ZuExceptions.h"

#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<int> periodicity{1 + static_cast<int>(size % 7), 2};

    // 1. The input as a compressed file.
    TRows expanded;
    bool complete = false;
    try {
        complete = ReadRows(input, true, expanded, 200000);
    } catch (const EDataFailure& e) {
        Check(e.Message().startsWith(QStringLiteral("CSV decompression error on line ")), "decompression message");
    }
    if (complete && !expanded.isEmpty()) {
        TRows again;
        Check(ReadRows(Compress(expanded, periodicity), true, again, 400000), "re-expansion bounded");
        Check(again == expanded, "expanded rows survive compression");
    }

    // 2. The input as plain rows, with repeats and periods for the compressor to find.
    TRows plain;
    ReadRows(input, false, plain, 20000);
    if (plain.isEmpty())
        return 0;
    TRows rows;
    for (int pass = 0; pass < 3; ++pass)
        for (qsizetype i = 0; i < plain.size(); ++i) {
            rows.append(plain[i]);
            if ((i + pass) % 3 == 0)
                rows.append(plain[i]);
        }
    TRows back;
    Check(ReadRows(Compress(rows, periodicity), true, back, 1000000), "expansion bounded");
    Check(back == rows, "rows survive compression");
    return 0;
}
