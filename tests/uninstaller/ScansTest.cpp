/*
 * Runs the uninstaller's scans on folder trees laid out in a temporary environment and checks the
 * nodes they leave below a tab node. A test first writes bundles and related files under root or
 * home, then gives a tab node to a scan operation, passes the operation to runAndSettle, and reads
 * the tab's children. The files must be there before the run, and the children may be read only
 * after it, when the posted results have been handled. The test for running applications needs no
 * scan: it swaps in a shared list of processes and a terminator, and puts both back at its end.
 */
#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanApplicationsOperation.h"
#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanPluginsOperation.h"
#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanWidgetsOperation.h"
#include "Classes/Plugins/Uninstaller/QVFileSystemTreeModel.h"
#include "Classes/Plugins/Uninstaller/QVPathFactory.h"
#include "Classes/Plugins/Uninstaller/QVUninstallerRemoval.h"
#include "Classes/Plugins/Uninstaller/ui/OPXZuriZodarezerazCell.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QTest>

namespace {

// The identifier goes into the XML as it is, without escaping, so it must not hold characters such
// as & or <.
QByteArray infoPlist(const QString &identifier)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>%1</string>"
                          "</dict></plist>\n")
        .arg(identifier)
        .toUtf8();
}

// Keeps the order of the nodes, so a test can check the sorting as well as the contents. Tests
// that do not care about order sort the result themselves.
QStringList names(const QList<QVFileSystemNode::Ptr> &nodes)
{
    QStringList list;
    for (const auto &n : nodes)
        list.append(n->displayName());
    return list;
}

class UninstallerScans : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, as both builders take their folders from env().
        TempEnvironmentTest::SetUp();
        root = std::make_unique<tw::test::TreeBuilder>(env().root());
        home = std::make_unique<tw::test::TreeBuilder>(env().home());
    }
    void TearDown() override
    {
        // Handles events that are still pending before the environment goes, so that none is left
        // to run during a later test.
        QCoreApplication::processEvents();
        TempEnvironmentTest::TearDown();
    }

    // Every bundle made here carries a second one, Inner.app, in its Resources. No expected list
    // names it, so a scan that looked inside bundles for more applications would fail the tests
    // that compare the whole list.
    void application(tw::test::TreeBuilder &tree, const QString &path, const QString &identifier)
    {
        tree.file(path + QStringLiteral("/Contents/Info.plist"), infoPlist(identifier));
        tree.file(path + QStringLiteral("/Contents/Resources/Inner.app/Contents/Info.plist"),
                  infoPlist(QStringLiteral("com.example.inner")));
    }

    // Runs the operation on a queue; answers when its hand-overs have run.
    void runAndSettle(const std::shared_ptr<tw::Operation> &operation)
    {
        tw::OperationQueue queue;
        // Atomic because the completion block may run on a thread of the queue while this one
        // polls. The block refers to this local variable, so the wait below must see it set before
        // the function ends.
        std::atomic<bool> done{false};
        operation->setCompletionBlock([&done] { done.store(true); });
        queue.addOperation(operation);
        // qWaitFor keeps the event loop turning while it polls, for up to 10 seconds. A wait that
        // simply blocked would hold up anything the operation hands over to this thread.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
        queue.waitUntilAllOperationsAreFinished();
        // One more pass handles what was posted after the last turn of the wait; without it the
        // caller could read a tab that is still incomplete.
        QCoreApplication::processEvents();
    }

    std::unique_ptr<tw::test::TreeBuilder> root, home;
};

} // namespace

