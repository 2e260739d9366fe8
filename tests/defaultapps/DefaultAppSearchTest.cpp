// The application search: batches, the extension and bundle black lists,
// document types of every kind, desktop entries.

#include "Classes/Plugins/DefaultApps/OPXDefaultAppSearch.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/PropertyList.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <future>

using namespace Qt::StringLiterals;

namespace {

// Yields the given paths, once the gate (when given) opens.
class ListEngine : public OPXApplicationsSearchEngineProtocol {
public:
    // Without a gate the future is empty and the walk starts at once.
    explicit ListEngine(QStringList paths, std::shared_future<void> gate = {})
        : m_paths(std::move(paths)), m_gate(std::move(gate))
    {
    }
    void enumerate(const Visit &visit) override
    {
        // Waiting on a future without a state is undefined, so an empty one is skipped.
        if (m_gate.valid())
            m_gate.wait();
        for (const QString &path : std::as_const(m_paths))
            if (!visit(path))
                return;
    }

private:
    QStringList m_paths;
    std::shared_future<void> m_gate;
};

// Turns the search's calls into one list of texts: "start", the size of each batch and "end". A
// test can so compare order and batch sizes in one go.
struct Recorder : OPXDefaultAppSearchProtocol {
    void defaultApplicationsWillBeginSearching() override { events.append(QStringLiteral("start")); }
    void defaultAppDidFindApp(const QList<QVDefaultAppObject> &objects) override
    {
        events.append(QString::number(objects.size()));
        for (const QVDefaultAppObject &object : objects)
            extensions.append(object.extension());
    }
    void defaultApplicationsDidEndSearching() override
    {
        events.append(QStringLiteral("end"));
        ended = true;
    }
    QStringList events;
    // The extensions of all batches in the order of arrival, repeated ones included.
    QStringList extensions;
    // The waiting loops watch this while they let the event loop run.
    bool ended = false;
};

class DefaultAppSearchTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<tw::test::TreeBuilder>(env().root());
    }
    // Writes the given map as the bundle's whole property list and returns the bundle's folder,
    // the parent of "Contents".
    QString bundle(const QString &name, const QVariantMap &info)
    {
        const QString path = tree->dir(QStringLiteral("Applications/") + name + QStringLiteral("/Contents"));
        tw::writePropertyListFile(path + QStringLiteral("/Info.plist"), info, tw::PropertyListFormat::Xml);
        return QFileInfo(path).absolutePath();
    }
    // Takes any variant for the types, so that a test can also pass something that is not a list.
    static QVariantMap documentTypes(const QVariant &types, const QString &identifier = QStringLiteral("com.example.App"))
    {
        return {{QStringLiteral("CFBundleIdentifier"), identifier}, {QStringLiteral("CFBundleDocumentTypes"), types}};
    }
    static QVariantMap type(const QVariant &extensions, const QVariant &contentTypes = {})
    {
        QVariantMap map{{QStringLiteral("CFBundleTypeExtensions"), extensions}};
        // The key is left out altogether when no content types are given, rather than written with
        // an empty value.
        if (contentTypes.isValid())
            map.insert(QStringLiteral("LSItemContentTypes"), contentTypes);
        return map;
    }
    // Runs one whole search over the paths and returns after its end. Meant for one call in a
    // test: the recorder is not emptied, and with ended still true a second call would not wait.
    void run(const QStringList &paths, const QStringList &blackList = {})
    {
        tw::OperationQueue queue;
        auto search = OPXDefaultAppEnumeratorSearch::searchOperationWithQueue(&queue);
        search->setDelegate(&recorder);
        search->setBundlesBlackList(blackList);
        // The paths are copied into the factory and again into each engine, so the walk shares no
        // list with the test.
        search->setSearchAlgorithmClass([paths](const QString &) { return std::make_unique<ListEngine>(paths); });
        search->searchInScope(QStringLiteral("/"));
        QElapsedTimer timer;
        timer.start();
        // The delegate's calls arrive through the event loop, so it has to be run while waiting;
        // the 10 seconds keep a search that never ends from blocking the tests.
        while (!recorder.ended && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(recorder.ended);
    }

    std::unique_ptr<tw::test::TreeBuilder> tree;
    Recorder recorder;
};

