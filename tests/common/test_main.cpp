// Test entry: a QCoreApplication on the main thread (the "UI thread" of the core) and
// a private home, so no test ever reads or writes the real user's folders.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestProgram.h"
#include "TestSupport.h"

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qv::test::PrepareTestProcess(home.path());

    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return qv::test::RunTestProgram();
}
