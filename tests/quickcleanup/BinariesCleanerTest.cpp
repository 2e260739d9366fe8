// The universal-binary cleaner: which bundles its scan offers and what its
// removal does to their executables, with and without a backup copy.

#include "Classes/Plugins/QuickCleanup/BinariesCutter/OPXBinariesCutterCleanupOperation.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/OPXBinariesCutterScanOperation.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/QVBinaryFile.h"
#include "Classes/Plugins/QuickCleanup/Plugins/QVBinariesCutterPlugin.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Hardware/HostArchitecture.h"
#include "tests/core/QuickCleanupTestSupport.h"
#include "tests/support/FatFileWriter.h"
#include "tests/support/ThreadUser.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using tw::test::FakeRemovalRequests;
using tw::test::FatFileWriter;
using tw::test::readAll;
using tw::test::TreeBuilder;
using tw::test::waitFor;

// The values are Mach-O CPU types; a 64-bit type is its 32-bit family number plus the flag
// 0x1000000, so 7 becomes 0x1000007 for x86_64.
constexpr uint32_t kX86 = 7;
constexpr uint32_t kX86_64 = 0x1000007;
constexpr uint32_t kPPC = 18;
constexpr uint32_t kARM64 = 0x100000C;
// Used both as user id and as group id. What matters is that it is not root, because the tests
// give executables away to it when they run as root.
constexpr uid_t kOtherUser = 65534;

// An empty argument leaves its key out of the plist, which is how a test makes a bundle without an
// identifier. The text goes in unescaped, so an argument must not hold characters such as & or <.
QByteArray infoPlist(const QString &identifier, const QString &executable)
{
    QByteArray plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    if (!executable.isEmpty())
        plist += "<key>CFBundleExecutable</key><string>" + executable.toUtf8() + "</string>";
    if (!identifier.isEmpty())
        plist += "<key>CFBundleIdentifier</key><string>" + identifier.toUtf8() + "</string>";
    return plist + "</dict></plist>";
}

class BinariesCleanerTest : public tw::test::QuickCleanupTest {
protected:
    // The base set-up comes first because env() is needed for the main bundle's folder. The
    // machine name is forced to x86_64 so that the slice to keep is the same on whatever machine
    // the tests run.
    void SetUp() override
    {
        QuickCleanupTest::SetUp();
        tw::setMachineNameOverride(QStringLiteral("x86_64"));
        TreeBuilder main(env().base() + QStringLiteral("/Main.app"));
        main.file(QStringLiteral("Contents/Info.plist"), infoPlist(QStringLiteral("org.example.Tidewell"), QStringLiteral("Tidewell")));
        // The entry is a regular expression with escaped dots: it covers org.example.blocked.One
        // but not org.example.Fat. It reaches a scan through the main bundle path set below.
        main.file(QStringLiteral("Contents/Resources/QVBinariesCutterBlackList.plist"),
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>org\\.example\\.blocked\\..*</string>"
                  "</array></plist>");
        tw::Bundle::setMainBundlePath(main.base());
    }
    // The copier goes first: the tests install lambdas that capture their locals by reference, and
    // those locals are gone by now. The bundle path and machine name would otherwise carry over
    // into the next test, and the base class is torn down last.
    void TearDown() override
    {
        OPXBinariesCutterCleanupOperation::setBackupCopier({});
        tw::Bundle::setMainBundlePath(QString());
        tw::setMachineNameOverride(QString());
        QuickCleanupTest::TearDown();
    }

