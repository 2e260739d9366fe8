#pragma once
// Called first by every test executable's main(): the process and every
// program it starts run with the test run's marker
// (TIDEWELL_TEST_RUN=<build folder>), a temporary folder and a home folder of
// the run's own, so that no test reaches the real home or the shared /tmp,
// and the run's final check (support/run_check.cpp) finds whatever a test
// left running or lying about. Each test's name is put into the environment
// (TIDEWELL_TEST_CASE=<Suite.Case>) as it starts, so that the final check
// names the test that started a process left running.
//
// The run's temporary folder is short, whatever the path of the build: a
// socket's path holds at most 107 bytes, and the tests' temporary system
// roots (and the helper's socket in each) lie in it. It is a folder of the
// run's own under the system's temporary folder, which the build's
// TIDEWELL_TEST_TMP names through a link (runFolder()); it holds the
// temporary folder of every test ("tmp") and the toolkit's runtime folder
// ("runtime"), and the run's final check removes it.

#include "TestPaths.h"
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace tw::test {

// The environment entry that names the running test.
inline constexpr const char *kTestCaseVariable = "TIDEWELL_TEST_CASE";

class TestCaseInEnvironment : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &test) override
    {
        qputenv(kTestCaseVariable, QByteArray(test.test_suite_name()) + '.' + test.name());
    }
};

// The folder the link `link` leads to: a folder of this user that nobody else
// may change. With `make`, one is made (and linked) when the link is missing
// or leads nowhere usable; otherwise empty then.
QString runFolder(const QString &link, bool make);
// Removes the run's folder and its link.
void removeRunFolder(const QString &link);

// The run's temporary folder (TMPDIR of every test) and the toolkit's
// runtime folder, inside the run's folder.
inline QString runTemporaryFolder(const QString &runFolder) { return runFolder + QStringLiteral("/tmp"); }
inline QString runRuntimeFolder(const QString &runFolder) { return runFolder + QStringLiteral("/runtime"); }

inline void enterTestRun()
{
#if defined(TIDEWELL_BUILD_DIR) && defined(TIDEWELL_TEST_TMP) && defined(TIDEWELL_TEST_HOME)
    const QString folder = runFolder(QStringLiteral(TIDEWELL_TEST_TMP), true);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "Cannot make the test run's temporary folder (linked from %s)\n", TIDEWELL_TEST_TMP);
        std::exit(2);
    }
    const QString temporary = runTemporaryFolder(folder);
    QDir().mkpath(temporary);
    QDir().mkpath(QStringLiteral(TIDEWELL_TEST_HOME));
    qputenv("TIDEWELL_TEST_RUN", QByteArrayLiteral(TIDEWELL_BUILD_DIR));
    qputenv("TMPDIR", QFile::encodeName(temporary));
    qputenv("HOME", QByteArrayLiteral(TIDEWELL_TEST_HOME));
    // The toolkit's runtime folder, outside the checked ones.
    const QString runtime = runRuntimeFolder(folder);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
#endif
}

// After InitGoogleTest: names each test in the environment as it starts.
inline void nameTestsInEnvironment()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestCaseInEnvironment);
}

} // namespace tw::test
