// The English string table answers every identifier-like key the shell puts
// on screen: without an entry the raw key would show.
#include "TestPaths.h"
#include "Platform/Foundation/StringTable.h"
#include "core/OPXConstants.h"
#include "core/ui/Plugins/QVPluginManager.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"

#include <gtest/gtest.h>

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