    // A bundle whose executable (at `executable`, relative to the bundle)
    // holds `bytes`; owned by another user than root when the test runs as root.
    QString makeBundle(const QString &relative, const QString &identifier, const QByteArray &bytes,
                       const QString &executable = QString(), bool rootOwned = false)
    {
        TreeBuilder apps(tw::rootPath(QStringLiteral("/Applications")));
        // The name without its last suffix serves as file name and as CFBundleExecutable:
        // "Libs/Kit.framework" gives "Kit", so the executable becomes Contents/MacOS/Kit.
        const QString name = QFileInfo(relative).completeBaseName();
        const QString inside = executable.isEmpty() ? QStringLiteral("Contents/MacOS/") + name : executable;
        // A bundle with no identifier but an explicit executable path gets no Info.plist at all.
        // With an identifier the plist still names the base name, even if the bytes are put
        // elsewhere; the linked-executable test relies on that and adds the Contents/MacOS entry
        // itself.
        if (!identifier.isEmpty() || executable.isEmpty())
            apps.file(relative + QStringLiteral("/Contents/Info.plist"), infoPlist(identifier, name));
        apps.dir(QFileInfo(relative + QLatin1Char('/') + inside).path());
        const QString path = apps.path(relative + QLatin1Char('/') + inside);
        EXPECT_TRUE(FatFileWriter::write(path, bytes));
        // Files made by root belong to root, and the scan would then pass them over. Only the
        // executable changes hands; its folders stay root's, which the test that acts as another
        // user depends on.
        if (geteuid() == 0 && !rootOwned) {
            EXPECT_EQ(chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
        }
        return path;
    }

    // Runs a whole scan and waits for it to finish. The names are sorted so that callers can
    // compare against a fixed list whatever order the scan found the bundles in.
    QStringList scannedNames(QVBinariesCutterPlugin &cleaner)
    {
        cleaner.scan();
        EXPECT_TRUE(waitFor([&]() { return cleaner.isFinished(); }));
        QStringList names;
        for (const auto &item : cleaner.items())
            names.append(item->name());
        names.sort();
        return names;
    }
};

TEST_F(BinariesCleanerTest, ScanOffersBundlesWhoseExecutableWouldShrink)
{
    QList<QByteArray> images;
    const QByteArray fat = FatFileWriter::build({{kX86, 5000}, {kX86_64, 7000}}, nullptr, &images);
    makeBundle(QStringLiteral("Fat.app"), QStringLiteral("org.example.Fat"), fat);
    // This bundle has no identifier, so it also shows that one is not needed to be offered.
    // Dropping the PPC slice saves 900 bytes.
    makeBundle(QStringLiteral("Libs/Kit.framework"), QString(), FatFileWriter::build({{kX86_64, 300}, {kPPC, 900}}));
    // Not offered: nothing to gain, no host slice, black-listed, the
    // application itself, inside another package, executable outside
    // Contents/MacOS.
    makeBundle(QStringLiteral("Thin.app"), QStringLiteral("org.example.Thin"), FatFileWriter::machO(kX86_64, 4000));
    // A universal file whose one slice is the host's: the header is valid, but there is no other
    // slice to drop.
    makeBundle(QStringLiteral("Single.app"), QStringLiteral("org.example.Single"), FatFileWriter::build({{kX86_64, 4000}}));
    makeBundle(QStringLiteral("Foreign.app"), QStringLiteral("org.example.Foreign"),
               FatFileWriter::build({{kPPC, 100}, {kARM64, 200}}));
    makeBundle(QStringLiteral("Blocked.app"), QStringLiteral("org.example.blocked.One"), fat);
    // The folder name differs from the main bundle's; the shared identifier org.example.Tidewell
    // is what keeps this one out.
    makeBundle(QStringLiteral("Copy.app"), QStringLiteral("org.example.Tidewell"), fat);
    makeBundle(QStringLiteral("Outer.app/Contents/Frameworks/Inner.framework"), QString(), fat);
    // An empty identifier together with an explicit path means this framework has no Info.plist,
    // and its program lies under Versions/A.
    makeBundle(QStringLiteral("Libs/Versioned.framework"), QString(), fat, QStringLiteral("Versions/A/Versioned"));
    // Same fat bytes and a harmless identifier, so the leading dot of the folder name is all that
    // sets it apart from Fat.app.
    makeBundle(QStringLiteral(".Hidden.app"), QStringLiteral("org.example.Hidden"), fat);
    // Nor a bundle whose executable thinning would rewrite elsewhere: a link
    // out of the bundle, a file with another hard link.
    TreeBuilder apps(tw::rootPath(QStringLiteral("/Applications")));
    ASSERT_TRUE(FatFileWriter::write(apps.path(QStringLiteral("shared-tool")), fat));
    // Without the change of owner, a run as root would leave the link's target root-owned, and
    // Out.app could be missing from the list for that reason instead of for its link.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(QFile::encodeName(apps.path(QStringLiteral("shared-tool"))).constData(), kOtherUser, kOtherUser), 0);
    }
    apps.file(QStringLiteral("Out.app/Contents/Info.plist"), infoPlist(QStringLiteral("org.example.Out"), QStringLiteral("Out")));
    apps.symlink(QStringLiteral("Out.app/Contents/MacOS/Out"), apps.path(QStringLiteral("shared-tool")));
    // The second name lies outside the bundle and raises the file's link count to 2; rewriting the
    // file would change what that other name shows too.
    const QString hard = makeBundle(QStringLiteral("Hard.app"), QStringLiteral("org.example.Hard"), fat);
    ASSERT_EQ(link(QFile::encodeName(hard).constData(), QFile::encodeName(apps.path(QStringLiteral("hard-tool"))).constData()), 0);
    // A root-owned executable is never offered.
    if (geteuid() == 0)
        makeBundle(QStringLiteral("System.app"), QStringLiteral("org.example.System"), fat, QString(), true);

