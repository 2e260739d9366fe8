// The uninstaller against the real root helper on a temporary root and home:
// the tool scans, one application is checked whole and removed into a
// restore point; the tree loses it, and restoring the point puts every file
// back as it was. Each tab takes only what its scan listed: a file made in a
// listed bundle after the scan, or a folder moved into one, stays.

#include "TestPaths.h"
#include "tests/core/HelperRemovalTestSupport.h"
#include "tests/core/QuickCleanupTestSupport.h"

#include "Classes/Plugins/Uninstaller/QVUninstallerRemoval.h"
#include "Classes/Plugins/Uninstaller/ui/QVZuriZodarezerazPlugin.h"
#include "Common/LUNByteCountFormatter.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/OPXConstants.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

using namespace tw::test;

namespace {

// The smallest property list that gives a bundle an identifier. The scan can then tie files named
// after that identifier to the application.
QByteArray infoPlist(const QString &identifier)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>%1</string>"
                          "</dict></plist>\n")
        .arg(identifier)
        .toUtf8();
}

class UninstallerEndToEnd : public HelperProcessTest {
protected:
    // Builds the removal chain from the bottom up: settings, preferences, helper connection,
    // restore point storage, backups manager and the client the uninstaller works through. The
    // order matters because each object keeps using the ones made before it.
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        // The base class may skip the test, but a skip returns only from the function that made
        // it, so this one has to stop itself.
        if (IsSkipped())
            return;
        LUNProgress::currentProgress();
        // The random suffix gives each run its own settings, so no earlier run's preferences or
        // restore points are read.
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.uninstaller.e2e.") +
                                                        QUuid::createUuid().toString(QUuid::Id128));
        m_preferences = std::make_unique<QVPellamyPreferencesController>(*m_defaults);
        // Restore points are on unless a test turns them off.
        m_preferences->setNeedToCreateBackupsForZuriZodarezerazPlugin(true);
        // The plugin keeps this in static state, not per instance, so TearDown has to clear it
        // before the preferences are destroyed.
        QVZuriZodarezerazPlugin::setPreferencesController(m_preferences.get());
        QVZuriZodarezerazPlugin::setSelectionQuery([] { return true; });
        // The helper check answers at once without an error, so a removal goes straight on.
        OPXHelperCheck::setCheck([](OPXHelperCheck::Done done) { done(std::nullopt); });
        // Answers are queued globally; one left by an earlier test would be given to this test's
        // question.
        OPXAlertPresenter::clearAnswers();

        m_files.setApplicationBundlePath(bundleCarryingHelper());
        // The client below removes and stores files through this connection, so there is no point
        // in going on without it.
        ASSERT_TRUE(connectClient(m_files).installed);
        m_storage = std::make_unique<QVFileBackupsStorage>(*m_defaults, &m_files);
        m_backups = std::make_unique<QVFileBackupsManager>(m_storage.get());
        // Joins both halves of a removal: the backups manager for restore points and the file
        // manager for the work done by the helper.
        m_client = std::make_unique<QVUninstallerRemoval::StandardClient>(m_backups.get(), &m_files);
        QVUninstallerRemoval::setClient(m_client.get());
    }

    // Also runs when SetUp was skipped or failed midway; resetting an empty pointer does nothing.
    void TearDown() override
    {
        // Lets queued events reach their receivers while the objects below still exist.
        QCoreApplication::processEvents();
        // The static hooks are cleared first, so nothing can reach the objects through them once
        // they are released.
        QVUninstallerRemoval::setClient(nullptr);
        OPXAlertPresenter::clearAnswers();
        OPXHelperCheck::setCheck({});
        QVZuriZodarezerazPlugin::setSelectionQuery({});
        QVZuriZodarezerazPlugin::setPreferencesController(nullptr);
        // Released in the reverse order of creation, users before what they use.
        m_client.reset();
        m_backups.reset();
        m_storage.reset();
        m_preferences.reset();
        m_defaults.reset();
        HelperProcessTest::TearDown();
    }

    std::unique_ptr<tw::UserDefaults> m_defaults;
    std::unique_ptr<QVPellamyPreferencesController> m_preferences;
    // A plain member declared before its users, so it outlives the storage and the client that
    // hold its address.
    OPXFileManager m_files;
    std::unique_ptr<QVFileBackupsStorage> m_storage;
    std::unique_ptr<QVFileBackupsManager> m_backups;
    std::unique_ptr<QVUninstallerRemoval::StandardClient> m_client;
};

} // namespace

