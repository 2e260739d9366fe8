// A fatal signal leaves a crash report in the report folder and still ends
// the process by that signal.
#include "Classes/AppDelegate/OPXCrashReporter.h"
#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>

class ShellCrashReporter : public tw::test::TempEnvironmentTest {};

TEST_F(ShellCrashReporter, FatalSignalWritesReportThenDies)
{
    // Forked, not re-run: the child must write into this test's temporary home.
    GTEST_FLAG_SET(death_test_style, "fast");
    const QString folder = env().homePath(QStringLiteral("Library/Application Support/Tidewell/CrashReports"));
    const QString identifier = QStringLiteral("0123456789abcdef0123456789abcdef");

    EXPECT_EXIT(
        {
            OPXCrashReportFileWriter writer(folder);
            if (!writer.start(identifier))
                std::_Exit(3);
            std::raise(SIGABRT);
        },
        testing::KilledBySignal(SIGABRT), "");

    const QStringList reports = QDir(folder).entryList({QStringLiteral("*.crash")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile report(QDir(folder).filePath(reports.first()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.contains("Identifier: " + identifier.toLatin1())) << text.constData();
    EXPECT_TRUE(text.contains("Signal: 6")) << text.constData();
    EXPECT_TRUE(text.contains("Backtrace:")) << text.constData();

    // A second writer in one process is refused while the first is active.
    OPXCrashReportFileWriter first(folder);
    ASSERT_TRUE(first.start(identifier));
    OPXCrashReportFileWriter second(folder);
    EXPECT_FALSE(second.start(identifier));
}