    QVBinariesCutterPlugin cleaner;
    EXPECT_EQ(scannedNames(cleaner), (QStringList{QStringLiteral("Fat.app"), QStringLiteral("Kit.framework")}));
    for (const auto &item : cleaner.items()) {
        const auto binary = std::dynamic_pointer_cast<QVBinaryFile>(item);
        ASSERT_TRUE(binary);
        // The size of an item is what thinning would free, not the size of the file: the 5000-byte
        // x86 slice of Fat.app and the 900-byte PPC slice of Kit.framework.
        EXPECT_EQ(binary->size(), binary->name() == QStringLiteral("Fat.app") ? 5000u : 900u);
        EXPECT_EQ(binary->checkState(), OPXQuickCleanupItem::Checked);
        EXPECT_TRUE(binary->pathToBinaryFile().endsWith(QStringLiteral("/Contents/MacOS/") +
                                                         QFileInfo(binary->name()).completeBaseName()));
    }
    // The shipped list holds patterns; the main bundle's own identifier closes it.
    auto scan = std::make_shared<OPXBinariesCutterScanOperation>();
    // One pattern from the plist written in SetUp plus the main bundle's identifier makes two
    // entries.
    EXPECT_EQ(scan->binariesCutterBlackList().size(), 2);
    // With a main bundle that does not exist there is neither a list to load nor an identifier to
    // add, so a newly made operation has an empty list.
    tw::Bundle::setMainBundlePath(env().base() + QStringLiteral("/Missing.app"));
    EXPECT_TRUE(std::make_shared<OPXBinariesCutterScanOperation>()->binariesCutterBlackList().isEmpty());
}