TEST_F(UninstallerEndToEnd, RemovedApplicationComesBackFromItsRestorePoint)
{
    TreeBuilder root(env().root());
    TreeBuilder home(env().home());
    const QByteArray info = infoPlist(QStringLiteral("com.example.foo"));
    // Maps each path to its bytes. file() creates the file and returns its path, so the same map
    // serves to prove that the files went and that they came back unchanged.
    const QMap<QString, QByteArray> files{
        {root.file(QStringLiteral("Applications/Foo.app/Contents/Info.plist"), info), info},
        {root.file(QStringLiteral("Applications/Foo.app/Contents/MacOS/Foo"), "binary"), "binary"},
        {home.file(QStringLiteral("Library/Preferences/com.example.foo.plist"), "prefs"), "prefs"},
        {home.file(QStringLiteral("Library/Caches/com.example.foo/cache db"), "cached"), "cached"},
    };
    // A second application that is never checked, to show that the removal keeps to its target.
    const QString other = root.file(QStringLiteral("Applications/Bar.app/Contents/Info.plist"),
                                    infoPlist(QStringLiteral("com.example.bar")));

    QVZuriZodarezerazPlugin tool;
    // The scan goes on after this call returns, hence the wait before the tree is read.
    tool.rescanItems();
    ASSERT_TRUE(waitFor([&] { return !tool.isScanning(); }, 30000));
    const QVFileSystemNode::Ptr applications = tool.applicationsRootNode();
    QVFileSystemNode::Ptr foo;
    // Matched by its ending, since the root is a temporary folder.
    for (const auto &application : applications->childObjects()) {
        if (application->path().endsWith(QStringLiteral("/Foo.app")))
            foo = application;
    }
    ASSERT_TRUE(foo);
    // Two applications before the removal give the count of 1 afterwards its meaning.
    ASSERT_EQ(applications->countChildren(), 2);
    // The application and its related files are checked one by one, so the preferences and the
    // cache are sure to be taken too.
    foo->setCheckState(1);
    for (const auto &related : foo->childObjects())
        related->setCheckState(1);

    // The spy has to be in place before the removal starts.
    QSignalSpy finished(&tool, &QVZuriZodarezerazPlugin::removalFinished);
    // The answer is queued beforehand, because removeItems asks a question that nobody is there to
    // answer.
    OPXAlertPresenter::pushNextAnswer(1000);
    tool.removeItems();
    // wait() counts only signals sent after it is called, so this relies on the removal finishing
    // from the event loop and not inside removeItems.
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
    // Compared as an optional, so an unknown state fails as well as false does.
    EXPECT_EQ(units.at(0)->isCompletedUnit(), std::optional<bool>(true));
    // Empty until the callback runs, which keeps "not finished" apart from an empty error list,
    // meaning success.
    std::optional<QList<tw::Error>> errors;
    m_backups->restoreBackUpUnit(units.at(0), [&](const QList<tw::Error> &result) { errors = result; });
    ASSERT_TRUE(waitFor([&] { return errors.has_value(); }, 30000));
    EXPECT_TRUE(errors->isEmpty());
    // Compares contents and not mere existence: a restored file with other bytes would fail.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_EQ(readAll(it.key()), it.value()) << it.key().toStdString();
}

