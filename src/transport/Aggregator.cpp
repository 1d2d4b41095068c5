/*
 * Adds several time series together by merging them in time order. The enumerator keeps one head
 * per stream, and between successful steps each head stands on a datum not yet summed, which is
 * why MoveNext may read GetCurrent without asking first. A step finds the earliest timestamp, sums
 * and advances the heads that carry it, and drops those that have run out.
 */
#include "Aggregator.h"


namespace qv {

IEnumeratorPtr<ITimeSeriesDatumPtr> TAggregator::GetEnumerator()
{
    return std::make_shared<TAggregatedDataEnumerator>(FComponents);
}

TAggregatedDataEnumerator::TAggregatedDataEnumerator(const TDatumStreams& components)
{
    const auto streams = components->GetEnumerator();
    while (streams->MoveNext()) {
        const auto& stream = streams->GetCurrent();
        if (!stream)
            continue;
        auto head = stream->GetEnumerator();
        if (head->MoveNext())
            FComponents.push_back(std::move(head));
    }
}

bool TAggregatedDataEnumerator::MoveNext()
{
    if (FComponents.empty()) {
        FValid = false;
        return false;
    }
    TDatePeriod earliest = FComponents.front()->GetCurrent()->GetTimestamp();
    for (const auto& head : FComponents) {
        const TDatePeriod t = head->GetCurrent()->GetTimestamp();
        if (t < earliest)
            earliest = t;
    }
    float sum = 0;
    std::vector<std::size_t> exhausted;
    // An exhausted stream leaves the heads even when the step fails.
    const auto dropExhausted = [&] {
        // The indexes were gathered in rising order, so erasing from the back keeps the rest
        // valid: with 1 and 3 exhausted, 3 goes first and 1 still names the right head.
        for (auto it = exhausted.rbegin(); it != exhausted.rend(); ++it)
            FComponents.erase(FComponents.begin() + static_cast<std::ptrdiff_t>(*it));
    };
    for (std::size_t i = 0; i < FComponents.size(); ++i) {
        const auto& head = FComponents[i];
        const ITimeSeriesDatumPtr& datum = head->GetCurrent();
        if (datum->GetTimestamp() != earliest)
            continue;
        const TTimeSeriesDatumType type = datum->GetType();
        if (type != TTimeSeriesDatumType::typeFloat && type != TTimeSeriesDatumType::typeRooftopPV) {
            dropExhausted();
            throw Exception(QStringLiteral("Cannot sum non-float data"));
        }
        // Each addition is rounded to single precision, so small values can vanish beside large
        // ones: 16777216 plus 1 stays 16777216.
        sum = static_cast<float>(static_cast<double>(sum) + datum->AsFloat());
        if (!head->MoveNext())
            exhausted.push_back(i);
    }
    dropExhausted();
    FCurrent = MakeDatum<TFloatTimeSeriesDatum>(static_cast<double>(sum), earliest);
    FValid = true;
    return true;
}

void TAggregatedDataEnumerator::Reset()
{
    throw Exception(QStringLiteral("Not implemented"));
}

const ITimeSeriesDatumPtr& TAggregatedDataEnumerator::GetCurrent()
{
    if (!FValid)
        throw Exception(QStringLiteral("Enumerator invalid"));
    return FCurrent;
}

} // namespace qv
