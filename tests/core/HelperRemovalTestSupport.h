#pragma once
// A test that removes through the real root helper on its temporary root and
// home, as the application does: the helper started and installed, a client
// connected to it, a backup store of the test's own and the application's
// removal requests over both, installed as the current ones; the helper check
// passes at once. Tests add their tool's own settings in SetUp.

#include "TestPaths.h"
#include "tests/core/HelperClientTestSupport.h"
#include "tests/helper/HelperFixture.h"

#include "Classes/Plugins/QuickCleanup/Operations/OPXStandardRemovalRequests.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"

#include <QCoreApplication>
#include <QUuid>

#include <memory>

namespace tw::test {

class HelperRemovalTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        // The application makes the shared current progress at start-up; until
        // then the first progress made would take its place.
        LUNProgress::currentProgress();
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.removal.")
                                                        + QUuid::createUuid().toString(QUuid::Id128));
        m_files.setApplicationBundlePath(bundleCarryingHelper());
        ASSERT_TRUE(connectClient(m_files).installed);
        m_storage = std::make_unique<QVFileBackupsStorage>(*m_defaults, &m_files);
        m_backups = std::make_unique<QVFileBackupsManager>(m_storage.get());
        m_requests = std::make_unique<OPXStandardRemovalRequests>(m_backups.get(), &m_files);
        OPXRemovalRequests::setCurrent(m_requests.get());
        OPXHelperCheck::setCheck([](OPXHelperCheck::Done done) { done(std::nullopt); });
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        OPXHelperCheck::setCheck({});
        OPXRemovalRequests::setCurrent(nullptr);
        m_requests.reset();
        m_backups.reset();
        m_storage.reset();
        m_defaults.reset();
        HelperProcessTest::TearDown();
    }

    std::unique_ptr<tw::UserDefaults> m_defaults;
    OPXFileManager m_files;
    std::unique_ptr<QVFileBackupsStorage> m_storage;
    std::unique_ptr<QVFileBackupsManager> m_backups;
    std::unique_ptr<OPXStandardRemovalRequests> m_requests;
};

} // namespace tw::test
