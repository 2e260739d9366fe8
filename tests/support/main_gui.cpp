// Test entry point for widget tests: a QApplication on the offscreen
// platform unless the caller chose another.
#include "tests/support/TestRun.h"

#include <gtest/gtest.h>

#include <QApplication>

// Qt PDF keeps its PDF engine's state for the life of the process; that is
// the library's, not a leak of ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n";
}

int main(int argc, char **argv)
{
    tw::test::enterTestRun();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    tw::test::nameTestsInEnvironment();
    return RUN_ALL_TESTS();
}