TEST_F(UninstallerScans, ApplicationsAreFoundSortedWithTheirRelatedFiles)
{
    application(*root, QStringLiteral("Applications/Utilities/Foo.app"), QStringLiteral("com.example.foo"));
    application(*root, QStringLiteral("Applications/beta.app"), QStringLiteral("com.example.beta"));
    // Neither the hidden folder nor the com.apple identifier keeps this one out: Alpha is in the
    // expected list.
    application(*root, QStringLiteral("Applications/.hidden/Alpha.app"), QStringLiteral("com.apple.x"));
    // This bundle and the next four entries must not be listed: two are left out although their
    // bundles are well formed, Bad.app has an identifier that would lead out of a folder such as
    // Library/Caches when joined to it, Disk.dmg is no bundle, and Garbled.app has a property list
    // that breaks off.
    application(*root, QStringLiteral("Applications/Ours.app"), QStringLiteral("com.zavrin.Tidewell.Extra"));
    application(*root, QStringLiteral("Applications/Theirs.app"), QStringLiteral("com.OrLaNeX.thing"));
    application(*root, QStringLiteral("Applications/Bad.app"), QStringLiteral("../../escape"));
    root->file(QStringLiteral("Applications/Disk.dmg"), "image");
    root->file(QStringLiteral("Applications/Garbled.app/Contents/Info.plist"), "<plist><dict><key>");
    application(*home, QStringLiteral("Applications/Gamma.app"), QStringLiteral("com.example.gamma"));
    home->file(QStringLiteral("Library/Preferences/com.example.foo.plist"), "p");
    home->dir(QStringLiteral("Library/Caches/com.example.foo"));
    home->dir(QStringLiteral("Library/Caches/Foo"));
    home->dir(QStringLiteral("Library/Application Support/com.example.foo"));
    home->dir(QStringLiteral("Library/Caches/com.example.beta"));
    // Caches/I and Caches/N the same folder: listed once.
    application(*root, QStringLiteral("Applications/Same.app"), QStringLiteral("Same"));
    home->dir(QStringLiteral("Library/Caches/Same"));

    auto tab = QVApplicationsRootNode::nodeWithURL(QUrl::fromLocalFile(QVPathFactory::applicationsDirectory()));
    auto scan = std::make_shared<OPXUninstallerScanApplicationsOperation>();
    scan->setApplicationRootNode(tab);
    runAndSettle(scan);

    EXPECT_FALSE(scan->wasCancelled());
    // Sorting ignores case: beta stands between Alpha and Foo, where a plain comparison would put
    // it last. Gamma comes from the home folder and is merged into the same list.
    EXPECT_EQ(names(tab->childObjects()),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Foo"),
                           QStringLiteral("Gamma"), QStringLiteral("Same")}));
    for (const auto &app : tab->childObjects()) {
        EXPECT_EQ(app->checkState(), 0);
        EXPECT_EQ(app->parent(), tab.get());
    }
    const auto foo = tab->childObjects().at(2);
    QStringList fooFiles = names(foo->childObjects());
    fooFiles.sort();
    // Names do not show the folder, so com.example.foo appears twice, once from Caches and once
    // from Application Support. The plain Foo is the cache folder found by the bundle's name
    // instead of its identifier.
    EXPECT_EQ(fooFiles, (QStringList{QStringLiteral("Foo"), QStringLiteral("com.example.foo"),
                                     QStringLiteral("com.example.foo"), QStringLiteral("com.example.foo.plist")}));
    // Index 4 is Same. Its identifier and its bundle name both lead to Library/Caches/Same, and a
    // count of 2 would mean the folder was listed twice.
    EXPECT_EQ(tab->childObjects().at(4)->countChildren(), 1);
    EXPECT_FALSE(tab->childObjects().at(3)->isDirectory()); // no related files: a leaf
}

