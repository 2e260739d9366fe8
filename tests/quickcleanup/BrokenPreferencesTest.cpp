// The broken preferences scan and the property-list checker behind it.
#include "Classes/Plugins/QuickCleanup/BrokenPreferences/OPXBrokenPreferencesOperation.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/PropertyListChecker.h"
#include "tests/support/HostilePropertyLists.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QRegularExpression>
#include <QStringEncoder>

namespace {

using tw::test::TreeBuilder;

// Gathers the reported items in the order they arrive. The fixture's scan() keeps one on its stack
// for the length of a single run and turns its list into a map keyed by file name.
struct Collector : OPXQuickCleanupOperationDelegate {
    QList<OPXQuickCleanupItem::Ptr> items;
    void quickCleanupOperationDidFindItem(OPXQuickCleanupOperation *, const OPXQuickCleanupItem::Ptr &item) override
    {
        items.append(item);
    }
};

// A checker that rejects the files named in `rejected` and can run a hook
// while it checks.
class FakeChecker : public tw::PropertyListChecker {
public:
    // True from the start, so a test that installs this checker has its verdicts used until it
    // sets this to false.
    bool available = true;
    QStringList rejected;
    QStringList checked;
    // Runs inside lint(), in the middle of a scan; the cancel test uses it to stop the operation
    // while a file is being checked.
    std::function<void()> whileChecking;

    bool isAvailable() const override { return available; }
    QString lint(const QString &path) override
    {
        // Recorded before the hook runs, so a file whose check cancels the scan still counts as
        // checked. Only the file name is kept, and `rejected` is matched by name too, whatever the
        // folder.
        checked.append(QFileInfo(path).fileName());
        if (whileChecking)
            whileChecking();
        // An empty string means accepted. Any other text is the complaint, starting with the path
        // as lintPropertyListFile() does for a missing file.
        return rejected.contains(QFileInfo(path).fileName()) ? path + QStringLiteral(": rejected") : QString();
    }
};

// A sound binary list whose root is a dictionary. The tests store it whole as the good file and
// cut short as a damaged one, so its size also serves as the expected value for the truncated
// item.
QByteArray binaryDictionary()
{
    return tw::dataFromPropertyList(QVariantMap{{QStringLiteral("key"), QStringLiteral("a value long enough")},
                                                {QStringLiteral("number"), 42}},
                                    tw::PropertyListFormat::Binary);
}

// An XML dictionary as UTF-16 with a byte-order mark.
QByteArray utf16Dictionary()
{
    // The byte-order mark tells a reader the byte order, which the declaration's plain "UTF-16"
    // leaves open.
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encoder.encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\"><dict>"
                                         "<key>Name</key><string>Caf\u00e9</string></dict></plist>\n"));
}

class BrokenPreferencesTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        OPXQuickCleanupOperation::setPacingEnabled(false);
        prefs = std::make_unique<TreeBuilder>(env().homePath(QStringLiteral("Library/Preferences")));
        const QByteArray binary = binaryDictionary();
        // A binary list ends in a trailer that says where its objects are, so the first half keeps
        // a valid header but can't be read.
        prefs->file(QStringLiteral("com.acme.truncated.plist"), binary.left(binary.size() / 2));
        prefs->file(QStringLiteral("com.acme.array.plist"),
                    tw::dataFromPropertyList(QVariantList{QStringLiteral("a")}, tw::PropertyListFormat::Xml));
        // The scan doesn't report an empty file, although lintPropertyListFile() rejects one: the
        // expected lists below leave this name out.
        prefs->file(QStringLiteral("com.acme.empty.plist"));
        prefs->file(QStringLiteral("com.acme.good.plist"), binary);
        // Broken because dict and plist are never closed. The upper-case extension shows that the
        // suffix is matched without regard to case.
        prefs->file(QStringLiteral("com.acme.UPPER.PLIST"), "<plist><dict><key>a</key>");
        prefs->file(QStringLiteral("notes.txt"), "not a property list");
        prefs->dir(QStringLiteral("ByHost"));
        // Files that cannot be read are never called broken.
        prefs->dir(QStringLiteral("com.acme.folder.plist"));
        prefs->symlink(QStringLiteral("com.acme.dangling.plist"), env().homePath(QStringLiteral("nowhere.plist")));
    }
    void TearDown() override
    {
        // The shared checker outlives a test, so it is reset here; otherwise a fake, and the
        // operation its hook holds, would carry over into the next test.
        tw::PropertyListChecker::setShared(nullptr);
        TempEnvironmentTest::TearDown();
    }

    // Runs one operation to its end and returns its findings by name. The collector is gone once
    // this returns, so an operation passed in must not be started again without a new delegate.
    QMap<QString, OPXQuickCleanupItem::Ptr> scan(const std::shared_ptr<OPXBrokenPreferencesOperation> &operation)
    {
        Collector collector;
        operation->setDelegate(&collector);
        operation->setProgress(progress);
        operation->start();
        // Delivers events still queued for this thread before the list is read, so a finding that
        // comes by way of the event queue is not missed.
        QCoreApplication::sendPostedEvents();
        QMap<QString, OPXQuickCleanupItem::Ptr> found;
        for (const auto &item : std::as_const(collector.items))
            found.insert(item->name(), item);
        return found;
    }

    // One object for the whole test: a test that scans twice hands the same progress to both runs,
    // so its counts are only checked after a single scan.
    LUNProgress::Ptr progress = LUNProgress::progress();
    std::unique_ptr<TreeBuilder> prefs;
};

