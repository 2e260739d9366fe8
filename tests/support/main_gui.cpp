// Test entry point for widget tests: a QApplication on the offscreen
// platform unless the caller chose another.
#include "tests/support/TestRun.h"

#include <gtest/gtest.h>

#include <QApplication>

// Qt PDF keeps its PDF engine's state for the life of the process, and
// fontconfig loses a little of what it reads of its configuration (seen in
// a checkout at a long path): the libraries', not leaks of ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\nleak:libfontconfig.so\n";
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
