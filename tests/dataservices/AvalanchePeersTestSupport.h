#pragma once
// The service as the program composes it: the real factory over the real qv2 source,
// whose days come from the application-server peers, in a container of the test's own.

#include "Avalanche.h"
#include "AvalancheTestSupport.h"
#include "Container.h"
#include "MultiserverDownload.h"
#include "QV2DataSource.h"
#include "QV2HistoryTestSupport.h"

#include <memory>

namespace qv::test {

class AvalanchePeersFixture : public QV2HistoryTest
{
protected:
    void SetUp() override
    {
        QV2HistoryTest::SetUp();
        FContainer.RegisterInstance<ISettings>(FSettings);
        RegisterMultiserverDownload(FContainer);
        RegisterQV2Downloader(FContainer);
        RegisterQV2DataSource(FContainer);
        RegisterHistoricalDataSource(FContainer);
        FContainer.RegisterInstance<IHistoricalDataSource>(std::make_shared<TRecordingSource>(), QStringLiteral("RESTDataSource"));
        RegisterAvalanche(FContainer);
    }
    void TearDown() override
    {
        FContainer.Shutdown();
        QV2HistoryTest::TearDown();
    }

    TContainer FContainer;
};

} // namespace qv::test
