// The leftovers scan over a fixture home: one installed and several removed
// applications with their preference files, saved state, containers and
// Application Support folders.
#include "Classes/Plugins/QuickCleanup/Leftovers/OPXLeftoverItemsOperation.h"
#include "Classes/Plugins/QuickCleanup/OPXLeftoverItem.h"
#include "Classes/Plugins/QuickCleanup/Tree/OPXQuickCleanupTreeController.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/LaunchServices/InstalledApplications.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QCoreApplication>
#include <QMap>

namespace {

using tw::test::TreeBuilder;

// Gathers the items in the order they are delivered. The shared pointers keep them alive after the
// operation that found them is gone.
struct Collector : OPXQuickCleanupOperationDelegate {
    QList<OPXQuickCleanupItem::Ptr> items;
    void quickCleanupOperationDidFindItem(OPXQuickCleanupOperation *, const OPXQuickCleanupItem::Ptr &item) override
    {
        items.append(item);
    }
};

// Runs the scan on this thread and delivers its items.
QMap<QString, OPXLeftoverItem::Ptr> runScan(const std::shared_ptr<OPXLeftoverItemsOperation> &operation)
{
    // Pacing is a static switch on the base class, so turning it off here holds for later
    // operations in the process too, not just this one.
    OPXQuickCleanupOperation::setPacingEnabled(false);
    Collector collector;
    // The delegate is a local of this function, so everything the scan has to deliver must arrive
    // before the function returns.
    operation->setDelegate(&collector);
    operation->setProgress(LUNProgress::progress());
    operation->start();
    // No event loop runs inside a test, so what the scan posted to this thread has to be delivered
    // by hand. Reading the collector before these two calls could miss items.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The map sorts by name, which lets a test compare keys() with a fixed list whatever order the
    // scan reports in. Two items of one name would collapse into the later one, so a duplicate
    // does not show up here.
    QMap<QString, OPXLeftoverItem::Ptr> byName;
    for (const auto &item : std::as_const(collector.items)) {
        auto leftover = std::dynamic_pointer_cast<OPXLeftoverItem>(item);
        // An item of another type is recorded as a failure and left out, so the map holds no null
        // pointers and a null from value() means the name was not found.
        EXPECT_TRUE(leftover) << item->name().toStdString();
        if (leftover)
            byName.insert(leftover->name(), leftover);
    }
    return byName;
}

// Writes the least that makes a bundle here: the Contents/MacOS folder, which also brings Contents
// into being for the plist, and an Info.plist. The identifier is inserted last and so wins over a
// CFBundleIdentifier already in info. A failed ASSERT_TRUE leaves this helper but not the calling
// test.
void makeApplication(TreeBuilder &tree, const QString &bundle, const QString &identifier, QVariantMap info = {})
{
    tree.dir(bundle + QStringLiteral("/Contents/MacOS"));
    info.insert(QStringLiteral("CFBundleIdentifier"), identifier);
    ASSERT_TRUE(tw::writePropertyListFile(tree.path(bundle + QStringLiteral("/Contents/Info.plist")), info,
                                          tw::PropertyListFormat::Xml));
}

class LeftoverItemsTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the two builders take their folders from the
        // environment it sets up.
        TempEnvironmentTest::SetUp();
        home = std::make_unique<TreeBuilder>(env().home());
        root = std::make_unique<TreeBuilder>(env().root());

        // Installed: Tool, with a login helper inside its bundle.
        makeApplication(*root, QStringLiteral("Applications/Utilities/Tool.app"), QStringLiteral("com.acme.Tool"));
        // The helper has an identifier of its own, so its preference file below is recognised as
        // installed only if the search for applications also looks inside Tool.app.
        makeApplication(*root, QStringLiteral("Applications/Utilities/Tool.app/Contents/Library/LoginItems/Helper.app"),
                        QStringLiteral("com.acme.Tool.Helper"));
        home->file(QStringLiteral("Library/Preferences/com.acme.Tool.plist"), "x");
        // The helper's identifier in capitals: the comparison with installed identifiers has to
        // ignore case, or this file would turn up as a removed application's.
        home->file(QStringLiteral("Library/Preferences/COM.ACME.TOOL.HELPER.plist"), "x");
        home->dir(QStringLiteral("Library/Containers/com.acme.Tool"));

