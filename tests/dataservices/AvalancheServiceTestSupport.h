#pragma once
// The service over the real data-set factory, whose three sources are recording ones:
// Dispatch series ask FQV2, REST kinds FREST and the live-only kinds FNull.

#include "Avalanche.h"
#include "AvalancheTestSupport.h"
#include "ZuNemMarket.h"
#include "Session.h"
#include "Container.h"

#include <gtest/gtest.h>

namespace qv::test {

class AvalancheServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FFactory = std::make_shared<TAvalancheDataSetFactory>(FQV2, FREST, FNull);
        FService = TAvalanche::Create(FFactory);
        FAvalanche = FService;
    }

    // The offsets a walk of a result yields.
    static QList<std::int32_t> Offsets(const TDatumEnumerable& values)
    {
        QList<std::int32_t> out;
        for (const auto& d : *values)
            out.append(d->GetTimestamp() - AvalancheBase);
        return out;
    }
    static QList<std::int32_t> Range(std::int32_t from, std::int32_t to)
    {
        QList<std::int32_t> out;
        for (std::int32_t k = from; k < to; ++k)
            out.append(k);
        return out;
    }
    QList<std::pair<std::int32_t, std::int32_t>> MapOf(const TSeriesSpec& spec)
    {
        return AvMap(*FService->GetOrCreateDataSet(spec));
    }

    std::shared_ptr<TRecordingSource> FQV2 = std::make_shared<TRecordingSource>();
    std::shared_ptr<TRecordingSource> FREST = std::make_shared<TRecordingSource>();
    std::shared_ptr<TRecordingSource> FNull = std::make_shared<TRecordingSource>();
    std::shared_ptr<TAvalancheDataSetFactory> FFactory;
    std::shared_ptr<TAvalanche> FService;
    IAvalanchePtr FAvalanche; // the service through its interface, as callers see it
};

inline TSeriesSpec AvNode(const QString& node, TSeriesFileSource source = TSeriesFileSource::Dispatch,
                          TVariable variable = TVariable::DispatchRRP)
{
    return TSeriesSpec::Create(TNodeType::Region, node, variable, source);
}

} // namespace qv::test