TEST_F(BrokenPreferencesTest, ReportsFilesThatDoNotReadAsADictionary)
{
    // Sound, only in another encoding, so it has to stay out of the findings while still counting
    // towards the progress.
    prefs->file(QStringLiteral("com.acme.utf16.plist"), utf16Dictionary());
    const auto found = scan(std::make_shared<OPXBrokenPreferencesOperation>());
    // QMap keys come sorted by code unit, which puts "UPPER" before "array" and "truncated".
    EXPECT_EQ(found.keys(), (QStringList{QStringLiteral("com.acme.UPPER.PLIST"), QStringLiteral("com.acme.array.plist"),
                                         QStringLiteral("com.acme.truncated.plist")}));
    const auto truncated = found.value(QStringLiteral("com.acme.truncated.plist"));
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->checkState(), OPXQuickCleanupItem::Checked);
    EXPECT_EQ(qint64(truncated->size()), binaryDictionary().size() / 2);
    // Every entry of the folder is a unit, reported or not: the nine from SetUp(), with notes.txt,
    // the two folders and the dangling link among them, plus the UTF-16 file make ten.
    EXPECT_EQ(progress->totalUnitCount(), 10);
    EXPECT_EQ(progress->completedUnitCount(), 10);
}

TEST_F(BrokenPreferencesTest, HostileListsAreListedAsBroken)
{
    QStringList expected{QStringLiteral("com.acme.UPPER.PLIST"), QStringLiteral("com.acme.array.plist"),
                         QStringLiteral("com.acme.truncated.plist")};
    int n = 0;
    for (const tw::test::HostileList &row : tw::test::hostilePropertyLists()) {
        // Numbered from 01 with two digits. The counter also moves on for the row that is not
        // expected, so each name keeps to its row's position.
        const QString name = QStringLiteral("com.hostile.%1.plist").arg(++n, 2, 10, QLatin1Char('0'));
        prefs->file(name, row.bytes);
        // A sound tree, only deeper than we read: not broken.
        if (qstrcmp(row.name, "100,000 nested arrays") != 0)
            expected.append(name);
    }
    const QByteArray xml = tw::dataFromPropertyList(QVariantMap{{QStringLiteral("when"), QDateTime::currentDateTimeUtc()}},
                                                    tw::PropertyListFormat::Xml);
    // Swaps only the date in otherwise sound output of our own writer, so the thirteenth month is
    // the one fault in the file.
    static const QRegularExpression date(QStringLiteral("<date>[^<]*</date>"));
    prefs->file(QStringLiteral("com.hostile.month13.plist"),
                QString::fromUtf8(xml).replace(date, QStringLiteral("<date>2024-13-01T00:00:00Z</date>")).toUtf8());
    expected.append(QStringLiteral("com.hostile.month13.plist"));
    expected.sort();

    QStringList found = scan(std::make_shared<OPXBrokenPreferencesOperation>()).keys();
    found.sort();
    EXPECT_EQ(found, expected);
}

// A well-formed list nested deeper than we read is a limit of ours, not a
// broken file, in whichever Unicode form its declaration names; the same
// list with a fault of its own still is.
TEST_F(BrokenPreferencesTest, AListBeyondOurLimitsIsNotBroken)
{
    // Builds 600 nested arrays under a dictionary root, so the root type can't be the reason for a
    // report. With `closing` at 600 the list is well formed; at 599 one array stays open.
    const auto deep = [](const char *encoding, int closing) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><plist version=\"1.0\"><dict><key>k</key>")
                   .arg(QLatin1String(encoding))
            + QStringLiteral("<array>").repeated(600) + QStringLiteral("</array>").repeated(closing)
            + QStringLiteral("</dict></plist>");
    };
    const auto utf16 = [](const QString &text) {
        // encode() returns a lazy result that refers to the encoder. Converting it to QByteArray
        // in the same expression produces the bytes while the temporary encoder still exists.
        return QByteArray(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom).encode(text));
    };
    prefs->file(QStringLiteral("com.acme.deep.plist"), deep("UTF-8", 600).toUtf8());
    prefs->file(QStringLiteral("com.acme.deepbroken.plist"), deep("UTF-8", 599).toUtf8());
    prefs->file(QStringLiteral("com.acme.deep16.plist"), utf16(deep("UTF-16", 600)));
    prefs->file(QStringLiteral("com.acme.deepbroken16.plist"), utf16(deep("UTF-16", 599)));
    const auto found = scan(std::make_shared<OPXBrokenPreferencesOperation>());
    EXPECT_FALSE(found.contains(QStringLiteral("com.acme.deep.plist")));
    EXPECT_TRUE(found.contains(QStringLiteral("com.acme.deepbroken.plist")));
    EXPECT_FALSE(found.contains(QStringLiteral("com.acme.deep16.plist")));
    EXPECT_TRUE(found.contains(QStringLiteral("com.acme.deepbroken16.plist")));
}