// Only the program the scan listed is thinned; one that changed after the
// scan (written thin in place, replaced by a new version, turned into a link
// to a program outside its bundle) is left as it is and named with why, and
// every item answers, so the removal ends.
TEST_F(BinariesCleanerTest, RemovalThinsEachListedExecutableAndAnswersEveryItem)
{
    QList<QByteArray> images;
    // The builder hands back the bytes of each slice in the order given, so images.at(1) is the
    // x86_64 slice that must be all that remains of this file.
    const QString fat = makeBundle(QStringLiteral("Fat.app"), QStringLiteral("org.example.Fat"),
                                   FatFileWriter::build({{kX86, 5000}, {kX86_64, 7000}}, nullptr, &images));
    const QByteArray small = FatFileWriter::build({{kX86, 100}, {kX86_64, 200}});
    const QString changed = makeBundle(QStringLiteral("Changed.app"), QStringLiteral("org.example.Changed"), small);
    const QString replaced = makeBundle(QStringLiteral("Replaced.app"), QStringLiteral("org.example.Replaced"), small);
    const QString linked = makeBundle(QStringLiteral("Linked.app"), QStringLiteral("org.example.Linked"), small);
    QVBinariesCutterPlugin cleaner;
    cleaner.setDoesBackup(false);
    // All four must be listed before three of them are altered; otherwise the refusals below would
    // prove nothing about changes made after the scan.
    ASSERT_EQ(scannedNames(cleaner).size(), 4);

    const QByteArray thin = FatFileWriter::machO(kX86_64, 50);
    ASSERT_TRUE(FatFileWriter::write(changed, thin));
    // The replacement is itself fat with a host slice and could be thinned by its content alone.
    // Leaving it untouched therefore shows that the removal compares the file with what the scan
    // saw.
    const QByteArray newVersion = FatFileWriter::build({{kX86, 300}, {kX86_64, 400}});
    ASSERT_TRUE(FatFileWriter::write(replaced + QStringLiteral(".new"), newVersion));
    ASSERT_EQ(::rename(QFile::encodeName(replaced + QStringLiteral(".new")).constData(),
                       QFile::encodeName(replaced).constData()), 0);
    const QString shared = TreeBuilder(env().base()).path(QStringLiteral("shared-tool"));
    // The link's target holds the same bytes that were scanned, so a comparison of content alone
    // would not notice the swap.
    ASSERT_TRUE(FatFileWriter::write(shared, small));
    ASSERT_TRUE(QFile::remove(linked));
    ASSERT_TRUE(QFile::link(shared, linked));

    // The recorder has to exist before the removal starts, or notifications sent early would be
    // missing from the count.
    tw::test::NotificationRecorder recorder;
    cleaner.remove();
    ASSERT_TRUE(waitFor([&]() { return !cleaner.isRemoving(); }));
    EXPECT_EQ(readAll(fat), images.at(1));
    EXPECT_EQ(readAll(changed), thin);
    EXPECT_EQ(readAll(replaced), newVersion);
    // Two checks are needed here: the link must still be a link to the same place, and the file
    // behind it must keep its bytes.
    EXPECT_EQ(QFileInfo(linked).symLinkTarget(), shared);
    EXPECT_EQ(readAll(shared), small);

    const struct {
        QString path;
        const char *reason;
    } left[] = {
        {changed, "changed since the scan"},
        {replaced, "changed since the scan"},
        {linked, "is a link now"},
    };
    // The thinned item leaves the list; the three refused ones stay so that their outcome can be
    // read.
    ASSERT_EQ(cleaner.items().size(), 3);
    for (const auto &row : left) {
        SCOPED_TRACE(row.path.toStdString());
        const auto found = std::find_if(cleaner.items().cbegin(), cleaner.items().cend(), [&](const auto &item) {
            return std::dynamic_pointer_cast<QVBinaryFile>(item)->pathToBinaryFile() == row.path;
        });
        ASSERT_NE(found, cleaner.items().cend());
        // A refused item loses its check mark, although the scan had listed it checked.
        EXPECT_EQ((*found)->checkState(), OPXQuickCleanupItem::Unchecked);
        const auto outcome = (*found)->removalOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->refused);
        ASSERT_EQ(outcome->kept.size(), 1);
        EXPECT_EQ(outcome->kept.first().path, row.path);
        EXPECT_EQ(tw::verdictReason(outcome->kept.first().reason), QString::fromUtf8(row.reason));
    }
    // Refused items are announced and counted as progress just like the thinned one: 1 thinned + 3
    // refused = 4. The reclaimed size grows only by what was really freed, the 5000-byte x86 slice
    // of Fat.app.
    EXPECT_EQ(recorder.count(OPXQuickCleanupPlugin::kPluginDidRemoveItemNotification, &cleaner), 4);
    EXPECT_EQ(cleaner.reclaimedSize(), 5000u);
    EXPECT_EQ(cleaner.progress()->completedUnitCount(), 4);
    // As root, a freshly created file would belong to root, so this checks that the thinned
    // program still belongs to the user who owned it before.
    if (geteuid() == 0) {
        struct stat status {};
        ASSERT_EQ(stat(QFile::encodeName(fat).constData(), &status), 0);
        EXPECT_EQ(status.st_uid, kOtherUser);
    }
}

