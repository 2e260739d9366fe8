#pragma once
// Called first by every test executable's main(): the process and every
// program it starts run with the test run's marker
// (TIDEWELL_TEST_RUN=<build folder>), a temporary folder and a home folder of
// the run's own, so that no test reaches the real home or the shared /tmp,
// and the run's final check (support/run_check.cpp) finds whatever a test
// left running or lying about.

#include "TestPaths.h"
#include <QByteArray>
#include <QDir>
#include <QFile>

namespace tw::test {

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

} // namespace tw::test