TEST_F(UninstallerScans, ApplicationsShowTheirOwnNamesAndIconsAndFilesTheirWholeNames)
{
    // Gadget names itself and its icon; Installed names neither.
    root->file(QStringLiteral("Applications/Gadget.app/Contents/Info.plist"),
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>com.acme.Gadget</string>"
               "<key>CFBundleDisplayName</key><string>Gadget Pro</string>"
               "<key>CFBundleIconFile</key><string>gadget</string></dict></plist>");
    QImage image(16, 16, QImage::Format_ARGB32);
    // A QImage made from a size starts with undefined pixels, so it is filled before it is saved.
    image.fill(Qt::red);
    const QString icon = root->path(QStringLiteral("Applications/Gadget.app/Contents/Resources/gadget.png"));
    // Saving an image does not create missing folders. The property list calls the icon "gadget"
    // without an extension, and the scan has to find gadget.png in Resources.
    QDir().mkpath(QFileInfo(icon).absolutePath());
    ASSERT_TRUE(image.save(icon));
    application(*root, QStringLiteral("Applications/Installed.app"), QStringLiteral("com.installed.app"));
    home->file(QStringLiteral("Library/Preferences/com.acme.Gadget.plist"), "p");
    home->dir(QStringLiteral("Library/Caches/com.acme.Gadget"));
    home->file(QStringLiteral("Library/Preferences/com.installed.app.plist"), "p");
    home->dir(QStringLiteral("Library/Application Support/com.installed.app"));

    auto tab = QVApplicationsRootNode::nodeWithURL(QUrl::fromLocalFile(QVPathFactory::applicationsDirectory()));
    auto scan = std::make_shared<OPXUninstallerScanApplicationsOperation>();
    scan->setApplicationRootNode(tab);
    runAndSettle(scan);
    // An assertion that stops the test, because the rows below index this list by position.
    ASSERT_EQ(names(tab->childObjects()), (QStringList{QStringLiteral("Gadget Pro"), QStringLiteral("Installed")}));

    // The number is the position in the tab, which is also the row in the model. File names are
    // given in sorted order, since the names read from the model are sorted before the comparison.
    const struct {
        int application;
        const char *icon; // empty: the file's own icon
        QStringList files;
    } rows[] = {
        {0, nullptr, {QStringLiteral("com.acme.Gadget"), QStringLiteral("com.acme.Gadget.plist")}},
        {1, "application-x-executable", {QStringLiteral("com.installed.app"), QStringLiteral("com.installed.app.plist")}},
    };
    // The model asks this function for its root. The lambda holds its own shared pointer to the
    // tab, so the tree lives as long as the function does.
    QVFileSystemTreeModel model([tab] { return QVFileSystemNode::Ptr(tab); });
    for (const auto &row : rows) {
        SCOPED_TRACE(row.application);
        const auto application = tab->childObjects().at(row.application);
        EXPECT_EQ(application->iconName(), row.icon ? QString::fromLatin1(row.icon) : icon);
        // The icon name is the path of an image file in one row and a theme name in the other, and
        // both have to give an icon.
        EXPECT_FALSE(QVIconForNode(application->iconName(), application->path()).isNull());
        // Rows show the same names the nodes give, files with their extensions.
        const QModelIndex applicationRow = model.index(row.application, 0);
        EXPECT_EQ(applicationRow.data().toString(), application->displayName());
        QStringList files;
        for (int child = 0; child < model.rowCount(applicationRow); ++child)
            files.append(model.index(child, 0, applicationRow).data().toString());
        files.sort();
        EXPECT_EQ(files, row.files);
        for (const auto &file : application->childObjects()) {
            // A property list shows the preferences icon, a folder its own.
            const bool plist = file->path().endsWith(QStringLiteral(".plist"));
            EXPECT_EQ(file->iconName(), plist ? QStringLiteral("preferences-system") : QString());
        }
    }
}