        // Removed: Gizmo, with everything it can leave behind.
        home->fileOfSize(QStringLiteral("Library/Preferences/com.acme.Gizmo.plist"), 10);
        // The identifier here is followed by a second suffix. The file has to be counted under
        // com.acme.Gizmo; otherwise the first test would see a further item named
        // com.acme.Gizmo.LSSharedFileList.
        home->fileOfSize(QStringLiteral("Library/Preferences/com.acme.Gizmo.LSSharedFileList.plist"), 20);
        // The file lies inside the savedState folder, and the container below is built the same
        // way. The scan is expected to list the folder itself and to count the bytes within it.
        home->fileOfSize(QStringLiteral("Library/Saved Application State/com.acme.Gizmo.savedState/window.data"), 30);
        home->fileOfSize(QStringLiteral("Library/Containers/com.acme.Gizmo/Data/file"), 40);
        // One letter more than "Gizmo", so an exact comparison misses it and the fuzzy match has
        // to find it.
        home->fileOfSize(QStringLiteral("Library/Application Support/Gizmoo/db"), 50);

        // Removed, with names the fuzzy match must not take.
        home->fileOfSize(QStringLiteral("Library/Preferences/com.acme.Giz.plist"), 1);
        // The folder equals the last part of com.acme.Giz exactly and is still not to be taken, so
        // the length limit has to hold for perfect matches too.
        home->dir(QStringLiteral("Library/Application Support/Giz"));
        home->fileOfSize(QStringLiteral("Library/Preferences/com.acme.AddressBooks.plist"), 1);
        // One letter short of "AddressBooks", so distance alone would accept it. It takes a
        // separate refusal to keep this folder out.
        home->dir(QStringLiteral("Library/Application Support/AddressBook"));

        // Never candidates.
        home->file(QStringLiteral("Library/Preferences/com.Apple.Finder.plist"), "x");
        // "Apple" has a capital letter here and in the preference file above, so an exclusion that
        // compared with the lower-case prefix exactly would let both through.
        home->dir(QStringLiteral("Library/Containers/com.Apple.Finder"));
        home->file(QStringLiteral("Library/Preferences/com.orlanex.Tidewell.plist"), "x");
        // A name without dots does not have the form of a bundle identifier, so it must not be
        // read as one.
        home->file(QStringLiteral("Library/Preferences/loginwindow.plist"), "x");
        // Without its leading dot this would look like one more removed application, so hidden
        // files have to be passed over.
        home->file(QStringLiteral("Library/Preferences/.com.acme.Hidden.plist"), "x");
    }

    QString homePath(const QString &relative) { return env().homePath(relative); }

    // Held by pointer because the builders can be made only in SetUp(), once the environment's
    // folders are known.
    std::unique_ptr<TreeBuilder> home;
    std::unique_ptr<TreeBuilder> root;
};

TEST_F(LeftoverItemsTest, FindsOnlyTheRemovedApplicationsLeftovers)
{
    const auto items = runScan(std::make_shared<OPXLeftoverItemsOperation>());

    // The full list is compared, so the installed, Apple, undotted and hidden names from the
    // fixture are tested by their absence.
    EXPECT_EQ(items.keys(), (QStringList{QStringLiteral("com.acme.AddressBooks"), QStringLiteral("com.acme.Giz"),
                                         QStringLiteral("com.acme.Gizmo")}));
    const OPXLeftoverItem::Ptr gizmo = items.value(QStringLiteral("com.acme.Gizmo"));
    ASSERT_TRUE(gizmo);
    // Folders are expected as whole paths, not as the files within them: removing the container's
    // path is meant to take everything below it along.
    EXPECT_EQ(gizmo->items(), (QSet<QString>{
                                  homePath(QStringLiteral("Library/Preferences/com.acme.Gizmo.plist")),
                                  homePath(QStringLiteral("Library/Preferences/com.acme.Gizmo.LSSharedFileList.plist")),
                                  homePath(QStringLiteral("Library/Saved Application State/com.acme.Gizmo.savedState")),
                                  homePath(QStringLiteral("Library/Containers/com.acme.Gizmo")),
                                  homePath(QStringLiteral("Library/Application Support/Gizmoo")),
                              }));
    // 10 + 20 + 30 + 40 + 50: the two preference files, the saved state, the container and the
    // Gizmoo folder. Losing one of them or counting one twice changes the sum.
    EXPECT_EQ(gizmo->size(), 150u);
    // Leftovers are offered unchecked, so the user has to choose them. The login items scan hands
    // out its items checked.
    EXPECT_EQ(gizmo->checkState(), OPXQuickCleanupItem::Unchecked);

    // "Giz" is too short to match and "AddressBook" is never taken.
    const QSet<QString> onlyPreferences{homePath(QStringLiteral("Library/Preferences/com.acme.Giz.plist"))};
    EXPECT_EQ(items.value(QStringLiteral("com.acme.Giz"))->items(), onlyPreferences);
    // The single path is the preference file; a second one would mean that the AddressBook folder
    // had been taken.
    EXPECT_EQ(items.value(QStringLiteral("com.acme.AddressBooks"))->items().size(), 1);

    // Each identifier is its own item: the identities differ.
    EXPECT_FALSE(*items.value(QStringLiteral("com.acme.Giz")) == *gizmo);
}