TEST_F(BrokenPreferencesTest, TheCheckersVerdictCountsOnlyWhenACheckerIsInstalled)
{
    auto checker = std::make_shared<FakeChecker>();
    // The file is a sound dictionary, so only the checker's verdict can get it reported.
    checker->rejected = {QStringLiteral("com.acme.good.plist")};
    tw::PropertyListChecker::setShared(checker);

    auto found = scan(std::make_shared<OPXBrokenPreferencesOperation>());
    EXPECT_TRUE(found.contains(QStringLiteral("com.acme.good.plist")));
    EXPECT_TRUE(found.contains(QStringLiteral("com.acme.array.plist"))); // accepted, but not a dictionary
    EXPECT_FALSE(checker->checked.contains(QStringLiteral("notes.txt")));

    // The fake still rejects the good file, but once it is unavailable its verdict is ignored. The
    // truncated file is found all the same, by our own reading.
    checker->available = false;
    found = scan(std::make_shared<OPXBrokenPreferencesOperation>());
    EXPECT_FALSE(found.contains(QStringLiteral("com.acme.good.plist")));
    EXPECT_TRUE(found.contains(QStringLiteral("com.acme.truncated.plist")));
}

TEST_F(BrokenPreferencesTest, CancelStopsBeforeTheNextFile)
{
    auto operation = std::make_shared<OPXBrokenPreferencesOperation>();
    auto checker = std::make_shared<FakeChecker>();
    // Cancels from within the first check. That check runs to its end, and the scan then stops
    // before a second file reaches the checker, hence exactly one name.
    checker->whileChecking = [operation]() { operation->cancel(); };
    tw::PropertyListChecker::setShared(checker);

    scan(operation);
    EXPECT_EQ(checker->checked.size(), 1);
    EXPECT_LT(progress->completedUnitCount(), progress->totalUnitCount());
}

TEST(PropertyListChecker, LintsTheThreeForms)
{
    tw::test::TempEnvironment env;
    TreeBuilder tree(env.home());
    const QByteArray binary = binaryDictionary();
    // `accepted` is the lint verdict and `dictionary` whether the file loads as one. They differ
    // for the XML array, a sound list with the wrong root for preferences. In the Latin-1 row, the
    // byte E9 followed by a space is not valid UTF-8.
    const struct {
        const char *name;
        QByteArray contents;
        bool accepted;
        bool dictionary;
    } rows[] = {
        {"binary.plist", binary, true, true},
        {"truncated.plist", binary.left(binary.size() - 5), false, false},
        {"xml-array.plist", tw::dataFromPropertyList(QVariantList{1}, tw::PropertyListFormat::Xml), true, false},
        {"xml-cut.plist", tw::dataFromPropertyList(QVariantMap{{QStringLiteral("a"), 1}}, tw::PropertyListFormat::Xml).left(60), false, false},
        {"text.plist", "{ Name = \"Value\"; List = (a, b); }", true, true},
        {"text-broken.plist", "{ Name = \"Value\"; ", false, false},
        {"latin1.plist", "caf\xe9 = x;", false, false},
        {"xml-utf16.plist", utf16Dictionary(), true, true},
        {"text-utf16.plist", QByteArray(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)
                                            .encode(QStringLiteral("{ Name = \"Caf\u00e9\"; }"))),
         true, true},
        {"empty.plist", "", false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = tree.file(QString::fromUtf8(row.name), row.contents);
        // An empty message means accepted. On a mismatch the file is linted again to print the
        // complaint.
        EXPECT_EQ(tw::lintPropertyListFile(path).isEmpty(), row.accepted) << tw::lintPropertyListFile(path).toStdString();
        EXPECT_EQ(tw::dictionaryWithContentsOfFile(path).has_value(), row.dictionary);
    }
    EXPECT_FALSE(tw::lintPropertyListFile(tree.path(QStringLiteral("missing.plist"))).isEmpty());
    EXPECT_TRUE(tw::lintPropertyListFile(tree.path(QStringLiteral("missing.plist")))
                    .startsWith(tree.path(QStringLiteral("missing.plist"))));
}

} // namespace
