/*
 * Collects suite labels while statics are initialised, then runs the selected tests with both
 * thread pools resized beforehand if the environment asks for it, and prints the collected labels
 * only after a listing.
 */
#include "TestProgram.h"

#include "ThreadDispatch.h"

#include <QByteArray>
#include <QThreadPool>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

namespace {

std::vector<std::pair<std::string, std::string>>& SuiteLabels()
{
    // Being local to the function, the list is constructed on first use, so registrations from
    // other source files' static initialisers work in whatever order they run.
    static std::vector<std::pair<std::string, std::string>> labels;
    return labels;
}

} // namespace

bool AddSuiteLabels(const char* suite, const char* labels)
{
    SuiteLabels().emplace_back(suite, labels);
    return true;
}

int RunTestProgram()
{
    bool numeric = false;
    const int threads = qEnvironmentVariableIntValue("QV_TEST_POOL_THREADS", &numeric);
    // An unset, non-numeric, zero or negative value leaves both pools at their own size.
    if (numeric && threads > 0) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        ThreadDispatch::TaskPool()->setMaxThreadCount(threads);
    }
    const int result = RUN_ALL_TESTS();
    if (GTEST_FLAG_GET(list_tests)) {
        // After the listing, one label a line, in lines its readers of suites skip:
        // "# labels <suite> <label>".
        for (const auto& [suite, labels] : SuiteLabels())
            for (const QByteArray& label : QByteArray(labels.c_str()).split(';'))
                if (!label.isEmpty())
                    std::printf("# labels %s %s\n", suite.c_str(), label.constData());
        std::fflush(stdout);
    }
    return result;
}

} // namespace qv::test
