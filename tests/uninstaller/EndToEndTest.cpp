// The uninstaller against the real root helper on a temporary root and home:
// the tool scans, one application is checked whole and removed into a
// restore point; the tree loses it, and restoring the point puts every file
// back as it was.

#include "TestPaths.h"
#include "tests/core/HelperClientTestSupport.h"
#include "tests/core/QuickCleanupTestSupport.h"
#include "tests/helper/HelperFixture.h"

#include "Classes/Plugins/Uninstaller/QVUninstallerRemoval.h"
#include "Classes/Plugins/Uninstaller/ui/QVZuriZodarezerazPlugin.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/OPXConstants.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"

#include <QFileInfo>
#include <QUuid>

using namespace tw::test;

namespace {

QByteArray infoPlist(const QString &identifier)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>%1</string>"
                          "</dict></plist>\n")
        .arg(identifier)
        .toUtf8();
}

// The standard requests of a removal, over the test's own backup store and
// file manager (the shared ones belong to the application).
class HelperClient final : public QVUninstallerRemoval::Client {
public:
    HelperClient(QVFileBackupsManager *backups, OPXFileManager *files) : m_backups(backups), m_files(files) {}

    QVFilesBackupUnitPtr createBackupUnit() override
    {
        return m_backups->createBackupForPlugin(
            {kOPXUninstallerPluginIdentifier, QStringLiteral("Uninstaller"), QStringLiteral("Uninstaller_24x24")});
    }
    void moveIntoBackup(const QVFilesBackupUnitPtr &unit, const QList<QUrl> &urls,
                        QVUninstallerRemoval::Completion completion) override
    {
        unit->makeBackupForURLs(urls, 1, [completion](const QUrl &url, const tw::OptionalError &error,
                                                      const QVariantMap &) { completion(url, error); });
    }
    void removeItems(const QList<QUrl> &urls, QVUninstallerRemoval::Completion completion) override
    {
        m_files->removeItems(urls, [completion](const QUrl &url, const tw::OptionalError &error, const QVariantMap &) {
            completion(url, error);
        });
    }
    void completeBackupUnit(const QVFilesBackupUnitPtr &unit) override
    {
        if (unit)
            unit->setCompletedUnit(true);
    }
    void saveBackupIndex() override { m_backups->saveBackupInfosIntoDisk(); }

private:
    QVFileBackupsManager *m_backups;
    OPXFileManager *m_files;
};

class UninstallerEndToEnd : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        LUNProgress::currentProgress();
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.uninstaller.e2e.") +
                                                        QUuid::createUuid().toString(QUuid::Id128));
        m_preferences = std::make_unique<QVPellamyPreferencesController>(*m_defaults);
        m_preferences->setNeedToCreateBackupsForZuriZodarezerazPlugin(true);
        QVZuriZodarezerazPlugin::setPreferencesController(m_preferences.get());
        QVZuriZodarezerazPlugin::setSelectionQuery([] { return true; });
        OPXHelperCheck::setCheck([](OPXHelperCheck::Done done) { done(std::nullopt); });
        OPXAlertPresenter::clearAnswers();

        m_files.setApplicationBundlePath(bundleCarryingHelper());
        ASSERT_TRUE(connectClient(m_files).installed);
        m_storage = std::make_unique<QVFileBackupsStorage>(*m_defaults, &m_files);
        m_backups = std::make_unique<QVFileBackupsManager>(m_storage.get());
        m_client = std::make_unique<HelperClient>(m_backups.get(), &m_files);
        QVUninstallerRemoval::setClient(m_client.get());
    }

    void TearDown() override
    {
        QCoreApplication::processEvents();
        QVUninstallerRemoval::setClient(nullptr);
        OPXAlertPresenter::clearAnswers();
        OPXHelperCheck::setCheck({});
        QVZuriZodarezerazPlugin::setSelectionQuery({});
        QVZuriZodarezerazPlugin::setPreferencesController(nullptr);
        m_client.reset();
        m_backups.reset();
        m_storage.reset();
        m_preferences.reset();
        m_defaults.reset();
        HelperProcessTest::TearDown();
    }

    std::unique_ptr<tw::UserDefaults> m_defaults;
    std::unique_ptr<QVPellamyPreferencesController> m_preferences;
    OPXFileManager m_files;
    std::unique_ptr<QVFileBackupsStorage> m_storage;
    std::unique_ptr<QVFileBackupsManager> m_backups;
    std::unique_ptr<HelperClient> m_client;
};

} // namespace

TEST_F(UninstallerEndToEnd, RemovedApplicationComesBackFromItsRestorePoint)
{
    TreeBuilder root(env().root());
    TreeBuilder home(env().home());
    const QByteArray info = infoPlist(QStringLiteral("com.example.foo"));
    const QMap<QString, QByteArray> files{
        {root.file(QStringLiteral("Applications/Foo.app/Contents/Info.plist"), info), info},
        {root.file(QStringLiteral("Applications/Foo.app/Contents/MacOS/Foo"), "binary"), "binary"},
        {home.file(QStringLiteral("Library/Preferences/com.example.foo.plist"), "prefs"), "prefs"},
        {home.file(QStringLiteral("Library/Caches/com.example.foo/cache db"), "cached"), "cached"},
    };
    const QString other = root.file(QStringLiteral("Applications/Bar.app/Contents/Info.plist"),
                                    infoPlist(QStringLiteral("com.example.bar")));

    QVZuriZodarezerazPlugin tool;
    tool.rescanItems();
    ASSERT_TRUE(waitFor([&] { return !tool.isScanning(); }, 30000));
    const QVFileSystemNode::Ptr applications = tool.applicationsRootNode();
    QVFileSystemNode::Ptr foo;
    for (const auto &application : applications->childObjects()) {
        if (application->path().endsWith(QStringLiteral("/Foo.app")))
            foo = application;
    }
    ASSERT_TRUE(foo);
    ASSERT_EQ(applications->countChildren(), 2);
    foo->setCheckState(1);
    for (const auto &related : foo->childObjects())
        related->setCheckState(1);

    QSignalSpy finished(&tool, &QVZuriZodarezerazPlugin::removalFinished);
    OPXAlertPresenter::pushNextAnswer(1000);
    tool.removeItems();
    ASSERT_TRUE(finished.wait(30000));
    for (const QString &path : files.keys())
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(other));
    ASSERT_EQ(applications->countChildren(), 1); // the tree lost Foo only
    EXPECT_TRUE(applications->childObjects().at(0)->path().endsWith(QStringLiteral("/Bar.app")));

    // One complete restore point of the uninstaller; restoring it brings every file back.
    const QList<QVFilesBackupUnitPtr> units = m_storage->backupsList();
    ASSERT_EQ(units.size(), 1);
    EXPECT_EQ(units.at(0)->pluginOwnerIdentifier(), kOPXUninstallerPluginIdentifier);
    EXPECT_EQ(units.at(0)->isCompletedUnit(), std::optional<bool>(true));
    std::optional<QList<tw::Error>> errors;
    m_backups->restoreBackUpUnit(units.at(0), [&](const QList<tw::Error> &result) { errors = result; });
    ASSERT_TRUE(waitFor([&] { return errors.has_value(); }, 30000));
    EXPECT_TRUE(errors->isEmpty());
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_EQ(readAll(it.key()), it.value()) << it.key().toStdString();
}