// Files another installed application also uses are not listed under an
// application (so they stay when it goes), and its question says so: all the
// files of an identifier two copies have (the other copy a link in an
// applications folder counts as well), and Caches/<name> of a bundle name two
// applications have. A sole application keeps its caches listed.
TEST_F(UninstallerScans, FilesAnotherInstalledApplicationUsesStayWithIt)
{
    application(*root, QStringLiteral("Applications/Note.app"), QStringLiteral("com.maker.Note"));
    application(*home, QStringLiteral("Applications/Note.app"), QStringLiteral("com.maker.Note"));
    // Draw's second copy is a link in ~/Applications to a bundle kept elsewhere.
    application(*root, QStringLiteral("Applications/Draw.app"), QStringLiteral("com.maker.Draw"));
    application(*home, QStringLiteral("Kept/Draw.app"), QStringLiteral("com.maker.Draw"));
    home->symlink(QStringLiteral("Applications/Draw.app"), home->path(QStringLiteral("Kept/Draw.app")));
    const QStringList drawFiles{QStringLiteral("Library/Caches/com.maker.Draw"),
                                QStringLiteral("Library/Preferences/com.maker.Draw.plist")};
    home->file(drawFiles[0] + QStringLiteral("/data"), "x");
    home->file(drawFiles[1], "x");
    // The two Paint bundles have different identifiers and share just the bundle name. So
    // Caches/Paint is kept for both, while Caches/com.a.Paint stays listed under the first.
    application(*root, QStringLiteral("Applications/Paint.app"), QStringLiteral("com.a.Paint"));
    application(*root, QStringLiteral("Applications/Old/Paint.app"), QStringLiteral("com.b.Paint"));
    application(*root, QStringLiteral("Applications/Solo.app"), QStringLiteral("com.x.Solo"));
    // Written in plain sorted order, capitals first, so Caches/Note stands before
    // Caches/com.maker.Note. The order matters because sharedFilesKept is compared without
    // sorting.
    const QStringList noteFiles{
        QStringLiteral("Library/Application Support/com.maker.Note"), QStringLiteral("Library/Caches/Note"),
        QStringLiteral("Library/Caches/com.maker.Note"), QStringLiteral("Library/Containers/com.maker.Note"),
        QStringLiteral("Library/Preferences/com.maker.Note.plist"),
        QStringLiteral("Library/Saved Application State/com.maker.Note.savedState"),
    };
    // A property list is written as a file itself; any other entry becomes a folder by getting a
    // data file inside it.
    for (const QString &file : noteFiles)
        home->file(file + (file.endsWith(QStringLiteral(".plist")) ? QString() : QStringLiteral("/data")), "x");
    for (const char *folder : {"Paint", "com.a.Paint", "Solo"})
        home->file(QStringLiteral("Library/Caches/%1/data").arg(QLatin1String(folder)), "x");

    auto tab = QVApplicationsRootNode::nodeWithURL(QUrl::fromLocalFile(QVPathFactory::applicationsDirectory()));
    auto scan = std::make_shared<OPXUninstallerScanApplicationsOperation>();
    scan->setApplicationRootNode(tab);
    runAndSettle(scan);

    const auto homePaths = [this](const QStringList &relative) {
        QStringList paths;
        for (const QString &path : relative)
            paths.append(env().homePath(path));
        return paths;
    };
    const struct {
        const char *name;
        QString bundle;
        QStringList listed; // below the home folder
        QStringList kept;
        // An empty text skips the check of the question for that row; both lists are still
        // compared.
        const char *question;
    } rows[] = {
        {"a copy in /Applications", root->path(QStringLiteral("Applications/Note.app")), {}, homePaths(noteFiles),
         "Note will be removed with its files. Note shares files with another installed application: those files "
         "stay."},
        {"a copy in ~/Applications", home->path(QStringLiteral("Applications/Note.app")), {}, homePaths(noteFiles), ""},
        {"a copy whose other copy is a link", root->path(QStringLiteral("Applications/Draw.app")), {},
         homePaths(drawFiles),
         "Draw will be removed with its files. Draw shares files with another installed application: those files "
         "stay."},
        {"one of two applications named Paint", root->path(QStringLiteral("Applications/Paint.app")),
         homePaths({QStringLiteral("Library/Caches/com.a.Paint")}), homePaths({QStringLiteral("Library/Caches/Paint")}),
         ""},
        {"the other one", root->path(QStringLiteral("Applications/Old/Paint.app")), {},
         homePaths({QStringLiteral("Library/Caches/Paint")}), ""},
        {"a sole application", root->path(QStringLiteral("Applications/Solo.app")),
         homePaths({QStringLiteral("Library/Caches/Solo")}), {}, "Solo will be removed with its files."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QVApplicationsRootNode::Ptr node;
        for (const auto &child : tab->childObjects()) {
            // Found by path, because names are not unique here: two installed bundles are called
            // Note and two Paint. The cast is needed to reach sharedFilesKept, as the children
            // come as pointers to the base class.
            if (child->path() == row.bundle)
                node = std::dynamic_pointer_cast<QVApplicationsRootNode>(child);
        }
        // Stops the test when the scan did not list the bundle, since the node is used right
        // below.
        ASSERT_TRUE(node);
        QStringList listed;
        for (const auto &file : node->childObjects())
            listed.append(file->path());
        listed.sort();
        EXPECT_EQ(listed, row.listed);
        EXPECT_EQ(node->sharedFilesKept(), row.kept);
        // The sentence about shared files appears for Note and Draw but not for Solo, whose cache
        // folder no other application uses.
        if (*row.question)
            EXPECT_EQ(QVUninstallerRemoval::applicationsTakenText({node}), QString::fromUtf8(row.question));
    }
}

// An application's launchers are listed with its files, each as it stands
// at the scan: the entries of the user's applications folder that start a
// program inside its bundle, and those that stand for it (the entries
// Default Apps made). Another application's launchers stay with it; a link
// to an application has none of its own.
TEST_F(UninstallerScans, AnApplicationsLaunchersAreListedWithIt)
{
    application(*root, QStringLiteral("Applications/Foo.app"), QStringLiteral("com.example.foo"));
    application(*root, QStringLiteral("Applications/Foo Two.app"), QStringLiteral("com.example.footwo"));
    // The link leads to the same bundle and so the same identifier, yet the launchers of Foo must
    // stay listed under Foo and not be held back as shared files.
    root->symlink(QStringLiteral("Applications/Linked.app"), root->path(QStringLiteral("Applications/Foo.app")));
    const QString foo = root->path(QStringLiteral("Applications/Foo.app"));
    const QString two = root->path(QStringLiteral("Applications/Foo Two.app"));
    // Desktop entries live in the applications folder below XDG_DATA_HOME, which is not the
    // Applications folder that holds the bundles.
    tw::test::TreeBuilder launchers(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications"));
    // Writes an entry with the common head lines and gives back its full path, which the rows
    // below expect to find in the tree.
    const auto entry = [&](const QString &file, const QString &lines) {
        return launchers.file(file, (QStringLiteral("[Desktop Entry]\nType=Application\nName=x\n") + lines).toUtf8());
    };
    // arg replaces the %1 alone; %U stays in the line as the desktop entry's own field code.
    const QString menu = entry(QStringLiteral("com.example.foo.desktop"),
                               QStringLiteral("Exec=\"%1/Contents/MacOS/Foo\" %U\n").arg(foo));
    // The program lies outside the bundle, so Exec cannot tie this entry to Foo; the bundle path
    // in the X-Tidewell key does.
    const QString own = entry(QStringLiteral("tidewell-com.example.foo.desktop"),
                              QStringLiteral("Exec=/elsewhere/foo %F\nX-Tidewell-BundlePath=%1\nX-Tidewell-DefaultApps=true\n")
                                  .arg(foo));
    // Covers three variations at once: an entry in a subfolder, single quotes, and a program in
    // the bundle other than the main one.
    const QString helper = entry(QStringLiteral("tools/foo-helper.desktop"),
                                 QStringLiteral("Exec='%1/Contents/Resources/helper'\n").arg(foo));
    // The path holds a space, so the quotes are needed to read it whole. Both bundle paths begin
    // with Applications/Foo, and a comparison that stopped there would give this entry to the
    // wrong application.
    const QString twoMenu = entry(QStringLiteral("two.desktop"), QStringLiteral("Exec='%1/Contents/MacOS/Two'\n").arg(two));
    // Starts a program that lies in no bundle, so no row expects it.
    entry(QStringLiteral("editor.desktop"), QStringLiteral("Exec=editor %F\n"));

    auto tab = QVApplicationsRootNode::nodeWithURL(QUrl::fromLocalFile(QVPathFactory::applicationsDirectory()));
    auto scan = std::make_shared<OPXUninstallerScanApplicationsOperation>();
    scan->setApplicationRootNode(tab);
    runAndSettle(scan);

    // Launchers are given in sorted path order, com. before tidewell- before tools/, to match the
    // sorted list they are compared with.
    const struct {
        const char *name;
        QString bundle;
        QStringList launchers;
    } rows[] = {
        {"an application", foo, {menu, own, helper}},
        {"one whose name begins like it", two, {twoMenu}},
        {"a link to it", root->path(QStringLiteral("Applications/Linked.app")), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QVFileSystemNode::Ptr node;
        for (const auto &child : tab->childObjects()) {
            if (child->path() == row.bundle)
                node = child;
        }
        ASSERT_TRUE(node);
        QStringList listed;
        for (const auto &file : node->childObjects()) {
            if (file->path().endsWith(QStringLiteral(".desktop"))) {
                listed.append(file->path());
                EXPECT_TRUE(file->removalEntry()) << "as it stands at the scan";
            }
        }
        listed.sort();
        // Joined into one text, so that a failure prints the paths in readable form.
        EXPECT_EQ(listed.join(u'\n').toStdString(), row.launchers.join(u'\n').toStdString());
    }
}

TEST_F(UninstallerScans, CancelledScanInsertsNothingMore)
{
    // Thirty bundles give the scan plenty to insert if it ignored the cancellation.
    for (int i = 0; i < 30; ++i)
        application(*root, QStringLiteral("Applications/A%1.app").arg(i), QStringLiteral("com.example.a%1").arg(i));
    auto tab = QVApplicationsRootNode::nodeWithURL(QUrl::fromLocalFile(QVPathFactory::applicationsDirectory()));
    auto scan = std::make_shared<OPXUninstallerScanApplicationsOperation>();
    scan->setApplicationRootNode(tab);
    // Cancelled before it is queued, so no result is due at all. The completion block must still
    // run, or runAndSettle would wait its full 10 seconds and fail.
    scan->cancel();
    runAndSettle(scan);
    EXPECT_TRUE(scan->wasCancelled());
    EXPECT_EQ(tab->countChildren(), 0);
}

TEST_F(UninstallerScans, RunningApplicationsAreFoundAndOnlyTheSameCopyIsAskedToQuit)
{
    application(*root, QStringLiteral("Applications/Foo.app"), QStringLiteral("com.example.foo"));
    // A bundle folder without an Info.plist has no identifier to compare, so it must count as not
    // running.
    root->dir(QStringLiteral("Applications/NoId.app/Contents"));
    const QString foo = root->path(QStringLiteral("Applications/Foo.app"));
    auto running = std::make_shared<tw::RunningApplicationsFake>();
    // The list of running applications and the terminator are shared by the whole process, so
    // whatever is set here lasts until it is set again.
    tw::RunningApplications::setShared(running);
    QList<qint64> asked;
    // Takes the place of really ending a process: it notes the process id and reports success.
    OPXUninstallerScanApplicationsOperation::setTerminator([&](qint64 pid) {
        asked.append(pid);
        return true;
    });

    // Process 41 has the same identifier but runs from another folder. That is enough to count as
    // running, but not to be asked to quit: the call gives false and the terminator is not
    // reached.
    running->setApplications({{41, QStringLiteral("/elsewhere/Foo.app/Contents/MacOS/Foo"),
                               QStringLiteral("/elsewhere/Foo.app"), QStringLiteral("com.example.foo")}});
    EXPECT_TRUE(OPXUninstallerScanApplicationsOperation::isApplicationAtURLRunning(QUrl::fromLocalFile(foo)));
    EXPECT_FALSE(OPXUninstallerScanApplicationsOperation::terminateApplicationAtURL(QUrl::fromLocalFile(foo)));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(OPXUninstallerScanApplicationsOperation::isApplicationAtURLRunning(
        QUrl::fromLocalFile(root->path(QStringLiteral("Applications/NoId.app")))));

    // Process 42 runs from the very bundle that is asked about, so the request goes through and 42
    // is the one id noted.
    running->setApplications({{42, foo + QStringLiteral("/Contents/MacOS/Foo"), foo, QStringLiteral("com.example.foo")}});
    EXPECT_TRUE(OPXUninstallerScanApplicationsOperation::terminateApplicationAtURL(QUrl::fromLocalFile(foo)));
    EXPECT_EQ(asked, QList<qint64>{42});

    // Both are put back before the test ends. The terminator refers to the local list of ids,
    // which is gone once this function returns.
    OPXUninstallerScanApplicationsOperation::setTerminator({});
    tw::RunningApplications::setShared(nullptr);
}

TEST_F(UninstallerScans, WidgetsListOneLevelWithHiddenEntries)
{
    // The Contents folder inside the widget must not show up, as the scan lists one level. The
    // hidden file does show up, and Foo.wdgt loses its extension in the list.
    root->dir(QStringLiteral("Library/Widgets/Foo.wdgt/Contents"));
    root->file(QStringLiteral("Library/Widgets/.hidden"), "h");
    auto tab = QVDefaultRootNode::nodeWithURL(QUrl::fromLocalFile(QVPathFactory::widgetsLocalDirectory()));
    auto scan = std::make_shared<OPXUninstallerScanWidgetsOperation>();
    scan->setRootNode(tab);
    runAndSettle(scan);
    QStringList listed = names(tab->childObjects());
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral(".hidden"), QStringLiteral("Foo")}));

    // A missing folder gives an empty list.
    auto panes = QVDefaultRootNode::nodeWithURL(QUrl::fromLocalFile(QVPathFactory::preferencesPanesDirectory()));
    // A child from before the scan is put in first, so a count of 0 shows that old entries are
    // cleared, not merely that nothing was added.
    panes->addChild(QVDefaultRootNode::nodeWithURL(QUrl::fromLocalFile(QStringLiteral("/stale"))));
    auto second = std::make_shared<OPXUninstallerScanWidgetsOperation>();
    second->setRootNode(panes);
    runAndSettle(second);
    EXPECT_EQ(panes->countChildren(), 0);
}