// The fuzzy match never takes an installed application's folder, named
// exactly or fuzzily after its name or its identifier; a removed
// application's folder is still taken. The row's tooltip names the real paths.
TEST_F(LeftoverItemsTest, AnInstalledApplicationsFoldersAreNeverLeftovers)
{
    // These two lie in the home folder's Applications, while the fixture's Tool is under the
    // system root, so both places have to count as installed.
    makeApplication(*home, QStringLiteral("Applications/Painter.app"), QStringLiteral("com.acme.Painter"));
    // Bundle name and identifier differ on purpose. A folder named "Sketcher" can be tied to this
    // application only through the last part of its identifier, not through "Studio".
    makeApplication(*home, QStringLiteral("Applications/Studio.app"), QStringLiteral("com.acme.Sketcher"));
    // Folders of the installed applications: a name exactly, a name fuzzily,
    // an identifier's last part. Each removed identifier's name lies within
    // the fuzzy distance of one of them.
    for (const char *folder : {"Painter", "Paintr", "Sketcher"})
        home->fileOfSize(QStringLiteral("Library/Application Support/%1/artwork.psd").arg(QString::fromUtf8(folder)), 300);
    // Each name is a single letter away from a folder: Printer and Pointer from "Painter",
    // Sketches from "Sketcher". By distance alone the removed applications would take folders that
    // belong to installed ones.
    const QStringList removed{QStringLiteral("com.old.Printer"), QStringLiteral("com.old.Pointer"),
                              QStringLiteral("com.old.Sketches")};
    for (const QString &identifier : removed)
        home->fileOfSize(QStringLiteral("Library/Preferences/%1.plist").arg(identifier), 10);

    const auto items = runScan(std::make_shared<OPXLeftoverItemsOperation>());
    for (const QString &identifier : removed) {
        SCOPED_TRACE(identifier.toStdString());
        const OPXLeftoverItem::Ptr item = items.value(identifier);
        ASSERT_TRUE(item);
        // Comparing the whole set shows that no 300-byte folder was added beside the preference
        // file.
        EXPECT_EQ(item->items(), QSet<QString>{homePath(QStringLiteral("Library/Preferences/%1.plist").arg(identifier))});
    }
    // The counterpart to the loop above: Gizmo still gets its fuzzy folder, so the empty results
    // there do not come from matching being switched off altogether.
    const OPXLeftoverItem::Ptr gizmo = items.value(QStringLiteral("com.acme.Gizmo"));
    ASSERT_TRUE(gizmo);
    EXPECT_TRUE(gizmo->items().contains(homePath(QStringLiteral("Library/Application Support/Gizmoo"))));

    // One group holding one item, so index(0, 0) is the group and index(0, 0) below it is the
    // item's row, whose tooltip is read.
    OPXQuickCleanupTreeController tree;
    const auto group = OPXQuickCleanupNode::node();
    group->children().append(OPXQuickCleanupNode::nodeWithItem(gizmo));
    tree.setContent({group});
    QStringList paths = gizmo->items().values();
    // A QSet has no fixed order. The tooltip is expected to list the paths sorted, one to a line,
    // so the expected text is sorted as well.
    paths.sort();
    EXPECT_EQ(tree.data(tree.index(0, 0, tree.index(0, 0)), Qt::ToolTipRole).toString(),
              paths.join(QLatin1Char('\n')));
}