TEST_F(DefaultAppSearchTest, ObjectsArriveInBatchesOfOneThenTen)
{
    QVariantList extensions;
    for (int i = 0; i < 25; ++i)
        extensions.append(QStringLiteral("e%1").arg(i));
    const QString app = bundle(QStringLiteral("Many.app"), documentTypes(QVariantList{type(extensions)}));
    // The plain folder comes first and leaves no trace in the events.
    run({tree->dir(QStringLiteral("Applications/Folder")), app});
    // The first object comes alone, then they come in tens, and the end brings the rest: 1 + 10 +
    // 10 + 4 = 25.
    EXPECT_EQ(recorder.events, (QStringList{u"start"_s, u"1"_s, u"10"_s, u"10"_s, u"4"_s, u"end"_s}));
}

TEST_F(DefaultAppSearchTest, DocumentTypesOfEveryKind)
{
    // Of the first list only "jpg" and "JPG" are kept; a wildcard, a dot, a space, "app" and an
    // empty text are dropped. The entries of the wrong kind add nothing, the content type
    // "public.jpeg" gives "jpeg", and the number beside it is skipped.
    const QString photos = bundle(QStringLiteral("Photos.app"),
                                  documentTypes(QVariantList{type(QVariantList{u"jpg"_s, u"JPG"_s, u"*"_s, u"tar.gz"_s, u"a b"_s, u"app"_s, u""_s}),
                                                             QStringLiteral("not a dictionary"),
                                                             type(QStringLiteral("single text")),
                                                             type(QVariant(), QVariantList{u"public.jpeg"_s, 7})}));
    // Here the document types are a dictionary where a list belongs; the bundle then counts as one
    // without extensions.
    const QString broken = bundle(QStringLiteral("Broken.app"), documentTypes(QVariantMap{{u"a"_s, 1}}));
    // The ending is accepted in capitals too, so this is an application, only one that declares
    // nothing.
    const QString notes = tree->dir(QStringLiteral("Applications/Notes.APP")); // no Info.plist
    OPXDefaultAppEnumeratorSearch search;
    QStringList found;
    // Objects are equal without regard to case, so the three found make two distinct ones.
    QSet<QVDefaultAppObject> distinct;
    for (const QVDefaultAppObject &object : search.fileExtensionsForAppByPath(photos)) {
        found.append(object.extension());
        distinct.insert(object);
    }
    EXPECT_EQ(found, (QStringList{u"jpg"_s, u"JPG"_s, u"jpeg"_s}));
    EXPECT_EQ(distinct.size(), 2);
    EXPECT_TRUE(search.fileExtensionsForAppByPath(broken).isEmpty());
    EXPECT_TRUE(search.canURLBeProceed(notes));
    EXPECT_TRUE(search.fileExtensionsForAppByPath(notes).isEmpty());

    run({photos, broken, notes, tree->file(QStringLiteral("Applications/readme.txt"), "x")});
    // Only Photos.app gives objects: the first alone, then the other two. The search reports "JPG"
    // beside "jpg" and leaves it to the receiver to merge them.
    EXPECT_EQ(recorder.events, (QStringList{u"start"_s, u"1"_s, u"2"_s, u"end"_s}));
}

TEST_F(DefaultAppSearchTest, NoApplicationGivesStartAndEndOnly)
{
    run({});
    // Without objects there is no batch of size 0 either.
    EXPECT_EQ(recorder.events, (QStringList{u"start"_s, u"end"_s}));
}

TEST_F(DefaultAppSearchTest, BundleBlackListMatchesWholeIdentifiers)
{
    const QVariantList types{type(QVariantList{u"one"_s})};
    const QStringList paths{bundle(QStringLiteral("A.app"), documentTypes(types, QStringLiteral("com.example.Editor"))),
                            bundle(QStringLiteral("B.app"), documentTypes(QVariantList{type(QVariantList{u"two"_s})}, QStringLiteral("com.example"))),
                            bundle(QStringLiteral("C.app"), documentTypes(QVariantList{type(QVariantList{u"three"_s})}, QStringLiteral("org.com.example.x")))};
    // The pattern has to match the identifier from start to end. It takes com.example.Editor;
    // com.example lacks the second dot, and org.com.example.x holds the pattern only further in,
    // so both stay.
    run(paths, {QStringLiteral("com\\.example\\..*")});
    EXPECT_EQ(recorder.extensions, (QStringList{u"two"_s, u"three"_s}));
}

