#pragma once
// Called first by every test executable's main(): the process and every
// program it starts run with the test run's marker
// (TIDEWELL_TEST_RUN=<build folder>), a temporary folder and a home folder of
// the run's own, so that no test reaches the real home or the shared /tmp,
// and the run's final check (support/run_check.cpp) finds whatever a test
// left running or lying about. Each test's name is put into the environment
// (TIDEWELL_TEST_CASE=<Suite.Case>) as it starts, so that the final check
// names the test that started a process left running.

#include "TestPaths.h"
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace tw::test {

// The environment entry that names the running test.
inline constexpr const char *kTestCaseVariable = "TIDEWELL_TEST_CASE";

class TestCaseInEnvironment : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &test) override
    {
        qputenv(kTestCaseVariable, QByteArray(test.test_suite_name()) + '.' + test.name());
    }
};

inline void enterTestRun()
{
#if defined(TIDEWELL_BUILD_DIR) && defined(TIDEWELL_TEST_TMP) && defined(TIDEWELL_TEST_HOME)
    QDir().mkpath(QStringLiteral(TIDEWELL_TEST_TMP));
    QDir().mkpath(QStringLiteral(TIDEWELL_TEST_HOME));
    qputenv("TIDEWELL_TEST_RUN", QByteArrayLiteral(TIDEWELL_BUILD_DIR));
    qputenv("TMPDIR", QByteArrayLiteral(TIDEWELL_TEST_TMP));
    qputenv("HOME", QByteArrayLiteral(TIDEWELL_TEST_HOME));
    // The toolkit's runtime folder, outside the checked ones.
    const QString runtime = QStringLiteral(TIDEWELL_BUILD_DIR "/test-run/runtime");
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