// Each tab takes only what its scan listed, with a restore point and without:
// a file made in a listed folder after the scan, and a folder of the user's
// with old documents moved into one (an application's support folder, say),
// stay as they are and are named; only the listed entries go, and only what
// went is counted as recovered.
TEST_F(UninstallerEndToEnd, EachTabTakesOnlyWhatItsScanListed)
{
    TreeBuilder root(env().root());
    TreeBuilder home(env().home());
    // Each row names one listed entry and where the change lands in it. An empty into means the
    // top of the entry itself; the Applications bundle uses a Resources folder that its listed
    // file does not create.
    const struct {
        const char *tab;
        // A reference, so a row works on the root or home builder declared above.
        TreeBuilder &base;
        const char *application; // made under the root before the scan, when the entry is one of its files
                                 // (with its preferences, which stay unchecked: the application is not taken)
        const char *bundle;      // the listed entry, checked alone
        const char *listed;      // a file in it at the scan
        const char *into;        // the folder in it that the change lands in
    } rows[] = {
        {"Applications", root, nullptr, "Applications/Foo.app", "Contents/Info.plist", "Contents/Resources"},
        {"Applications", home, "Applications/Foo.app", "Library/Application Support/com.example.listed",
         "settings.json", ""},
        {"Widgets", root, nullptr, "Library/Widgets/Clock.wdgt", "Info.plist", ""},
        {"Preferences", root, nullptr, "Library/PreferencePanes/Pane.prefPane", "Contents/Info.plist", ""},
        {"Plugins", home, nullptr, "Library/Screen Savers/Waves.saver", "Contents/Info.plist", "Contents"},
    };
    enum class Change { MadeFile, MovedInFolder };
    // Runs on through all 20 combinations (2 backup settings × 5 rows × 2 changes), so each moved
    // folder has its own place outside the entry.
    int number = 0;
    for (const bool backup : {false, true}) {
        for (const auto &row : rows) {
            for (const Change change : {Change::MadeFile, Change::MovedInFolder}) {
                SCOPED_TRACE(QStringLiteral("%1 %2, %3%4")
                                 .arg(QLatin1String(row.tab), QLatin1String(row.bundle),
                                      change == Change::MadeFile ? QStringLiteral("a file made")
                                                                 : QStringLiteral("a folder moved in"),
                                      backup ? QStringLiteral(", restore point") : QString())
                                 .toStdString());
                const QString bundle = QString::fromUtf8(row.bundle);
                // A support folder is listed only as a file of an installed application, so this
                // row needs the bundle and its identifier in place before the scan.
                if (row.application) {
                    root.file(QString::fromUtf8(row.application) + QStringLiteral("/Contents/Info.plist"),
                              infoPlist(QStringLiteral("com.example.listed")));
                    home.file(QStringLiteral("Library/Preferences/com.example.listed.plist"), "preferences");
                }
                const QString listed = row.base.file(bundle + QLatin1Char('/') + QString::fromUtf8(row.listed),
                                                     infoPlist(QStringLiteral("com.example.listed")));
                // Taken now, because without a restore point the file is gone when the closing
                // text is checked.
                const quint64 listedBytes = quint64(QFileInfo(listed).size());
                // The folder exists before the scan, so it is listed and only what lands in it is
                // new. cleanPath drops the trailing slash that an empty into leaves, so the path
                // matches the one in the closing text.
                const QString into =
                    QDir::cleanPath(row.base.dir(bundle + QLatin1Char('/') + QString::fromUtf8(row.into)));
                MovedInFolder moved(env().base() + QStringLiteral("/aside%1/work").arg(++number));
                // Set for each run, overriding the value from SetUp.
                m_preferences->setNeedToCreateBackupsForZuriZodarezerazPlugin(backup);

                // A fresh tool for each run, so no node or check mark is carried over.
                QVZuriZodarezerazPlugin tool;
                tool.rescanItems();
                ASSERT_TRUE(waitFor([&] { return !tool.isScanning(); }, 30000));
                const QString tab = QString::fromUtf8(row.tab);
                QVFileSystemNode::Ptr node;
                // Walks the tree depth first. It is a std::function because a lambda cannot call
                // itself by its own name.
                const std::function<void(const QVFileSystemNode::Ptr &)> find = [&](const QVFileSystemNode::Ptr &at) {
                    if (at->path() == row.base.path(bundle))
                        node = at;
                    for (const auto &child : at->childObjects())
                        find(child);
                };
                // Searches the tab's own tree, so an entry listed under another tab would not
                // count.
                find(tool.rootNodeObjects().value(tab));
                ASSERT_TRUE(node);
                // Only the entry is checked. In the support folder row its application stays
                // unchecked.
                node->setCheckState(1);
                QString made;
                // The change comes after the scan and the check mark but before the removal: the
                // tool has seen the folder, but not what is now in it.
                if (change == Change::MadeFile)
                    made = TreeBuilder(into).file(QStringLiteral("late.txt"), "late");
                else
                    moved.moveInto(into);

                // The removal is started from the tab that lists the entry.
                tool.selectTab(tab);
                QSignalSpy finished(&tool, &QVZuriZodarezerazPlugin::removalFinished);
                OPXAlertPresenter::pushNextAnswer(1000);
                tool.removeItems();
                ASSERT_TRUE(finished.wait(30000));
                const QString closing = tool.removalSummary();
                if (change == Change::MadeFile) {
                    EXPECT_EQ(readAll(made), QByteArray("late"));
                    // Staying is not enough: the closing text must also name what was kept.
                    EXPECT_TRUE(closing.contains(keptUnlistedText(made, true)))
                        << closing.toStdString();
                } else {
                    EXPECT_TRUE(moved.isIntact());
                    EXPECT_TRUE(closing.contains(moved.keptText())) << closing.toStdString();
                }
                // Into a restore point the entry goes whole or not at all.
                EXPECT_EQ(QFileInfo::exists(listed), backup) << listed.toStdString();
                // The amount is the size of the listed file alone; the 4 bytes of late.txt, for
                // example, must not be counted.
                if (!backup) {
                    EXPECT_TRUE(closing.contains(QStringLiteral("recovered: %1.")
                                                     .arg(LUNByteCountFormatter::stringFromByteCount(qint64(listedBytes), 0))))
                        << closing.toStdString();
                }
                // The entry's folder is cleared so that the next combination scans just what it
                // makes itself.
                ASSERT_TRUE(QDir(row.base.path(bundle)).removeRecursively());
                if (row.application) {
                    ASSERT_TRUE(QDir(root.path(QString::fromUtf8(row.application))).removeRecursively());
                    // Removing a missing file fails, so this also proves that the unchecked
                    // preferences were left alone.
                    ASSERT_TRUE(QFile::remove(home.path(QStringLiteral("Library/Preferences/com.example.listed.plist"))));
                }
            }
        }
    }
}