TEST_F(DefaultAppSearchTest, DesktopEntriesAreReportedBeforeTheWalk)
{
    // The desktop entries' rows arrive while the walk of the disk is still
    // held at its start; the bundles' follow.
    tw::test::TreeBuilder(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications"))
        .file(QStringLiteral("viewer.desktop"), "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true\nMimeType=image/png;\n");
    const QString app = bundle(QStringLiteral("Editor.app"), documentTypes(QVariantList{type(QVariantList{u"txt2"_s})}));

    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    // Guards against opening the gate twice, as a second set_value() would throw.
    bool released = false;
    tw::OperationQueue queue;
    // A failed ASSERT leaves the test early with the walk still at the gate. The guard is declared
    // after the queue and so runs before the queue is destroyed, which lets the walk end.
    const auto release = qScopeGuard([&] {
        if (!released)
            gate.set_value();
    });
    auto search = OPXDefaultAppEnumeratorSearch::searchOperationWithQueue(&queue);
    search->setDelegate(&recorder);
    // Each engine gets its own copy of the shared future, so the factory needs nothing of this
    // test by reference.
    search->setSearchAlgorithmClass([opened, app](const QString &) {
        return std::make_unique<ListEngine>(QStringList{app}, opened);
    });
    search->searchInScope(QStringLiteral("/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.extensions.isEmpty(); }, 10000));
    EXPECT_EQ(recorder.extensions, QStringList{u"png"_s});
    // The gate is still closed, so the search cannot have ended, and png can only have come from
    // the desktop entry.
    EXPECT_FALSE(recorder.ended);

    gate.set_value();
    released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.ended; }, 10000));
    // The list has grown by the bundle's extension at its end; the desktop entry's row is not
    // reported a second time.
    EXPECT_EQ(recorder.extensions, (QStringList{u"png"_s, u"txt2"_s}));
    // An extension with a plus sign is refused, an ordinary one is not.
    EXPECT_TRUE(OPXDefaultAppEnumeratorSearch::isExtensionInBlackList(QStringLiteral("a+b")));
    EXPECT_FALSE(OPXDefaultAppEnumeratorSearch::isExtensionInBlackList(QStringLiteral("docx")));
}

} // namespace

namespace {

TEST(ApplicationsSearchEngineTest, SkipsHiddenItemsEntersNoPackageFollowsNoLink)
{
    tw::test::TempEnvironment env;
    tw::test::TreeBuilder tree(env.root());
    tree.file(QStringLiteral("Applications/A.app/Contents/Info.plist"), "x");
    tree.file(QStringLiteral("Applications/.hidden/B.app/Contents/Info.plist"), "x");
    tree.file(QStringLiteral("Users/x/Tools/C.app/Contents/Info.plist"), "x");
    tree.dir(QStringLiteral("Linked"));
    // The link leads back to the root, so a walk that followed links would go round without end.
    tree.symlink(QStringLiteral("Linked/loop"), env.root());
    QStringList found;
    auto engine = OPXApplicationsSearchEngine::searchEngineWithURL(env.root() + QStringLiteral("/"));
    // Answers true each time, so the walk is never cut short and the list below is complete.
    engine->enumerate([&](const QString &path) {
        found.append(QDir(env.root()).relativeFilePath(path));
        return true;
    });
    // The order in which a folder is read is not fixed, so the paths are sorted before they are
    // compared.
    found.sort();
    // Plain folders and the link itself are reported as well; picking out applications is left to
    // the visitor. "Contents" is missing because a package is not entered, and B.app because the
    // folder above it is hidden.
    EXPECT_EQ(found, (QStringList{u"Applications"_s, u"Applications/A.app"_s, u"Linked"_s, u"Linked/loop"_s, u"Users"_s, u"Users/x"_s,
                                  u"Users/x/Tools"_s, u"Users/x/Tools/C.app"_s}));
}

} // namespace
