// Test entry point for logic tests: a QCoreApplication for event loops and
// signal spies, no display.
#include "tests/support/TestRun.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char **argv)
{
    tw::test::enterTestRun();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    tw::test::nameTestsInEnvironment();
    return RUN_ALL_TESTS();
}