// What an installed application carries, wherever it lies, is no leftover:
// its nested bundles' preferences and containers are not offered, and the
// fuzzy match takes no folder named after its maker or its bundle's name.
// An application installed as a link in an applications folder is installed.
TEST_F(LeftoverItemsTest, NothingOfAnInstalledApplicationIsALeftover)
{
    // There are two kinds of row. Where removed equals identifier, the files belong to the
    // installed bundle and no item may appear. Where they differ, the removed application must
    // appear with its preference file alone, without the folder that resembles its name.
    struct Row {
        const char *name;
        QString bundle;     // below the system root
        QString identifier; // the installed bundle's
        QVariantMap info;
        QString removed;    // an identifier whose preference file is there
        QString folder;     // an Application Support folder within the fuzzy distance of the removed one
        QString link = {};  // below the system root: a link to the bundle, which lies outside the applications folders
    };
    const QString note = QStringLiteral("Applications/Note.app");
    // The last two folder rows depend on one clue each. "Maker Paint" is two edits from
    // "MakerPaints" (a space more, an "s" less) and is protected by the maker in com.maker.Paint.
    // "Quillwrite" is one edit from "Quillwrites", and since neither "Qx" nor "qx7" resembles it,
    // only CFBundleName can tie it to the installed bundle.
    const Row rows[] = {
        {"a bundle four folders down", QStringLiteral("Applications/Maker/Suite/Tools/Old/Deep.app"),
         QStringLiteral("com.deepsea.Deep"), {}, QStringLiteral("com.deepsea.Deep"), {}},
        {"a helper application in Contents/Frameworks", note + QStringLiteral("/Contents/Frameworks/Note Helper.app"),
         QStringLiteral("com.inkwell.Note.helper"), {}, QStringLiteral("com.inkwell.Note.helper"), {}},
        {"an extension", note + QStringLiteral("/Contents/PlugIns/Share.appex"), QStringLiteral("com.inkwell.Note.share"),
         {}, QStringLiteral("com.inkwell.Note.share"), {}},
        {"a folder named after the maker", QStringLiteral("Applications/Paint.app"), QStringLiteral("com.maker.Paint"),
         {}, QStringLiteral("com.gone.MakerPaints"), QStringLiteral("Maker Paint")},
        {"a folder named after the bundle's name", QStringLiteral("Applications/Qx.app"), QStringLiteral("com.acme.qx7"),
         {{QStringLiteral("CFBundleName"), QStringLiteral("Quillwrite")}}, QStringLiteral("com.gone.Quillwrites"),
         QStringLiteral("Quillwrite")},
        {"an application linked into /Applications", QStringLiteral("opt/Linked/Linked.app"),
         QStringLiteral("com.acme.Linked"), {}, QStringLiteral("com.acme.Linked"), {},
         QStringLiteral("Applications/Linked.app")},
    };
    // The outer bundle of the two nested rows. It gets an Info.plist of its own so that the helper
    // and the extension really lie inside an installed application.
    makeApplication(*root, note, QStringLiteral("com.inkwell.Note"));
    for (const Row &row : rows) {
        makeApplication(*root, row.bundle, row.identifier, row.info);
        if (!row.link.isEmpty())
            root->symlink(row.link, root->path(row.bundle));
        home->fileOfSize(QStringLiteral("Library/Preferences/%1.plist").arg(row.removed), 10);
        // The container goes by the installed identifier in every row, so in the folder rows it
        // must not end up among the removed application's paths.
        home->fileOfSize(QStringLiteral("Library/Containers/%1/Data/document").arg(row.identifier), 20);
        if (!row.folder.isEmpty())
            home->fileOfSize(QStringLiteral("Library/Application Support/%1/data").arg(row.folder), 30);
    }

    // One scan serves all rows, which share the same folders. A new row therefore needs
    // identifiers that do not resemble those of the others.
    const auto items = runScan(std::make_shared<OPXLeftoverItemsOperation>());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const OPXLeftoverItem::Ptr item = items.value(row.removed);
        if (row.removed == row.identifier) {
            EXPECT_FALSE(item);
            continue;
        }
        // A failure here ends the test, not just this row, because the pointer is used on the next
        // line.
        ASSERT_TRUE(item);
        EXPECT_EQ(item->items(),
                  QSet<QString>{homePath(QStringLiteral("Library/Preferences/%1.plist").arg(row.removed))});
    }
}