// An application goes with its launchers: its menu entry and the entry
// Default Apps made for it, each as listed, and the lines of the user's MIME
// applications lists that name them; everything else of those lists, and
// another application's launcher, stay as they were.
TEST_F(UninstallerEndToEnd, AnApplicationGoesWithItsLaunchersAndTheLinesNamingThem)
{
    TreeBuilder root(env().root());
    TreeBuilder home(env().home());
    root.file(QStringLiteral("Applications/Foo.app/Contents/Info.plist"), infoPlist(QStringLiteral("com.example.foo")));
    root.file(QStringLiteral("Applications/Foo.app/Contents/MacOS/Foo"), "binary");
    const QString foo = root.path(QStringLiteral("Applications/Foo.app"));
    // Launchers go into the user's data folder, taken from the same variable that desktop programs
    // read.
    TreeBuilder applications(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications"));
    // The Exec line starts a program inside the bundle, which is what ties a launcher to the
    // application.
    const QByteArray program = foo.toUtf8() + "/Contents/MacOS/Foo";
    const QString menu = applications.file(QStringLiteral("com.example.foo.desktop"),
                                           "[Desktop Entry]\nType=Application\nName=Foo\nExec=" + program + " %U\n");
    // The entry made by Default Apps: hidden from menus, and marked with the bundle's path by keys
    // of its own.
    const QString own = applications.file(QStringLiteral("tidewell-com.example.foo.desktop"),
                                          "[Desktop Entry]\nType=Application\nName=Foo\nNoDisplay=true\nExec=" + program
                                              + " %F\nX-Tidewell-BundlePath=" + foo.toUtf8()
                                              + "\nX-Tidewell-DefaultApps=true\n");
    // Starts something outside the bundle, so it must survive, and so must its name in the list
    // below.
    const QString bar = applications.file(QStringLiteral("bar.desktop"),
                                          "[Desktop Entry]\nType=Application\nName=Bar\nExec=bar %U\n");
    // Covers each outcome: a line naming only Foo's launchers, one naming Foo and Bar, one naming
    // Bar alone, and a second section whose single line names Foo.
    const QString list = home.file(QStringLiteral(".config/mimeapps.list"),
                                   "# mine\n[Default Applications]\nimage/png=tidewell-com.example.foo.desktop;\n"
                                   "text/plain=com.example.foo.desktop;bar.desktop;\ntext/html=bar.desktop;\n"
                                   "\n[Added Associations]\nimage/gif=com.example.foo.desktop;\n");

    QVZuriZodarezerazPlugin tool;
    tool.rescanItems();
    ASSERT_TRUE(waitFor([&] { return !tool.isScanning(); }, 30000));
    QVFileSystemNode::Ptr application;
    for (const auto &child : tool.applicationsRootNode()->childObjects()) {
        if (child->path() == foo)
            application = child;
    }
    ASSERT_TRUE(application);
    // Only the application is checked here; its launchers have to go without check marks set by
    // the test.
    application->setCheckState(1);

    QSignalSpy finished(&tool, &QVZuriZodarezerazPlugin::removalFinished);
    OPXAlertPresenter::pushNextAnswer(1000);
    tool.removeItems();
    ASSERT_TRUE(finished.wait(30000));
    for (const QString &path : {foo, menu, own})
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(bar));
    // The image/png and image/gif lines had no other launcher and are gone. text/plain keeps
    // bar.desktop, text/html is untouched, and the comment, the blank line and the emptied
    // section's heading stay.
    EXPECT_EQ(readAll(list), QByteArray("# mine\n[Default Applications]\ntext/plain=bar.desktop;\n"
                                        "text/html=bar.desktop;\n\n[Added Associations]\n"));
}

