#pragma once
// Collects the lines logged while it lives: it registers a log factory over a
// recording sink as the process's ILogFactory and unregisters it at the end.

#include "Container.h"
#include "Logger.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace qv::test {

class TRecordingSink final : public ILogSink
{
public:
    TLogLevel Level = TLogLevel::Info;
    TLogLevel LogLevel() override { return Level; }
    void Log(const TLogMessage& message) override
    {
        std::lock_guard lock(FLock);
        FLines.push_back(message);
    }
    std::vector<TLogMessage> Lines()
    {
        std::lock_guard lock(FLock);
        return FLines;
    }

private:
    std::mutex FLock;
    std::vector<TLogMessage> FLines;
};

class TLogCapture
{
public:
    TLogCapture() : FSink(std::make_shared<TRecordingSink>())
    {
        TContainer::Global().RegisterInstance<ILogFactory>(std::make_shared<TLogFactory>(FSink));
    }
    ~TLogCapture() { TContainer::Global().Unregister<ILogFactory>(); }
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    std::vector<TLogMessage> Lines() { return FSink->Lines(); }
    // Before the threads that log start: Debug records every line.
    void SetLevel(TLogLevel level) { FSink->Level = level; }
    // Lines of that level whose text contains part.
    int Count(TLogLevel level, const QString& part)
    {
        int count = 0;
        for (const TLogMessage& line : Lines())
            count += line.FLogLevel == level && line.FMsg.contains(part) ? 1 : 0;
        return count;
    }

private:
    std::shared_ptr<TRecordingSink> FSink;
};

} // namespace qv::test