TEST_F(UninstallerScans, PluginsAreGroupedFlatUserFirst)
{
    // Two folders lie between Screen Savers and the bundle, yet Foo must appear directly below its
    // category.
    home->dir(QStringLiteral("Library/Screen Savers/Nested/Deeper/Foo.saver/Contents"));
    // The plug-in inside this bundle must not be listed: the search ends at the first bundle it
    // meets. The next line adds a plain file with a capital letter in its extension, which is not
    // listed either.
    home->dir(QStringLiteral("Library/Internet Plug-Ins/Example.bundle/Contents/Inner.plugin"));
    home->file(QStringLiteral("Library/Internet Plug-Ins/x.Bundle"), "no");
    // The same kind of plug-in in both places. User must come before System, although sorting by
    // name would turn them round.
    root->dir(QStringLiteral("Library/QuickLook/System.qlgenerator"));
    home->dir(QStringLiteral("Library/QuickLook/User.qlgenerator"));
    root->dir(QStringLiteral("Library/iTunes/Words.dictionary"));

    auto tab = QVPluginsRootNode::nodeWithURL(QUrl::fromLocalFile(QStringLiteral("/")));
    auto scan = std::make_shared<OPXUninstallerScanPluginsOperation>();
    scan->setRootNode(tab);
    runAndSettle(scan);

    // Nine categories are expected although just four have anything on disk here, so empty ones
    // have to stay in the tree.
    ASSERT_EQ(tab->countChildren(), 9);
    QMap<QString, QStringList> byCategory;
    for (const auto &category : tab->childObjects()) {
        // A category stands for no single folder and has an empty URL; its plug-ins can come from
        // both the home and the system Library.
        EXPECT_TRUE(category->URL().isEmpty());
        byCategory.insert(category->displayName(), names(category->childObjects()));
    }
    EXPECT_EQ(byCategory.value(QStringLiteral("Screen Savers")), QStringList{QStringLiteral("Foo")});
    EXPECT_EQ(byCategory.value(QStringLiteral("Web Browser plugins")), QStringList{QStringLiteral("Example")});
    EXPECT_EQ(byCategory.value(QStringLiteral("QuickLook plugins")),
              (QStringList{QStringLiteral("User"), QStringLiteral("System")}));
    EXPECT_EQ(byCategory.value(QStringLiteral("iTunes plugins")), QStringList{QStringLiteral("Words")});
    // Checked on its own because value gives an empty list for a missing key too, and the next
    // check would then pass without the category.
    EXPECT_TRUE(byCategory.contains(QStringLiteral("Spotlight plugins")));
    EXPECT_TRUE(byCategory.value(QStringLiteral("Spotlight plugins")).isEmpty());
}
