// Registering the status-menu helper as a login item: the controller's
// decisions against a fake service, and the XDG autostart service's entries
// and running-application lookup against fixture folders.

#include "core/OPXLoginItemController.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/LaunchServices/LoginItems.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

using tw::test::TreeBuilder;

namespace {

// Follows a bundled helper as it is switched on and off as a login item, at two levels. The
// controller runs against a recording service, so its decisions can be read as a list of calls.
// The autostart service runs against real files below the temporary base: application bundles,
// desktop entries and a made-up proc folder. The fixture points the process-wide main bundle path
// at a built application, and both levels find the helper through it. The last two tests join the
// levels by giving the controller the real service.
const QString kHelperId = QStringLiteral("com.zavrin.Tidewell.LoginHelper");

// Records the calls that change something, in order, and answers from public fields which a test
// sets beforehand. Lookups are not recorded, so an empty call list means that nothing was changed,
// not that nothing was asked.
class FakeLoginItemService : public tw::LoginItemService {
public:
    bool setLoginItemEnabled(const QString &identifier, bool enabled) override
    {
        // Both values go into one arg() call, which fills the places in a single pass, so a
        // percent sign in the identifier would not be taken for a place. The call is recorded
        // before the answer, so refused calls show up as well.
        calls.append(QStringLiteral("%1:%2").arg(identifier, enabled ? QStringLiteral("on") : QStringLiteral("off")));
        return accept;
    }
    // The identifier is ignored: whatever the test put into the field counts as the helper.
    std::optional<tw::RunningApplication> runningApplication(const QString &) override { return running; }
    bool terminate(const tw::RunningApplication &) override
    {
        calls.append(QStringLiteral("terminate"));
        // A helper that quits is gone from later lookups, while one that refuses stays visible, as
        // a live process would.
        if (quits)
            running.reset();
        return quits;
    }
    QStringList calls;
    std::optional<tw::RunningApplication> running;
    bool quits = true;
    bool accept = true;
};

class LoginItemTest : public tw::test::TempEnvironmentTest {
protected:
    // The base class goes first because the tree is rooted in the environment's base folder.
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<TreeBuilder>(env().base());
        mainApp = tree->dir(QStringLiteral("Build/Tidewell.app"));
        // Version 7 is the number the tests measure against: a running helper of version 7 counts
        // as current, one of version 6 does not.
        helper = makeHelper(QStringLiteral("Build/Tidewell.app/Contents/Library/LoginItems/TidewellLoginHelper.app"),
                            QStringLiteral("7"));
        tw::Bundle::setMainBundlePath(mainApp);
    }
    // The main bundle path and the hardware roots are process-wide and would carry over into the
    // next test. They are cleared here for the whole fixture, even though only the proc tests set
    // the roots.
    void TearDown() override
    {
        tw::Bundle::setMainBundlePath(QString());
        tw::HardwareRoots::reset();
        TempEnvironmentTest::TearDown();
    }
    // Writes a small helper bundle below the tree's base and returns its full path. The identifier
    // is the same wherever the bundle goes, so two copies differ only in place and version.
    QString makeHelper(const QString &relative, const QString &version)
    {
        tree->file(relative + QStringLiteral("/Contents/Info.plist"),
                   tw::dataFromPropertyList(QVariantMap{{QStringLiteral("CFBundleIdentifier"), kHelperId},
                                                        {QStringLiteral("CFBundleName"), QStringLiteral("TidewellLoginHelper")},
                                                        {QStringLiteral("CFBundleExecutable"), QStringLiteral("TidewellLoginHelper")},
                                                        {QStringLiteral("CFBundleVersion"), version}},
                                            tw::PropertyListFormat::Xml));
        // The file name has to match CFBundleExecutable above, since the path to launch is the
        // bundle's MacOS folder plus that name.
        tree->file(relative + QStringLiteral("/Contents/MacOS/TidewellLoginHelper"), "#!/bin/sh\n");
        return tree->path(relative);
    }
    std::unique_ptr<TreeBuilder> tree;
    QString mainApp, helper;
};

