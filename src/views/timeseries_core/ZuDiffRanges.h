#pragma once
// Compares two ascending lists and describes how they differ as runs of neighbouring
// elements that are in both, only in the first or only in the second. Used to find the
// units that appear and disappear from one day's file to the next.

#include "ZuGenerics.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qv {

template <class T>
struct TDiffRange
{
    T RangeStart{};
    T RangeEnd{};
    TDiffElementResult RangeResult = TDiffElementResult::derInBoth;

    bool IsSingle() const { return RangeStart == RangeEnd; }
};

template <class T>
using TDiffFormatElementValueFunc = std::function<QString(const T&)>;

// The runs in the order found. T's operator< is the ordering both lists are sorted by
// (for QString: ordinal, letter case counts).
template <class T>
class TDiffRanges : public std::vector<TDiffRange<T>>
{
public:
    // True: every element is a run of its own; false: neighbours with the same result
    // are joined.
    bool ListAllElementDifferences() const noexcept { return FListAllElementDifferences; }
    void SetListAllElementDifferences(bool value) noexcept { FListAllElementDifferences = value; }

    // Replaces the runs with those of the two lists; true when they hold the same
    // elements (as one run in both, so with every element listed on its own only lists
    // of at most one element answer true).
    template <class List>
    bool Diff(const List& first, const List& second)
    {
        this->clear();
        qsizetype i = 0;
        qsizetype j = 0;
        const auto firstCount = static_cast<qsizetype>(first.size());
        const auto secondCount = static_cast<qsizetype>(second.size());
        while (i < firstCount || j < secondCount) {
            TDiffElementResult result;
            if (i < firstCount && j < secondCount) {
                if (first[i] < second[j])
                    result = TDiffElementResult::derInFirst;
                else if (second[j] < first[i])
                    result = TDiffElementResult::derInSecond;
                else
                    result = TDiffElementResult::derInBoth;
            } else {
                result = i < firstCount ? TDiffElementResult::derInFirst : TDiffElementResult::derInSecond;
            }
            Record(result == TDiffElementResult::derInSecond ? second[j] : first[i], result);
            if (result != TDiffElementResult::derInSecond)
                ++i;
            if (result != TDiffElementResult::derInFirst)
                ++j;
        }
        return this->empty() || (this->size() == 1 && this->front().RangeResult == TDiffElementResult::derInBoth);
    }

    // One line per run ("A: in both", "B to C: in Server only"), CR LF between lines;
    // with numRangesToDisplay above 0 at most that many, then "..." when some are left.
    QString FormattedResults(const TDiffFormatElementValueFunc<T>& formatFunc, int numRangesToDisplay,
                             const QString& firstName, const QString& secondName) const
    {
        const int count = static_cast<int>(this->size());
        const int shown = numRangesToDisplay == 0 || numRangesToDisplay >= count ? count : numRangesToDisplay;
        QStringList lines;
        for (int k = 0; k < shown; ++k) {
            const TDiffRange<T>& range = (*this)[static_cast<std::size_t>(k)];
            const QString text = range.IsSingle() ? formatFunc(range.RangeStart)
                                                  : QStringLiteral("%1 to %2").arg(formatFunc(range.RangeStart),
                                                                                   formatFunc(range.RangeEnd));
            lines << QStringLiteral("%1: %2").arg(
                text, ZuGenerics::DiffElementResultToStr(range.RangeResult, firstName, secondName));
        }
        if (numRangesToDisplay > 0 && shown < count)
            lines << QStringLiteral("...");
        return lines.join(QStringLiteral("\r\n"));
    }

private:
    void Record(const T& element, TDiffElementResult result)
    {
        if (!FListAllElementDifferences && !this->empty() && this->back().RangeResult == result)
            this->back().RangeEnd = element;
        else
            this->push_back({element, element, result});
    }

    bool FListAllElementDifferences = false;
};

} // namespace qv