TEST_F(BinariesCleanerTest, WithBackupTheCopyComesFirstAndAFailedCopyLeavesTheExecutable)
{
    FakeRemovalRequests requests;
    const QByteArray fatBytes = FatFileWriter::build({{kX86, 5000}, {kX86_64, 7000}});
    const QString kept = makeBundle(QStringLiteral("Kept.app"), QStringLiteral("org.example.Kept"), fatBytes);
    const QString thinned = makeBundle(QStringLiteral("Thinned.app"), QStringLiteral("org.example.Thinned"), fatBytes);
    QStringList copied;
    // This copier stands in for the real backup: it notes each request, fails the one for Kept.app
    // and lets the other succeed. It captures the test's locals by reference, so it must not be
    // called once the test has returned.
    OPXBinariesCutterCleanupOperation::setBackupCopier(
        [&](const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url, const tw::ListedEntry &,
            OPXRemovalRequests::Completion completion, const QVariantMap &userInfo) {
            EXPECT_TRUE(unit);
            copied.append(url.toLocalFile());
            // The copy is made while the executable is still fat.
            EXPECT_EQ(readAll(url.toLocalFile()), fatBytes);
            tw::OptionalError error;
            if (url.toLocalFile() == kept)
                error = tw::Error(QStringLiteral("LUNXPCErrorDomain"), 5, QStringLiteral("No space left"));
            // The answer is posted to the main queue instead of given inside the call, so the
            // removal has to wait for it. Everything is captured by value because the reference
            // parameters may be gone by the time it runs.
            tw::dispatch::mainAsync([completion, url, error, userInfo]() { completion(url, error, userInfo); });
        });

    QVBinariesCutterPlugin cleaner;
    cleaner.setDoesBackup(true);
    ASSERT_EQ(scannedNames(cleaner).size(), 2);
    cleaner.remove();
    ASSERT_TRUE(waitFor([&]() { return !cleaner.isRemoving(); }));

    copied.sort();
    // A copy was asked for both programs, so the failure of one did not keep the other from its
    // turn.
    EXPECT_EQ(copied, (QStringList{kept, thinned}));
    EXPECT_EQ(readAll(kept), fatBytes);
    // 7000 bytes is the x86_64 slice alone; the 5000-byte x86 slice and the fat header are gone.
    EXPECT_EQ(readAll(thinned).size(), 7000);
    ASSERT_EQ(cleaner.items().size(), 1);
    EXPECT_EQ(cleaner.items().first()->name(), QStringLiteral("Kept.app"));
    // Both programs share a single backup unit, opened in the cleaner's name, and it is completed
    // once even though one copy failed.
    EXPECT_EQ(requests.unitOwners, QStringList{cleaner.identifier()});
    EXPECT_EQ(requests.completedUnits, 1);
    // Only the program that was thinned is noted as changed in place.
    EXPECT_EQ(requests.leftInPlace, QStringList{thinned});
}

TEST_F(BinariesCleanerTest, BackupCopiesTheFileALinkedExecutableLeadsTo)
{
    // The thinning rewrites the file the link leads to; a copy of the link
    // alone would restore a link to the thinned file.
    FakeRemovalRequests requests;
    const QByteArray fatBytes = FatFileWriter::build({{kX86, 5000}, {kX86_64, 7000}});
    // The plist names "Linked" and so leads to Contents/MacOS/Linked, while the bytes are written
    // under Contents/Resources. The link made next joins the two.
    const QString real = makeBundle(QStringLiteral("Linked.app"), QStringLiteral("org.example.Linked"), fatBytes,
                                    QStringLiteral("Contents/Resources/Linked"));
    // Going up from Contents/Resources roots the builder in Contents. The relative link stays
    // inside the bundle, which is why this program is offered while a link leading out is not.
    TreeBuilder(QFileInfo(real).path() + QStringLiteral("/..")).symlink(QStringLiteral("MacOS/Linked"),
                                                                         QStringLiteral("../Resources/Linked"));
    QStringList copied;
    OPXBinariesCutterCleanupOperation::setBackupCopier(
        [&](const std::shared_ptr<QVFilesBackupUnit> &, const QUrl &url, const tw::ListedEntry &listed,
            OPXRemovalRequests::Completion completion, const QVariantMap &userInfo) {
            copied.append(url.toLocalFile());
            // The copy carries the file as the scan listed it.
            EXPECT_EQ(listed.path, url.toLocalFile());
            // The file's identity at copy time must equal the one taken by the scan, so the entry
            // handed over describes the very file about to be copied.
            EXPECT_EQ(tw::EntryIdentity::ofPath(url.toLocalFile()), std::optional(listed.identity));
            EXPECT_FALSE(QFileInfo(url.toLocalFile()).isSymLink());
            EXPECT_EQ(readAll(url.toLocalFile()), fatBytes);
            tw::dispatch::mainAsync([completion, url, userInfo]() { completion(url, std::nullopt, userInfo); });
        });

    QVBinariesCutterPlugin cleaner;
    cleaner.setDoesBackup(true);
    ASSERT_EQ(scannedNames(cleaner), QStringList{QStringLiteral("Linked.app")});
    cleaner.remove();
    ASSERT_TRUE(waitFor([&]() { return !cleaner.isRemoving(); }));
    // The canonical path is compared because the scan resolves links, and the test's base folder
    // may itself be reached through one.
    EXPECT_EQ(copied, QStringList{QFileInfo(real).canonicalFilePath()});
    EXPECT_EQ(readAll(real).size(), 7000);
}

