// The shredder's rows, their controller, the settings and the level pop-up.

#include "Classes/Plugins/Shredder/OPXShredderArrayAdditions.h"
#include "Classes/Plugins/Shredder/OPXShredderArrayController.h"
#include "Classes/Plugins/Shredder/OPXShredderPluginPreferences.h"
#include "Classes/Plugins/Shredder/ui/OPXSecureLevelPopUpButton.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/TempEnvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

// Covers the shredder's rows from the inside out: first one item given fixed reasons, states and
// progress, then a controller holding six items, then the stored settings and the pop-up that
// starts from them. The controller test ends by waiting, because sizes arrive after the rows do.
// The settings fixture gives each test its own defaults domain, installs it before the test body
// runs and detaches it before the store is destroyed, so no setting leaks from one test into the
// next.
TEST(ShredderTableItemTest, TextsAndCheckingPerReason)
{
    struct Row { quint64 reason; const char *text; bool allowsCheck; bool valid; };
    // Checking and validity are separate answers: reason 1 may be ticked yet is not valid, while 2
    // and 3 can be neither. The unknown reason 9 has no text but is still refused, so an
    // unexpected number does not make a row checkable.
    const Row rows[] = {
        {0, "", true, true},
        {1, "Unsafe", true, false},
        {2, "Read only volume", false, false},
        {3, "Solid State Drive", false, false},
        {9, "", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        // The item is built checked for each reason, even those that forbid checking. The factory
        // does not enforce the rule, so code that ticks rows has to ask allowsCheck() itself.
        const auto item = OPXShredderTableItem::itemWithPath(QStringLiteral("/data/a.txt"), true, 0, row.reason);
        EXPECT_EQ(item->reasonValue(), QString::fromLatin1(row.text));
        EXPECT_EQ(item->allowsCheck(), row.allowsCheck);
        EXPECT_EQ(item->isValid(), row.valid);
        EXPECT_TRUE(item->isChecked());  // stored as given
        EXPECT_EQ(item->progressValue(), QStringLiteral("--"));
    }
    struct StateRow { quint64 state; const char *text; };
    for (const StateRow &row : {StateRow{1, "Completed"}, StateRow{2, "Failed"}, StateRow{3, "Canceled"}, StateRow{7, ""}})
        EXPECT_EQ(OPXShredderTableItem::stateString(row.state), QString::fromLatin1(row.text));

    struct EngineRow { quint64 engineState; quint64 reason; };
    // The two numberings differ: engine state 1 becomes reason 2 and engine state 2 becomes reason
    // 1. Passing an engine state straight on as a reason would swap "Read only volume" and
    // "Unsafe".
    for (const EngineRow &row : {EngineRow{0, 0}, EngineRow{1, 2}, EngineRow{2, 1}, EngineRow{3, 3}})
        EXPECT_EQ(OPXShredderTableItem::reasonForEngineState(row.engineState), row.reason);
}

TEST(ShredderTableItemTest, ProgressTextUntilAStateReplacesIt)
{
    OPXShredderTableItem item(QStringLiteral("/data/a.txt"), false);
    struct Row { double progress; const char *text; };
    // The number is padded to two characters, so 0.05 gives a leading space and 1.0 widens the
    // text to three digits. A half is not rounded up here: 0.425 reads 42%, not 43%.
    for (const Row &row : {Row{0.004, " 0%"}, Row{0.05, " 5%"}, Row{0.425, "42%"}, Row{1.0, "100%"}}) {
        item.setProgress(row.progress);
        EXPECT_EQ(item.progressValue(), QString::fromLatin1(row.text));
    }
    item.setProgress(0.004);
    // A state takes over the text but leaves the stored fraction alone, which is why progress()
    // still answers 0.004 below.
    item.setState(OPXShredderTableItem::StateFailed);
    EXPECT_EQ(item.progressValue(), QStringLiteral("Failed"));
    EXPECT_DOUBLE_EQ(item.progress(), 0.004);
}

TEST(ShredderArrayControllerTest, AddersCheckAllAndStateLists)
{
    OPXShredderArrayController controller;
    // Each path counts as 10 bytes, so the paths need not exist. Six rows give the 60 awaited at
    // the end, with the repeated /a counted twice.
    controller.setSizeFunction([](const QString &) { return quint64(10); });
    QSignalSpy changed(&controller, &OPXArrayController::contentChanged);
    controller.addItemsWithPaths(QStringList{});
    EXPECT_FALSE(controller.containsItems());

    controller.addItemsWithPaths({QStringLiteral("/a"), QStringLiteral("/b")});
    controller.addItemsWithPathsReason({QStringLiteral("/ro")}, OPXShredderTableItem::ReasonReadOnlyVolume);
    controller.addItemsWithPathsReason({QStringLiteral("/unsafe")}, OPXShredderTableItem::ReasonUnsafe);
    controller.addItemsWithPaths({QStringLiteral("/c")}, true);
    controller.addItemsWithPaths({QStringLiteral("/a")}, false);  // no duplicate check
    EXPECT_EQ(controller.totalItemsCount(), 6);
    EXPECT_EQ(controller.checkedItemsPaths(), QStringList{QStringLiteral("/c")});

    controller.checkAll();
    // /ro is skipped because its reason forbids checking, while /unsafe is taken. The repeated /a
    // appears twice, in the order the rows were added.
    EXPECT_EQ(controller.checkedItemsPaths(),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/unsafe"), QStringLiteral("/c"),
                           QStringLiteral("/a")}));
    EXPECT_FALSE(controller.itemWithPath(QStringLiteral("/ro"))->isChecked());
    EXPECT_GE(changed.count(), 1);

    const auto rows = controller.shredderItems();
    // Rows follow the order of adding: 0 is /a, 1 is /b and 4 is /c. Three of the six get a state,
    // which leaves three with StateNone.
    rows[0]->setState(OPXShredderTableItem::StateCompleted);
    rows[1]->setState(OPXShredderTableItem::StateFailed);
    rows[4]->setState(OPXShredderTableItem::StateCompleted);
    EXPECT_EQ(controller.successItemsCount(), 2);
    EXPECT_TRUE(controller.containsFailedItems());
    EXPECT_EQ(controller.failedItems().first()->path(), QStringLiteral("/b"));
    EXPECT_EQ(controller.itemsWithStateNot(OPXShredderTableItem::StateNone).size(), 3);
    EXPECT_EQ(controller.itemsWithState(OPXShredderTableItem::StateNone).size(), 3);

    EXPECT_TRUE(ShredderPlugin::containsItemWithPath(rows, QStringLiteral("/unsafe")));
    // Paths are compared as written, so a trailing slash makes a different path.
    EXPECT_FALSE(ShredderPlugin::containsItemWithPath(rows, QStringLiteral("/unsafe/")));

    // Sizes are measured in the background and reported on the main thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.totalSize() == 60; }, 10000));
}

class ShredderSettingsTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        m_domain = QStringLiteral("test.shredder.") + QUuid::createUuid().toString(QUuid::Id128);
        m_defaults = std::make_unique<tw::UserDefaults>(m_domain);
        OPXShredderPluginPreferences::setDefaults(m_defaults.get());
    }
    void TearDown() override
    {
        // The preferences were handed a plain pointer, so it is cleared before the object behind
        // it goes.
        OPXShredderPluginPreferences::setDefaults(nullptr);
        m_defaults.reset();
        TempEnvironmentTest::TearDown();
    }
    QString m_domain;
    std::unique_ptr<tw::UserDefaults> m_defaults;
};

TEST_F(ShredderSettingsTest, DefaultsAndWritesReachTheDiskAtOnce)
{
    auto &preferences = OPXShredderPluginPreferences::preferences();
    EXPECT_TRUE(preferences.shouldPrompt());
    EXPECT_EQ(preferences.secureLevel(), 0);
    {
        OPXSecureLevelPopUpButton popUp;
        ASSERT_EQ(popUp.count(), 3);
        EXPECT_EQ(popUp.itemText(0), QStringLiteral("Quick"));
        EXPECT_EQ(popUp.itemText(1), QStringLiteral("Recommended"));
        EXPECT_EQ(popUp.itemText(2), QStringLiteral("Comprehensive"));
        EXPECT_EQ(popUp.currentIndex(), 0);
        EXPECT_EQ(popUp.tone(), 4u);
    }

    preferences.setShouldPrompt(false);
    preferences.setSecureLevel(2);
    // The domain is read back by name, with no explicit save after the setters, so the setters
    // themselves must have written it.
    const QVariantMap onDisk = tw::UserDefaults::persistentDomain(m_domain);
    EXPECT_EQ(onDisk.value(QStringLiteral("ShredderPluginPromptKey")), QVariant(false));
    EXPECT_EQ(onDisk.value(QStringLiteral("ShredderPluginSecureLevelKey")).toLongLong(), 2);

    struct Row { qint64 stored; int shown; };
    // Levels outside 0 to 2 show the first entry: 7 and -1 both give index 0. A new pop-up is
    // built after each write so that its starting index comes from the setting.
    for (const Row &row : {Row{2, 2}, Row{1, 1}, Row{7, 0}, Row{-1, 0}}) {
        SCOPED_TRACE(row.stored);
        preferences.setSecureLevel(row.stored);
        OPXSecureLevelPopUpButton popUp;
        EXPECT_EQ(popUp.currentIndex(), row.shown);
        EXPECT_EQ(popUp.secureLevel(), row.shown);
    }
}

} // namespace
