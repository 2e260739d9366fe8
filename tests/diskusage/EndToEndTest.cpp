// Disk Usage against the real root helper on a temporary root and home: a
// checked folder goes with what the scan listed in it and nothing else. A
// folder of the user's moved into it at the last moment, after the removal
// was decided, as the request goes, stays as it is, named in the closing line.
#include "tests/core/HelperRemovalTestSupport.h"

#include "Classes/Plugins/DiskUsage/ui/QVDiskUsagePlugin.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "tests/core/QuickCleanupTestSupport.h"

#include <QSignalSpy>

using namespace tw::test;

namespace {

class DiskUsageEndToEnd : public HelperRemovalTest {
protected:
    void SetUp() override
    {
        HelperRemovalTest::SetUp();
        m_preferences = std::make_unique<QVPellamyPreferencesController>(*m_defaults);
        QVDiskUsagePlugin::setPreferencesController(m_preferences.get());
        QVDiskUsagePlugin::setSelectionQuery([] { return true; });
        QVDiskUsagePlugin::setBackupUnitFactory(
            [this](const QVBackupOwner &owner) { return m_backups->createBackupForPlugin(owner); });
        OPXAlertPresenter::clearAnswers();
    }
    void TearDown() override
    {
        OPXAlertPresenter::clearAnswers();
        QVDiskUsagePlugin::setBackupUnitFactory({});
        QVDiskUsagePlugin::setSelectionQuery({});
        QVDiskUsagePlugin::setPreferencesController(nullptr);
        m_preferences.reset();
        HelperRemovalTest::TearDown();
    }

    std::unique_ptr<QVPellamyPreferencesController> m_preferences;
};

} // namespace

TEST_F(DiskUsageEndToEnd, AFolderMovedInAsTheRemovalGoesStays)
{
    int number = 0;
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "restore point" : "removed for good");
        TreeBuilder tree(env().base() + QStringLiteral("/scanned%1").arg(++number));
        const QString listed = tree.fileOfSize(QStringLiteral("Projects/site/index.html"), 1'000);
        const QString deeper = tree.fileOfSize(QStringLiteral("Projects/site/pages/about.html"), 500);
        tree.fileOfSize(QStringLiteral("Other/kept.txt"), 100);
        MovedInFolder moved(env().base() + QStringLiteral("/aside%1/work").arg(number));
        m_preferences->setNeedToCreateBackupsForDiskUsagePlugin(backup);

        QVDiskUsagePlugin tool;
        tool.loadViewIfNeeded();
        tool.scanDirectory(tree.base());
        ASSERT_TRUE(waitFor([&] { return tool.isScanning(); }));
        ASSERT_TRUE(waitFor([&] { return !tool.isScanning(); }, 30000));
        QVDiskUsageFileNode::Ptr projects;
        for (const auto &node : tool.rootNode()->childObjects()) {
            if (node->name() == QStringLiteral("Projects"))
                projects = node;
        }
        ASSERT_TRUE(projects);
        projects->updateCheckState(true);

        // The folder moves in once the removal is decided, as its request goes.
        RequestsWithStep held([&] { moved.moveInto(tree.path(QStringLiteral("Projects/site"))); });
        OPXRemovalRequests::setCurrent(&held);
        QSignalSpy finished(&tool, &QVDiskUsagePlugin::removalFinished);
        OPXAlertPresenter::pushNextAnswer(1000);
        tool.removeButtonPressed();
        ASSERT_TRUE(finished.wait(30000));
        OPXRemovalRequests::setCurrent(m_requests.get());

        EXPECT_TRUE(moved.isIntact());
        // Into a restore point the folder goes whole or not at all.
        EXPECT_EQ(QFileInfo::exists(listed), backup);
        EXPECT_EQ(QFileInfo::exists(deeper), backup);
        EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("Other/kept.txt"))));
        const QString closing = tool.removalSummary();
        EXPECT_TRUE(closing.contains(moved.keptText())) << qPrintable(closing);
    }
}
