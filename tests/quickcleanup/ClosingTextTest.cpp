// Quick Cleanup's closing text tells apart what a restore point holds (the
// items of cleaners that back up) from what was removed for good, and says
// when the Trash was emptied: its contents are in no restore point. Each of
// its sentences ends with its full stop.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupResultsViewController.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Desktop/UserNotifications.h"
#include "core/OPXConstants.h"
#include "tests/core/QuickCleanupTestSupport.h"
#include "tests/quickcleanup/QuickCleanupScreensRun.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"

#include <gtest/gtest.h>

namespace {

using Results = OPXQuickCleanupResultsViewController;

const QString kCaches = QStringLiteral("55xx00xx55");

TEST(QuickCleanupClosingText, SaysWhatARestorePointHoldsAndWhatIsGoneForGood)
{
    const QString removed = QStringLiteral("3 items removed. Amount of hard disk space recovered: ")
        + LUNByteCountFormatter::stringFromByteCount(0, 0) + QLatin1Char('.');
    const QString restorable = QStringLiteral(" Items in a restore point, which File Backups can put back: %1.");
    const QString forGood = QStringLiteral(" Items removed for good, in no restore point: %1.");
    const QString trash = QStringLiteral(" Items removed for good, in no restore point (the Trash's contents among them): %1.");
    const struct {
        const char *name;
        quint64 restorable;
        bool trashEmptied;
        QString text;
    } rows[] = {
        {"all in a restore point", 3, false, removed + restorable.arg(3)},
        {"none, no Trash", 0, false, removed + forGood.arg(3)},
        {"none, the Trash among them", 0, true, removed + trash.arg(3)},
        {"some", 1, true, removed + restorable.arg(1) + trash.arg(2)},
        {"more than were removed", 7, false, removed + restorable.arg(3)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Results::resultTextFor(3, 0, row.restorable, row.trashEmptied), row.text);
    }
}

class QuickCleanupClosingTextFlow : public tw::test::QuickCleanupTest {
protected:
    void SetUp() override
    {
        QuickCleanupTest::SetUp();
        tw::UserNotificationCenter::setDefaultCenter(&notifications);
    }
    void TearDown() override
    {
        tw::UserNotificationCenter::setDefaultCenter(nullptr);
        QuickCleanupTest::TearDown();
    }
    tw::FakeUserNotificationCenter notifications;
};

// A clean-up of caches (backed up) and of the Trash (removed for good): the
// text counts each by what the removal did with it.
TEST_F(QuickCleanupClosingTextFlow, CachesInARestorePointAndTheTrashGoneForGood)
{
    tw::test::FakeRemovalRequests requests;
    home().fileOfSize(QStringLiteral("Library/Caches/com.example.A/data"), 3000);
    home().fileOfSize(QStringLiteral(".local/share/Trash/files/old.txt"), 700);
    home().file(QStringLiteral(".local/share/Trash/info/old.txt.trashinfo"),
                "[Trash Info]\nPath=/tmp/old.txt\nDeletionDate=2024-01-01T00:00:00\n");
    defaults().setObject(OPXQuickCleanupManager::kEnabledCleanersKey,
                         QVariantMap{{kCaches, 1}, {kOPXJunkFilesCleanerIdentifier, 1}});
    tw::test::QuickCleanupScreensRun run;
    ASSERT_TRUE(run.scan());
    const std::optional<QString> text = run.clean();
    ASSERT_TRUE(text) << "no closing text";

    int backedUp = 0;
    int trashed = 0;
    for (const auto &request : requests.requests) {
        if (request.kind == QStringLiteral("backup"))
            ++backedUp;
        else if (request.url.toLocalFile().contains(QStringLiteral("/Trash/files/")))
            ++trashed;
    }
    ASSERT_GE(backedUp, 1);
    ASSERT_EQ(trashed, 1);
    EXPECT_TRUE(text->contains(QStringLiteral("Items in a restore point, which File Backups can put back: %1.").arg(backedUp)))
        << text->toStdString();
    EXPECT_TRUE(text->contains(QStringLiteral("(the Trash's contents among them): %1.").arg(requests.requests.size() - backedUp)))
        << text->toStdString();
}

// A leftover whose preference file went into a restore point while its
// other folder could not be removed: what was set aside is counted, in the
// words set-aside items have, and the text never says nothing was removed.
TEST_F(QuickCleanupClosingTextFlow, ALeftoverSetAsideInPartIsCountedForWhatWent)
{
    tw::test::FakeRemovalRequests requests;
    const QString preference = home().fileOfSize(QStringLiteral("Library/Preferences/com.example.Broken.plist"), 227);
    const QString support = home().path(QStringLiteral("Library/Application Support/com.example.Broken"));
    home().fileOfSize(QStringLiteral("Library/Application Support/com.example.Broken/state.db"), 500);
    requests.failingPaths.insert(support);
    defaults().setObject(OPXQuickCleanupManager::kEnabledCleanersKey, QVariantMap{{kOPXLeftoverItemsCleanerIdentifier, 1}});
    tw::test::QuickCleanupScreensRun run;
    ASSERT_TRUE(run.scan());
    OPXQuickCleanupPlugin *leftovers = run.tool->QCManager()->pluginWithIdentifier(kOPXLeftoverItemsCleanerIdentifier);
    leftovers->setDoesBackup(true);
    bool found = false;
    for (const OPXQuickCleanupItem::Ptr &item : leftovers->items()) {
        if (item->name() == QStringLiteral("com.example.Broken")) {
            run.check(item);
            found = true;
        }
    }
    ASSERT_TRUE(found) << "the leftover is not listed";
    const std::optional<QString> text = run.clean();
    ASSERT_TRUE(text) << "no closing text";
    ASSERT_EQ(requests.requests.size(), 2);

    EXPECT_TRUE(text->startsWith(QStringLiteral("1 item removed. Amount of hard disk space recovered: %1.")
                                     .arg(LUNByteCountFormatter::stringFromByteCount(227, 0))))
        << qPrintable(*text);
    EXPECT_TRUE(text->contains(QStringLiteral("Items in a restore point, which File Backups can put back: 1.")))
        << qPrintable(*text);
    EXPECT_NE(run.results()->titleView()->subtitle(), QStringLiteral("Clean-up has completed: nothing was removed"));
    EXPECT_TRUE(run.results()->titleView()->subtitle().contains(leftovers->name()));
    Q_UNUSED(preference);
}

} // namespace
