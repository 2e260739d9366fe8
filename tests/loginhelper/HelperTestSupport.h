#pragma once
// A temporary home with the helper's own settings domain, emptied of the
// monitors' keys, and the helper's string table, for each test of the
// status-menu helper.

#include "TestPaths.h"
#include "LoginHelper/OPXHelperConstants.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/TempEnvironment.h"

namespace tw::test {

class HelperTest : public TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // The helper's texts come from its string table, read from the sources.
        Bundle::setMainBundlePath(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/LoginHelper"));
        UserDefaults::setStandardDomain(QStringLiteral("com.zavrin.Tidewell.LoginHelper"));
        for (const QString &key : {kOPXDiskMonitorKey, kOPXTrashMonitorKey, kOPXDownloadsMonitorKey,
                                   kOPXProcessorMonitorKey, kOPXMemoryMonitorKey})
            UserDefaults::standard().removeObject(key);
    }
    void TearDown() override
    {
        Bundle::setMainBundlePath(QString());
        TempEnvironmentTest::TearDown();
    }
};

} // namespace tw::test
