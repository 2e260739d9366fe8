// The English string table answers every identifier-like key the shell puts
// on screen: without an entry the raw key would show.
#include "TestPaths.h"
#include "Common/LUNUtil.h"
#include "Platform/Foundation/StringTable.h"
#include "core/OPXConstants.h"
#include "core/ui/Plugins/QVPluginManager.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(ShellStringTable, IdentifierKeysOnScreenHaveEnglishText)
{
    tw::Error error;
    const tw::StringTable table =
        tw::StringTable::fromFile(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Bundle/en.lproj/Localizable.strings"), &error);
    ASSERT_FALSE(table.isEmpty()) << error.localizedDescription.toStdString();

    QStringList keys = QVPluginManager::pluginTypes();
    for (const QString &identifier : QVPellamyPreferencesWindow::toolbarItemIdentifiers())
        keys << QVPellamyPreferencesWindow::labelKeyForIdentifier(identifier);
    // Quick Cleanup's cleaners: four are named by their identifier, the
    // others by "<identifier>-name".
    keys << kOPXBrokenPreferencesCleanerIdentifier << kOPXLeftoverItemsCleanerIdentifier
         << kOPXLeftoverLoginItemsCleanerIdentifier << kOPXiOSPhotoCacheCleanerIdentifier;
    for (const QString &identifier : {kOPXBinariesCleanerIdentifier, kOPXLanguagesCleanerIdentifier,
                                      kOPXCachesCleanerIdentifier, kOPXLogsCleanerIdentifier,
                                      kOPXJunkFilesCleanerIdentifier})
        keys << identifier + QStringLiteral("-name");
    keys << QStringLiteral("PreferencesGeneralBackupLabelA") << QStringLiteral("PreferencesGeneralBackupLabelB");

    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(table.contains(key));
        EXPECT_NE(table.value(key), key);
        EXPECT_FALSE(table.value(key).isEmpty());
    }
}

// Texts shown on this system name no program it does not have, and call the
// machine "your computer": every key whose own words would (the key is shown
// when the table has no entry) has an English text that does not.
TEST(ShellStringTable, TextsNameNoProgramOfAnotherDesktop)
{
    tw::Error error;
    const tw::StringTable table =
        tw::StringTable::fromFile(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Bundle/en.lproj/Localizable.strings"), &error);
    ASSERT_FALSE(table.isEmpty()) << error.localizedDescription.toStdString();
    // Tool names that merely end in "Finder" are this system's own.
    const QRegularExpression foreign(QStringLiteral("\\b(Mac|Dock|Spotlight)\\b|(?<!Files |Duplicates )\\bFinder\\b"));
    const QStringList keysOnScreen = {
        QStringLiteral("Reveal in Finder"), QStringLiteral("Bounce the Dock icon:"), QStringLiteral("Scan your Mac for Junk"),
        QStringLiteral("Safely clean Junk on your Mac"), QStringLiteral("Spotlight plugins"),
        QStringLiteral("This filter will find all applications on your Mac."),
        QStringLiteral("What to do if your Mac is stolen"),
        QStringLiteral("Go to <link>Your %@ AntiTheft Center<link> and login to see all Macs that are within your "
                       "account. You can then report one of them stolen by following the instructions provided.")};
    for (const QString &key : keysOnScreen) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(table.contains(key));
    }
    for (auto entry = table.entries().cbegin(); entry != table.entries().cend(); ++entry) {
        SCOPED_TRACE(entry.key().toStdString());
        EXPECT_FALSE(foreign.match(entry.value()).hasMatch()) << entry.value().toStdString();
    }
}

// Every count the application puts into words has its English forms:
// "1 task", "2 tasks".
TEST(ShellStringTable, CountsTakeTheirPluralForm)
{
    tw::Error error;
    const tw::StringTable table =
        tw::StringTable::fromFile(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Bundle/en.lproj/Localizable.strings"), &error);
    ASSERT_FALSE(table.isEmpty()) << error.localizedDescription.toStdString();
    const struct {
        const char *templateKey;
        quint64 count;
        const char *expected;
    } rows[] = {
        {"%@ Tasks", 0, "%@ tasks"},
        {"%@ Tasks", 1, "%@ task"},
        {"%@ Tasks", 2, "%@ tasks"},
        {"%@ Tasks", 21, "%@ tasks"},
        {"SelectionDescription", 1, "%lu item selected for removal, %@"},
        {"SelectionDescription", 3, "%lu items selected for removal, %@"},
        {"Shredder.Progress.MoreInfo", 1, "%lu of %lu item shredded, %@"},
        {"It has been %d days since your last Quick Cleanup scan", 1, "It has been %d day since your last Quick Cleanup scan"},
        {"It has been %d days since your last Quick Cleanup scan", 9, "It has been %d days since your last Quick Cleanup scan"},
    };
    for (const auto &row : rows) {
        const QString key = QString::fromUtf8(row.templateKey) + LUNUtil::pluralFormForValue(row.count, QStringLiteral("en"));
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(table.value(key), QString::fromUtf8(row.expected));
    }
}
