// Entry of the widget tests: a QApplication (the GUI's UI thread), the private home of
// the core tests, and the offscreen platform unless the caller chose another one.
#include <QApplication>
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
    // No desktop session in tests: nothing may reach the user's portal or bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() + "/run/no-bus").toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home.path() + "/run/no-system-bus").toUtf8());

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return qv::test::RunTestProgram();
}
