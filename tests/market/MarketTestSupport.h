#pragma once
// Helpers of the market-model tests: a log that records its lines, and a folder of
// one's own.

#include "Container.h"
#include "Exception.h"
#include "ExceptionMessage.h"
#include "Logger.h"
#include "SeriesSpec.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

// Readable failures for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qv {
// A failing comparison of series keys shows what it compared.
inline void PrintTo(const TSeriesSpec& spec, std::ostream* os) { *os << '{' << spec.ToString().toStdString() << '}'; }
} // namespace qv

namespace qv::test {

// The folder of the market-model fixtures.
inline QString MarketFixture(const QString& name)
{
    return qv::test::FixturesDir() + QStringLiteral("/market/") + name;
}

// Registers a log factory over a recording sink for the life of the object.
class TRecordedLog
{
public:
    TRecordedLog() { TContainer::Global().RegisterInstance<ILogFactory>(std::make_shared<TLogFactory>(FSink)); }
    ~TRecordedLog() { TContainer::Global().Unregister<ILogFactory>(); }
    TRecordedLog(const TRecordedLog&) = delete;
    TRecordedLog& operator=(const TRecordedLog&) = delete;

    // The texts of the lines at level or above.
    std::vector<QString> Lines(TLogLevel level = TLogLevel::Debug) const
    {
        std::lock_guard lock(FSink->Lock);
        std::vector<QString> result;
        for (const TLogMessage& m : FSink->Messages) {
            if (m.FLogLevel >= level)
                result.push_back(m.FMsg);
        }
        return result;
    }

private:
    struct TSink final : ILogSink
    {
        std::mutex Lock;
        std::vector<TLogMessage> Messages;
        TLogLevel LogLevel() override { return TLogLevel::Debug; }
        void Log(const TLogMessage& m) override
        {
            std::lock_guard lock(Lock);
            Messages.push_back(m);
        }
    };
    std::shared_ptr<TSink> FSink = std::make_shared<TSink>();
};

class MarketFolderTest : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    QString Folder() const { return FDir.path(); }
    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray Read(const QString& name) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

private:
    QTemporaryDir FDir;
};

} // namespace qv::test