// A user's launcher that overrides the system's entry of the same desktop id
// (vim.desktop of the user's, starting the bundle, over the system's): the
// application goes with its launcher, and the lines naming vim.desktop stay,
// since the system's entry still answers to that id. Its own autostart entry
// (starting a program inside the bundle) is listed and goes with it; another
// application's stays.
TEST_F(UninstallerEndToEnd, AnIdAnotherFolderStillProvidesKeepsItsLinesAndOwnAutostartEntriesGo)
{
    TreeBuilder root(env().root());
    TreeBuilder home(env().home());
    root.file(QStringLiteral("Applications/Vim.app/Contents/Info.plist"), infoPlist(QStringLiteral("org.example.vim")));
    root.file(QStringLiteral("Applications/Vim.app/Contents/MacOS/vim"), "binary");
    const QString vim = root.path(QStringLiteral("Applications/Vim.app"));
    const QByteArray program = vim.toUtf8() + "/Contents/MacOS/vim";
    // Same file name as the system's entry below but in the user's folder, which takes precedence
    // for that desktop id.
    const QString menu = TreeBuilder(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications"))
                             .file(QStringLiteral("vim.desktop"),
                                   "[Desktop Entry]\nType=Application\nName=Vim\nExec=" + program + " %F\n");
    // Starts a program outside the bundle, so it does not belong to the application and keeps the
    // id alive.
    const QString system = TreeBuilder(env().xdgDataDir() + QStringLiteral("/applications"))
                               .file(QStringLiteral("vim.desktop"),
                                     "[Desktop Entry]\nType=Application\nName=Vim\nExec=/usr/bin/vim %F\n");
    // The file name does not hold the application's identifier; the program in its Exec line is
    // what links it.
    const QString autostart = home.file(QStringLiteral(".config/autostart/vim-server.desktop"),
                                        "[Desktop Entry]\nType=Application\nName=Vim server\nExec=" + program
                                            + " --servername main\n");
    const QString otherAutostart = home.file(QStringLiteral(".config/autostart/other.desktop"),
                                             "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n");
    // Kept in a variable because the list must equal these same bytes after the removal.
    const QByteArray lines = "[Default Applications]\ntext/x-python=vim.desktop;\n";
    const QString list = home.file(QStringLiteral(".config/mimeapps.list"), lines);

    QVZuriZodarezerazPlugin tool;
    tool.rescanItems();
    ASSERT_TRUE(waitFor([&] { return !tool.isScanning(); }, 30000));
    QVFileSystemNode::Ptr application;
    for (const auto &child : tool.applicationsRootNode()->childObjects()) {
        if (child->path() == vim)
            application = child;
    }
    ASSERT_TRUE(application);
    QStringList listed;
    for (const auto &related : application->childObjects())
        listed.append(related->path());
    // Checked before the removal, so the user can see the autostart entry in the tree and it does
    // not vanish unannounced.
    EXPECT_TRUE(listed.contains(autostart)) << qPrintable(listed.join(QLatin1Char('\n')));
    EXPECT_FALSE(listed.contains(otherAutostart)) << qPrintable(listed.join(QLatin1Char('\n')));
    // The launcher and the autostart entry get no check marks here, yet both are expected to go.
    application->setCheckState(1);

    QSignalSpy finished(&tool, &QVZuriZodarezerazPlugin::removalFinished);
    OPXAlertPresenter::pushNextAnswer(1000);
    tool.removeItems();
    ASSERT_TRUE(finished.wait(30000));
    for (const QString &path : {vim, menu, autostart})
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(system));
    EXPECT_TRUE(QFileInfo::exists(otherAutostart));
    // vim.desktop still resolves to the system's entry, so taking the line out would lose a
    // working association.
    EXPECT_EQ(readAll(list), lines);
}