// Turning on compares the running helper's version with the bundled 7. An equal version is left
// alone and the answer is yes without a single change. A different one must quit before the entry
// is touched, and if it refuses, the answer is no and the entry stays as it was.
TEST_F(LoginItemTest, TurningOnKeepsTheBundledVersionRunning)
{
    struct Row {
        const char *name;
        std::optional<QString> runningVersion; // none: no helper runs
        bool quits;
        QStringList expectedCalls;
        bool expected;
    };
    const QString on = kHelperId + QStringLiteral(":on"), off = kHelperId + QStringLiteral(":off");
    // Second row traced: 6 is not 7, so terminate is recorded, the helper quits, then the entry is
    // switched off and on again. The off before the on also happens when nothing runs, as the last
    // row shows.
    const Row rows[] = {
        {"same version runs", QStringLiteral("7"), true, {}, true},
        {"other version runs", QStringLiteral("6"), true, {QStringLiteral("terminate"), off, on}, true},
        {"other version refuses to quit", QStringLiteral("6"), false, {QStringLiteral("terminate")}, false},
        {"nothing runs", std::nullopt, true, {off, on}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeLoginItemService service;
        service.quits = row.quits;
        // The record names a bundle but no version, so the version has to be read from the
        // bundle's own Info.plist. The copy lies outside the application, which makes the first
        // row show that an equal version is enough and the same path is not needed.
        if (row.runningVersion)
            service.running = tw::RunningApplication{
                4242, QString(), makeHelper(QStringLiteral("Elsewhere/%1/Helper.app").arg(*row.runningVersion), *row.runningVersion),
                kHelperId};
        OPXLoginItemController controller(kHelperId, &service);
        EXPECT_EQ(controller.setEnabled(true), row.expected);
        EXPECT_EQ(service.calls, row.expectedCalls);
    }
}

// Switched off, the entry goes and a running helper is asked to quit; the
// answer is the service's and the helper's together.
TEST_F(LoginItemTest, TurningOffEndsARunningHelper)
{
    struct Row {
        const char *what;
        bool running;
        bool accept;
        bool quits;
        QStringList expectedCalls;
        bool expected;
    };
    const QString off = kHelperId + QStringLiteral(":off");
    // The order is the reverse of turning on: the entry goes first, then the helper is asked to
    // quit. In the last row the service refuses to remove the entry, yet the helper is still
    // asked, and its quitting does not turn the no into a yes.
    const Row rows[] = {
        {"nothing runs", false, true, true, {off}, true},
        {"running helper quits", true, true, true, {off, QStringLiteral("terminate")}, true},
        {"running helper stays", true, true, false, {off, QStringLiteral("terminate")}, false},
        {"entry not removed", true, false, true, {off, QStringLiteral("terminate")}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FakeLoginItemService service;
        // The running copy is the bundled one of the current version, which protects it when
        // turning on but not when turning off.
        if (row.running)
            service.running = tw::RunningApplication{1, QString(), helper, kHelperId};
        service.accept = row.accept;
        service.quits = row.quits;
        OPXLoginItemController controller(kHelperId, &service);
        EXPECT_EQ(controller.setEnabled(false), row.expected);
        EXPECT_EQ(service.calls, row.expectedCalls);
    }
    // This controller gets no service, as the bundled version comes from the main bundle on disk.
    // The empty fallback turns a missing version into a failed comparison instead of reading an
    // empty optional.
    EXPECT_EQ(OPXLoginItemController(kHelperId).bundledVersion().value_or(QString()), QStringLiteral("7"));
}

TEST_F(LoginItemTest, AutostartEntryPointsAtTheBundledHelper)
{
    QStringList launched;
    // The launcher only notes the path, so no process starts. It shows that enabling starts the
    // helper at once and does not wait for the next login.
    tw::XdgAutostartLoginItemService service([&launched](const QString &exe) {
        launched.append(exe);
        return true;
    });
    // The path is spelled out here and not taken from entryPath(), so a change of folder or suffix
    // would be noticed.
    const QString entry = env().homePath(QStringLiteral(".config/autostart/") + kHelperId + QStringLiteral(".desktop"));

    ASSERT_TRUE(service.setLoginItemEnabled(kHelperId, true));
    ASSERT_TRUE(QFileInfo::exists(entry));
    // The entry is close enough to an INI file for QSettings to read these keys. No value is set
    // through it, so it does not write the file back once the entry has been removed below.
    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    const QString executable = helper + QStringLiteral("/Contents/MacOS/TidewellLoginHelper");
    EXPECT_EQ(desktop.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    EXPECT_EQ(desktop.value(QStringLiteral("X-Tidewell-BundlePath")).toString(), helper);
    EXPECT_EQ(desktop.value(QStringLiteral("X-Tidewell-Hide")).toString(), QStringLiteral("false"));
    // Comparing the whole list checks that there was exactly one launch as well as its path.
    EXPECT_EQ(launched, QStringList{executable});

    EXPECT_TRUE(service.setLoginItemEnabled(kHelperId, false));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(service.setLoginItemEnabled(kHelperId, false)); // already off

    // Unknown helpers and identifiers that would leave the folder are refused.
    EXPECT_FALSE(service.setLoginItemEnabled(QStringLiteral("com.example.Other"), true));
    EXPECT_FALSE(service.setLoginItemEnabled(QStringLiteral("../escape"), true));
    // With the suffix added, "../escape" would climb out of autostart and land here, in .config.
    EXPECT_FALSE(QFileInfo::exists(env().homePath(QStringLiteral(".config/escape.desktop"))));
}

// An entry of the helper's name that the service did not write is the
// user's: it is neither written over nor removed, and the answer is no.
TEST_F(LoginItemTest, AnEntryOfTheNameThatIsNotOursIsLeftAlone)
{
    tw::XdgAutostartLoginItemService service([](const QString &) { return true; });
    const QString entry = tw::XdgAutostartLoginItemService::entryPath(kHelperId);
    // A well-formed entry that could be launched, but without the X-Tidewell keys found in the
    // service's own entries. Being valid and having the right name must not be enough to count as
    // ours.
    const QByteArray theirs = "# mine\n[Desktop Entry]\nType=Application\nName=Helper\nExec=/bin/true\n";
    TreeBuilder(QFileInfo(entry).absolutePath()).file(QFileInfo(entry).fileName(), theirs);
    EXPECT_FALSE(service.setLoginItemEnabled(kHelperId, true));
    EXPECT_FALSE(service.setLoginItemEnabled(kHelperId, false));
    // The comparison is byte for byte, so losing just the comment line would fail too.
    EXPECT_EQ(tw::test::readAll(entry), theirs);
}

// An identifier is one file name in the autostart folder: one that names
// another folder, leaves the folder or carries a line break is refused both
// ways, even when a bundled helper claims it, and no file is touched.
TEST_F(LoginItemTest, IdentifiersThatAreNoPlainFileNameAreRefused)
{
    // The launcher reports success, so a refusal cannot be put down to a failed start.
    tw::XdgAutostartLoginItemService service([](const QString &) { return true; });
    // "a/b" points into a subfolder and "../x" beside the autostart folder, while the line break
    // would split a line of the entry. The two dot names are refused as identifiers even though an
    // added suffix would make them ordinary file names.
    const QStringList identifiers{QStringLiteral("a/b"), QStringLiteral("../x"), QStringLiteral(".."),
                                  QStringLiteral("."), QStringLiteral("x\ny")};
    // The number keeps the claiming bundles apart, because these identifiers cannot serve as
    // folder names.
    int index = 0;
    for (const QString &identifier : identifiers) {
        SCOPED_TRACE(identifier.toStdString());
        // A bundled helper that claims the identifier, and a file where its
        // entry would go.
        tree->file(QStringLiteral("Build/Tidewell.app/Contents/Library/LoginItems/Claim%1.app/Contents/Info.plist").arg(index++),
                   tw::dataFromPropertyList(QVariantMap{{QStringLiteral("CFBundleIdentifier"), identifier},
                                                        {QStringLiteral("CFBundleExecutable"), QStringLiteral("claim")}},
                                            tw::PropertyListFormat::Xml));
        const QString victim = tw::XdgAutostartLoginItemService::entryPath(identifier);
        // The parent folder differs by identifier: "a/b" needs a folder named a inside autostart.
        // mkpath also succeeds when the folder is already there.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(victim).absolutePath()));
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's");
        file.close();

        EXPECT_FALSE(service.setLoginItemEnabled(identifier, false));
        EXPECT_FALSE(service.setLoginItemEnabled(identifier, true));
        // Switching off could have removed the file and switching on could have replaced it;
        // unchanged contents rule out both.
        EXPECT_EQ(tw::test::readAll(victim), QByteArray("the user's"));
    }
}

TEST_F(LoginItemTest, ExecQuotesReservedCharacters)
{
    // The path holds spaces, double quotes and a dollar sign, which single quotes keep together as
    // one argument. The percent sign needs doubling as well, because it introduces field codes in
    // an Exec line: "100%" becomes "100%%".
    const QString text = tw::XdgAutostartLoginItemService::desktopEntry(
        QStringLiteral("Helper"), QStringLiteral("/Apps/My \"Odd\" $App 100%/x"), QStringLiteral("/b"));
    EXPECT_TRUE(text.contains(QStringLiteral("Exec='/Apps/My \"Odd\" $App 100%%/x'\n")))
        << text.toStdString();
}

TEST_F(LoginItemTest, RunningHelperFoundByItsExecutable)
{
    tree->dir(QStringLiteral("proc/1"));
    // A process with another executable, which the lookup has to pass over. The link's target need
    // not exist, since only its text matters here.
    tree->symlink(QStringLiteral("proc/1/exe"), QStringLiteral("/usr/bin/init"));
    tree->dir(QStringLiteral("proc/77"));
    tree->symlink(QStringLiteral("proc/77/exe"), helper + QStringLiteral("/Contents/MacOS/TidewellLoginHelper"));
    // The four numbers are the real, effective, saved and file system user. Using the test's own
    // user makes process 77 one of the user's own.
    tree->file(QStringLiteral("proc/77/status"), QStringLiteral("Uid:\t%1\t%1\t%1\t%1\n").arg(::getuid()).toUtf8());
    tw::HardwareRoots roots;
    roots.proc = tree->path(QStringLiteral("proc"));
    // Has to come before the lookup, which would otherwise look through the machine's real
    // processes.
    tw::HardwareRoots::setCurrent(roots);

    tw::XdgAutostartLoginItemService service([](const QString &) { return true; });
    const auto running = service.runningApplication(kHelperId);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->processIdentifier, 77);
    EXPECT_EQ(running->bundlePath, helper);
    EXPECT_FALSE(service.runningApplication(QStringLiteral("com.example.Other")).has_value());

    OPXLoginItemController controller(kHelperId, &service);
    // The process found runs from the bundled copy itself, so both versions are read from the same
    // Info.plist and agree.
    EXPECT_TRUE(controller.isLatestVersionRunning());
}

// An update replaced the application (and the helper in it) while the old
// helper ran: that helper is still found, as a copy that is not the bundled
// version, so turning the item on ends it before starting the new one and
// one helper runs. A replaced program of another name is not taken for it.
TEST_F(LoginItemTest, AHelperWhoseCopyWasReplacedIsFoundAndNotTheLatest)
{
    const QString aside = env().base() + QStringLiteral("/Applications/.Tidewell.app.Ab12Cd.old");
    tree->dir(QStringLiteral("proc/88"));
    // Linux adds " (deleted)" to the link's target once the executable has been unlinked. The
    // folder named here is not created in the tree, so no Info.plist with a version can be read
    // from it.
    tree->symlink(QStringLiteral("proc/88/exe"),
                  aside + QStringLiteral("/Contents/Library/LoginItems/TidewellLoginHelper.app/Contents/MacOS/"
                                         "TidewellLoginHelper (deleted)"));
    tree->dir(QStringLiteral("proc/89"));
    // Same folder and same suffix as process 88; only the program differs, so the name has to
    // decide.
    tree->symlink(QStringLiteral("proc/89/exe"),
                  aside + QStringLiteral("/Contents/Library/LoginItems/Other.app/Contents/MacOS/Other (deleted)"));
    // Both processes belong to the same user, so ownership cannot be what tells them apart.
    for (const char *pid : {"88", "89"})
        tree->file(QStringLiteral("proc/%1/status").arg(QLatin1String(pid)),
                   QStringLiteral("Uid:\t%1\t%1\t%1\t%1\n").arg(::getuid()).toUtf8());
    tw::HardwareRoots roots;
    roots.proc = tree->path(QStringLiteral("proc"));
    tw::HardwareRoots::setCurrent(roots);

    tw::XdgAutostartLoginItemService service([](const QString &) { return true; });
    const auto running = service.runningApplication(kHelperId);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->processIdentifier, 88);
    OPXLoginItemController controller(kHelperId, &service);
    EXPECT_FALSE(controller.isLatestVersionRunning()) << "it would be left running beside the new one";

    // Removes the link itself, not its target. Process 89 is then the only one with an executable,
    // and it must not be taken as a substitute.
    QFile::remove(tree->path(QStringLiteral("proc/88/exe")));
    EXPECT_FALSE(service.runningApplication(kHelperId).has_value()) << "nothing else is taken for the helper";
}

} // namespace
