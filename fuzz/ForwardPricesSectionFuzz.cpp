// A section of "ForwardPrices.dat" as a forward prices window reads it back. Properties:
// any lines read or raise the project's exceptions; the series read are written as
// lines that read back as the same series, and a second writing gives the same lines.
#include "ForwardPricesChart.h"

#include "Exception.h"
#include "FuzzCheck.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::ForwardPricesChart;

namespace {

bool SameSeries(const TForwardPricesParams& a, const TForwardPricesParams& b)
{
    return a.Source == b.Source && a.ProductType == b.ProductType && a.Expiry == b.Expiry &&
           a.ExpiryYear == b.ExpiryYear && a.Region1 == b.Region1 && a.Region2 == b.Region2 &&
           a.DateFrom == b.DateFrom && a.DateTo == b.DateTo && a.DateCreated == b.DateCreated;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The settings file hands a section over as lines: no line holds a line break.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    const QStringList lines =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split(lineBreak);
    TSavedChart first;
    try {
        first = ReadSection(lines, TForwardPricesType::fptByDate, {});
    } catch (const Exception&) {
        return 0;
    }
    // Dates outside the writer's four-digit years do not round-trip by design.
    for (const TForwardPricesParams& p : first.Series)
        for (TDateTime d : {p.DateFrom, p.DateTo, p.DateCreated})
            if (d < -693593 || d > 2958465)
                return 0;
    const QStringList written = SectionLines(first.Type, first.Series, {});
    TSavedChart second;
    try {
        second = ReadSection(written, TForwardPricesType::fptByDate, {});
    } catch (const Exception&) {
        fuzz::Fail("written lines read back");
    }
    fuzz::Check(second.Type == first.Type, "the chart type reads back");
    fuzz::Check(second.Warnings.isEmpty(), "written lines read back without warnings");
    fuzz::Check(second.Series.size() == first.Series.size(), "every series reads back");
    for (qsizetype i = 0; i < first.Series.size() && i < second.Series.size(); ++i)
        fuzz::Check(SameSeries(first.Series[i], second.Series[i]), "a series reads back the same");
    fuzz::Check(SectionLines(second.Type, second.Series, {}) == written, "a second writing gives the same lines");
    return 0;
}