// What the uninstaller rewrites beside the files it shows and holds: the
// question and the closing text name each list it edits with the file types
// whose lines change (mimeapps.list, a link into ~/dotfiles, and the
// desktop's gnome-mimeapps.list); the restore point holds the lines, and
// restoring it puts both lists back byte for byte, the link still a link.
// Then with the desktop's list read-only (named as a list it cannot edit,
// its lines staying) and a line changed after the removal (named on restore,
// left as the user made it, the other lines put back).
TEST_F(UninstallerEndToEnd, TheListsItEditsAreNamedHeldAndPutBack)
{
    // Desktop-specific lists are named after the current desktop in lower case, so GNOME brings
    // gnome-mimeapps.list into play. It is held for the whole test.
    const tw::test::CurrentDesktop desktop("GNOME");
    QStringList questions;
    // Records the text of each question as it is put, since the alert itself is gone by the time
    // of the checks.
    OPXAlertPresenter::setObserver([&questions](OPXAlert *alert) { questions.append(alert->informativeText()); });
    // The observer refers to questions, a local. The guard removes it on every exit, including a
    // failed ASSERT, and being declared later it runs before the list is destroyed.
    const auto noObserver = qScopeGuard([] { OPXAlertPresenter::setObserver({}); });
    TreeBuilder root(env().root());
    TreeBuilder home(env().home());
    const QString foo = root.path(QStringLiteral("Applications/Foo.app"));
    const QString list = home.path(QStringLiteral(".config/mimeapps.list"));
    const QString dotfile = home.path(QStringLiteral("dotfiles/mimeapps.list"));
    const QString gnome = home.path(QStringLiteral(".config/gnome-mimeapps.list"));
    const QByteArray mine = "# my associations\n[Default Applications]\n"
                            "text/plain=com.example.foo.desktop;bar.desktop;\nimage/png=com.example.foo.desktop;\n"
                            "text/html=bar.desktop;\n\n[Added Associations]\nimage/gif=com.example.foo.desktop;\n";
    // The closing comment shows that the edit keeps text it does not understand as an association.
    const QByteArray desktops = "[Default Applications]\ntext/x-csrc=com.example.foo.desktop;\n# end\n";

    for (const bool changedSince : {false, true}) {
        SCOPED_TRACE(changedSince ? "a read-only list, a line changed since" : "both lists as they were");
        // Cleared for each pass, since exactly one question is expected in each.
        questions.clear();
        root.file(QStringLiteral("Applications/Foo.app/Contents/Info.plist"), infoPlist(QStringLiteral("com.example.foo")));
        root.file(QStringLiteral("Applications/Foo.app/Contents/MacOS/Foo"), "binary");
        TreeBuilder(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications"))
            .file(QStringLiteral("com.example.foo.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Foo\nExec=" + foo.toUtf8() + "/Contents/MacOS/Foo %U\n");
        TreeBuilder(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications"))
            .file(QStringLiteral("bar.desktop"), "[Desktop Entry]\nType=Application\nName=Bar\nExec=bar %U\n");
        home.file(QStringLiteral("dotfiles/mimeapps.list"), mine);
        // QFile::link fails when the name is taken, so the link of the previous pass has to go
        // first.
        QFile::remove(list);
        ASSERT_TRUE(QFile::link(dotfile, list));
        QFile::remove(gnome);
        home.file(QStringLiteral(".config/gnome-mimeapps.list"), desktops);
        // Made read-only after it is written, otherwise its own contents could not be set.
        if (changedSince)
            ASSERT_EQ(::chmod(QFile::encodeName(gnome).constData(), 0444), 0);

        QVZuriZodarezerazPlugin tool;
        tool.rescanItems();
        ASSERT_TRUE(waitFor([&] { return !tool.isScanning(); }, 30000));
        for (const auto &child : tool.applicationsRootNode()->childObjects()) {
            if (child->path() == foo)
                child->setCheckState(1);
        }
        QSignalSpy finished(&tool, &QVZuriZodarezerazPlugin::removalFinished);
        OPXAlertPresenter::pushNextAnswer(1000);
        tool.removeItems();
        ASSERT_TRUE(finished.wait(30000));
        ASSERT_EQ(questions.size(), 1);
        // The types follow the order of their lines across both sections. text/html is absent
        // because its line does not name Foo. The list is named by the link's path, not by the
        // file in dotfiles.
        const QString edited = list + QStringLiteral(" (text/plain, image/png, image/gif)");
        EXPECT_TRUE(questions[0].contains(edited)) << qPrintable(questions[0]);
        EXPECT_TRUE(tool.removalSummary().contains(QStringLiteral("Associations removed from ")))
            << qPrintable(tool.removalSummary());
        EXPECT_TRUE(tool.removalSummary().contains(edited)) << qPrintable(tool.removalSummary());
        if (changedSince) {
            EXPECT_TRUE(questions[0].contains(gnome + QStringLiteral(" cannot be edited, so its lines for text/x-csrc stay")))
                << qPrintable(questions[0]);
            EXPECT_TRUE(tool.removalSummary().contains(gnome + QStringLiteral(" could not be edited")))
                << qPrintable(tool.removalSummary());
            // Its line for text/x-csrc stays even though the launcher it names is gone.
            EXPECT_EQ(readAll(gnome), desktops);
        } else {
            EXPECT_TRUE(questions[0].contains(gnome + QStringLiteral(" (text/x-csrc)"))) << qPrintable(questions[0]);
            EXPECT_TRUE(tool.removalSummary().contains(gnome + QStringLiteral(" (text/x-csrc)")))
                << qPrintable(tool.removalSummary());
            // The one association is taken out; the heading and the comment remain.
            EXPECT_EQ(readAll(gnome), QByteArray("[Default Applications]\n# end\n"));
        }
        EXPECT_EQ(readAll(list), QByteArray("# my associations\n[Default Applications]\ntext/plain=bar.desktop;\n"
                                            "text/html=bar.desktop;\n\n[Added Associations]\n"));
        // The edit must write through the link. Replacing it with a plain file would cut it off
        // from dotfiles.
        EXPECT_TRUE(QFileInfo(list).isSymLink());

        const QList<QVFilesBackupUnitPtr> units = m_storage->backupsList();
        // One in the second pass too, so the first pass's point has to be gone after its full
        // restore.
        ASSERT_EQ(units.size(), 1);
        // The point holds changes only for lists that were edited: both in the first pass, one
        // when the desktop's list is read-only.
        EXPECT_EQ(units.at(0)->listChanges().size(), changedSince ? 1 : 2);
        // Stands for the user choosing another program between removal and restore. It is written
        // to the file behind the link.
        if (changedSince) {
            TreeBuilder(home.path(QStringLiteral("dotfiles")))
                .file(QStringLiteral("mimeapps.list"), "# my associations\n[Default Applications]\ntext/plain=other.desktop;\n"
                                                       "text/html=bar.desktop;\n\n[Added Associations]\n");
        }
        std::optional<QList<tw::Error>> errors;
        m_backups->restoreBackUpUnit(units.at(0), [&](const QList<tw::Error> &result) { errors = result; });
        ASSERT_TRUE(waitFor([&] { return errors.has_value(); }, 30000));
        // The bundle comes back in both passes: a line that cannot be put back does not stop the
        // files.
        EXPECT_TRUE(QFileInfo(foo).isDir());
        EXPECT_TRUE(QFileInfo(list).isSymLink());
        if (!changedSince) {
            EXPECT_TRUE(errors->isEmpty()) << qPrintable(errors->value(0).localizedDescription);
            EXPECT_EQ(readAll(list), mine);
            EXPECT_EQ(readAll(gnome), desktops);
            // What follows concerns only the pass with the changed line.
            continue;
        }
        // One error for the one changed line. The image/png and image/gif lines give none, and
        // neither does the desktop's list, which was never edited.
        ASSERT_EQ(errors->size(), 1);
        // The message quotes the line as it stood before the removal, so the user can put it back
        // by hand.
        EXPECT_EQ(errors->at(0).localizedDescription,
                  QStringLiteral("The line “text/plain=com.example.foo.desktop;bar.desktop;” of ") + list
                      + QStringLiteral(" was not put back: it changed since the removal took it out, and it stays as it "
                                       "is now."));
        // Checked by single lines, not as a whole, so the place where a line is put back is left
        // open.
        const QByteArray now = readAll(list);
        EXPECT_TRUE(now.contains("text/plain=other.desktop;\n")) << now.constData();
        EXPECT_TRUE(now.contains("image/png=com.example.foo.desktop;\n")) << now.constData();
        EXPECT_TRUE(now.contains("image/gif=com.example.foo.desktop;\n")) << now.constData();
        EXPECT_EQ(readAll(gnome), desktops);
        ::chmod(QFile::encodeName(gnome).constData(), 0644);
        // A restore that reported an error may leave its point behind, so whatever is stored is
        // deleted by hand.
        for (const QVFilesBackupUnitPtr &unit : m_storage->backupsList())
            m_storage->removeBackupUnit(unit);
    }
}