TEST_F(LeftoverItemsTest, StrictSearchTakesOnlyTheExactApplicationSupportFolder)
{
    home->dir(QStringLiteral("Library/Application Support/com.acme.Giz"));
    auto operation = std::make_shared<OPXLeftoverItemsOperation>();
    // Set before the first lookup, so that no folder has been matched the fuzzy way yet.
    operation->setStrictApplicationSupportSearch(true);

    // The gathering is called directly, without start(), so it needs neither delegate nor
    // progress.
    const QSet<QUrl> gizmo = operation->gatherRelatedURLsForBundleIdentifier(QStringLiteral("com.acme.Gizmo"));
    // The five paths of the first test less the Gizmoo folder: two preference files, the saved
    // state and the container.
    EXPECT_EQ(gizmo.size(), 4);
    EXPECT_FALSE(gizmo.contains(QUrl::fromLocalFile(homePath(QStringLiteral("Library/Application Support/Gizmoo")))));
    // Strict search compares with the full identifier and not its last part, so the length limit
    // that keeps "Giz" out of the fuzzy match does not matter here.
    EXPECT_TRUE(operation->gatherRelatedURLsForBundleIdentifier(QStringLiteral("com.acme.Giz"))
                    .contains(QUrl::fromLocalFile(homePath(QStringLiteral("Library/Application Support/com.acme.Giz")))));
}

TEST_F(LeftoverItemsTest, AFuzzyMatchIsTakenByTheFirstIdentifierOnly)
{
    // The same operation serves all the lookups below, because the folders still free to be taken
    // are kept in it. A new one would start with the full list again and the second lookup would
    // prove nothing.
    auto operation = std::make_shared<OPXLeftoverItemsOperation>();
    const QUrl folder = QUrl::fromLocalFile(homePath(QStringLiteral("Library/Application Support/Gizmoo")));

    EXPECT_EQ(operation->findInApplicationSupportForBundleIdentifier(QStringLiteral("com.acme.Gizmo"),
                                                                     QStringLiteral("Gizmo")),
              folder);
    // Taking a folder also strikes it from the free ones, so two items cannot both claim it.
    EXPECT_FALSE(operation->applicationSupportContents().contains(folder));
    // "Gizmos" is one letter from "Gizmoo", as close as "Gizmo" was. It gets nothing because the
    // folder is already taken, so the order of the lookups matters.
    EXPECT_EQ(operation->findInApplicationSupportForBundleIdentifier(QStringLiteral("com.other.Gizmos"),
                                                                     QStringLiteral("Gizmos")),
              std::nullopt);
    // A refused "AddressBook" stays free.
    EXPECT_EQ(operation->findInApplicationSupportForBundleIdentifier(QStringLiteral("com.acme.AddressBooks"),
                                                                     QStringLiteral("AddressBooks")),
              std::nullopt);
    EXPECT_TRUE(operation->applicationSupportContents().contains(
        QUrl::fromLocalFile(homePath(QStringLiteral("Library/Application Support/AddressBook")))));
}

TEST_F(LeftoverItemsTest, InstalledApplicationsAreFoundByIdentifierInAnyCase)
{
    const tw::InstalledApplications installed = tw::InstalledApplications::scan();
    // The query differs in case from the identifier in the Info.plist, and the answer is the
    // bundle's full path inside the fixture's root.
    EXPECT_EQ(installed.pathForBundleIdentifier(QStringLiteral("COM.acme.tool")),
              env().rootPath(QStringLiteral("Applications/Utilities/Tool.app")));
    EXPECT_TRUE(installed.contains(QStringLiteral("com.acme.Tool.Helper")));
    EXPECT_FALSE(installed.contains(QStringLiteral("com.acme.Gizmo")));
    // An empty identifier must count as not installed instead of matching some entry by accident.
    EXPECT_FALSE(installed.contains(QString()));
}

} // namespace