// As a user who is not root, a program of the user's whose folder the user
// cannot change (here root's) cannot be thinned: it is neither copied into the restore
// point nor counted, and it stays, named with why; with a backup or without.
TEST_F(BinariesCleanerTest, AsAUserAProgramInAFolderNotTheUsersIsNeitherCopiedNorCounted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    const QByteArray fatBytes = FatFileWriter::build({{kX86, 5000}, {kX86_64, 7000}});
    // Each round has its own requests, bundle and cleaner, so nothing counted in the first can
    // satisfy a check in the second.
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "with a backup" : "without");
        FakeRemovalRequests requests;
        const QString name = backup ? QStringLiteral("Root.app") : QStringLiteral("Bare.app");
        const QString program = makeBundle(name, QStringLiteral("org.example.") + QFileInfo(name).completeBaseName(),
                                           fatBytes);
        QStringList copied;
        // The copier would report success if it were called, so the empty list below means that
        // the program was turned down before any copy was requested.
        OPXBinariesCutterCleanupOperation::setBackupCopier(
            [&](const std::shared_ptr<QVFilesBackupUnit> &, const QUrl &url, const tw::ListedEntry &,
                OPXRemovalRequests::Completion completion, const QVariantMap &userInfo) {
                copied.append(url.toLocalFile());
                tw::dispatch::mainAsync([completion, url, userInfo]() { completion(url, std::nullopt, userInfo); });
            });
        QVBinariesCutterPlugin cleaner;
        cleaner.setDoesBackup(backup);
        ASSERT_EQ(scannedNames(cleaner), QStringList{name});
        {
            // The scan has already run as root; only the removal acts as the other user. The block
            // ends that role before the checks and the deletion below, which need root again, so
            // the removal has to finish inside it.
            tw::test::ThreadUser user(kOtherUser, kOtherUser);
            ASSERT_TRUE(user.made());
            cleaner.remove();
            ASSERT_TRUE(waitFor([&]() { return !cleaner.isRemoving(); }));
        }
        EXPECT_EQ(copied, QStringList());
        EXPECT_EQ(readAll(program), fatBytes);
        EXPECT_EQ(requests.leftInPlace, QStringList());
        // The program belongs to the acting user and would free 5000 bytes, so its folder is the
        // one obstacle; nothing may be counted for it.
        EXPECT_EQ(cleaner.reclaimedSize(), 0u);
        ASSERT_EQ(cleaner.items().size(), 1);
        const auto outcome = cleaner.items().first()->removalOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->refused);
        ASSERT_EQ(outcome->kept.size(), 1);
        EXPECT_EQ(outcome->kept.first().path, program);
        EXPECT_EQ(tw::verdictReason(outcome->kept.first().reason), u"its folder is not yours to change"_s);
        // The next round expects its scan to list exactly one name, so this round's bundle has to
        // go.
        QDir(tw::rootPath(QStringLiteral("/Applications/") + name)).removeRecursively();
    }
}

} // namespace

