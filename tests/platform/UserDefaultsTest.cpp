/*
 * Checks UserDefaults against a preferences file in a temporary environment. A lookup goes through
 * layers: arguments first, then the stored application domain, then the registered defaults.
 * Instances of one domain in this process share their unsaved changes, which reach the file
 * through synchronize, through a delayed write, or when the last instance goes. The tests read
 * persistentDomain to see what was saved, and write the property list directly to play another
 * process.
 */
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/TempEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <thread>
#include <vector>

using tw::UserDefaults;

namespace {

// The domain also names the file, which is this text followed by .plist.
const QString kDomain = QStringLiteral("com.example.DefaultsTest");

class UserDefaultsTest : public tw::test::TempEnvironmentTest {
protected:
    // Asks UserDefaults for the path instead of building it here, so the tests look wherever the
    // class really writes.
    QString domainFile() const { return UserDefaults::pathForDomain(kDomain); }
};

} // namespace

TEST_F(UserDefaultsTest, ArgumentsBeatApplicationDomainWhichBeatsRegistration)
{
    UserDefaults defaults(kDomain);
    // Each key reaches one layer further: a is only registered, b is also stored, and c is also
    // given as an argument. The text that comes back therefore names the layer that won.
    defaults.registerDefaults({{QStringLiteral("a"), QStringLiteral("registered")},
                               {QStringLiteral("b"), QStringLiteral("registered")},
                               {QStringLiteral("c"), QStringLiteral("registered")}});
    defaults.setObject(QStringLiteral("b"), QStringLiteral("stored"));
    defaults.setObject(QStringLiteral("c"), QStringLiteral("stored"));
    // The first element is the program's path; after it, -c and the element that follows form one
    // name and value.
    defaults.setArguments({QStringLiteral("/path/to/prog"), QStringLiteral("-c"), QStringLiteral("argument")});

    EXPECT_EQ(defaults.stringForKey(QStringLiteral("a")), QStringLiteral("registered"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("b")), QStringLiteral("stored"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("c")), QStringLiteral("argument"));
    // A key found in no layer gives an invalid QVariant, which differs from a stored empty string.
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("none")).isValid());

    // Removing the stored value uncovers the registered one.
    defaults.setObject(QStringLiteral("b"), QVariant());
    // Setting an invalid QVariant removes the key; it does not store an empty value that would go
    // on hiding the registered one.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("b")), QStringLiteral("registered"));
}

TEST_F(UserDefaultsTest, ArgumentValuesAreReadAsTextPropertyListsWhenTheyLookLikeOne)
{
    // A name loses its leading dash and takes the next element as its value. Values in the text
    // property list syntax become lists, dictionaries, data or unquoted strings: <0a0B> gives the
    // two bytes 0x0a and 0x0b, and the quoted x\ty gives x, a tab and y.
    const QVariantMap args = UserDefaults::argumentDomainFromArguments(
        {QStringLiteral("prog"), QStringLiteral("-plugin"), QStringLiteral("FilesFinder"),
         QStringLiteral("-list"), QStringLiteral("(a, \"b c\")"), QStringLiteral("-dict"), QStringLiteral("{k = v;}"),
         QStringLiteral("-data"), QStringLiteral("<0a0B>"), QStringLiteral("-quoted"), QStringLiteral("\"x\\ty\""),
         QStringLiteral("-broken"), QStringLiteral("(unclosed"), QStringLiteral("-trailing")});
    EXPECT_EQ(args.value(QStringLiteral("plugin")), QVariant(QStringLiteral("FilesFinder")));
    EXPECT_EQ(args.value(QStringLiteral("list")), QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b c")}));
    EXPECT_EQ(args.value(QStringLiteral("dict")), QVariant(QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}));
    EXPECT_EQ(args.value(QStringLiteral("data")), QVariant(QByteArray("\x0a\x0b")));
    EXPECT_EQ(args.value(QStringLiteral("quoted")), QVariant(QStringLiteral("x\ty")));
    // An unclosed list does not parse, so the text is kept as it was typed.
    EXPECT_EQ(args.value(QStringLiteral("broken")), QVariant(QStringLiteral("(unclosed")));
    // The last name has no element after it to take as a value, so it is left out.
    EXPECT_FALSE(args.contains(QStringLiteral("trailing")));
}

TEST_F(UserDefaultsTest, TypedReadersInterpretStringsAndNumbers)
{
    UserDefaults defaults(kDomain);
    // One stored value with what each of the four typed readers must make of it.
    struct Row {
        QVariant value;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        QString asString;
    } rows[] = {
        {QStringLiteral("YES"), true, 0, 0.0, QStringLiteral("YES")},
        {QStringLiteral("no"), false, 0, 0.0, QStringLiteral("no")},
        {QStringLiteral("42"), true, 42, 42.0, QStringLiteral("42")},
        {QStringLiteral("2.5"), true, 2, 2.5, QStringLiteral("2.5")},
        {qint64(7), true, 7, 7.0, QStringLiteral("7")},
        {0.0, false, 0, 0.0, QStringLiteral("0")},
        {true, true, 1, 1.0, QStringLiteral("1")},
        {QByteArray("x"), false, 0, 0.0, QString()},
        {QVariant(), false, 0, 0.0, QString()},
    };
    // The readers judge the same value separately: "YES" is true as a bool but 0 as a number,
    // "2.5" is cut to 2 as an integer, and data gives false, zero and an empty string.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value.toString().toStdString());
        // The rows share one key, so each replaces the value before it, and the last, an invalid
        // QVariant, removes it and leaves the readers to their fallbacks.
        defaults.setObject(QStringLiteral("k"), row.value);
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("k")), row.asBool);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("k")), row.asInteger);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("k")), row.asDouble);
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("k")), row.asString);
    }
    // Containers only come back from their own readers; ints are stored as qint64.
    defaults.setObject(QStringLiteral("list"), QStringList{QStringLiteral("a")});
    EXPECT_EQ(defaults.arrayForKey(QStringLiteral("list")), QVariantList{QStringLiteral("a")});
    // A reader for the wrong container returns an empty one and does not convert.
    EXPECT_TRUE(defaults.dictionaryForKey(QStringLiteral("list")).isEmpty());
    defaults.setObject(QStringLiteral("int"), int(3));
    // Compares the type itself, because QVariant's equality converts between number types and
    // would accept an int 3 as well.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("int")).metaType(), QMetaType::fromType<qint64>());
    // A value with no property-list form is refused, leaving the old one.
    defaults.setObject(QStringLiteral("int"), QUrl(QStringLiteral("file:///x")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("int")), 3);
}

TEST_F(UserDefaultsTest, SynchronizeWritesAtomicallyAndMergesOtherProcessesChanges)
{
    UserDefaults defaults(kDomain);
    defaults.setObject(QStringLiteral("mine"), QStringLiteral("one"));
    EXPECT_FALSE(QFileInfo::exists(domainFile())) << "writes wait for synchronize";

    // Another instance of the domain in this process shares the unsaved value.
    {
        // When this instance leaves its scope, defaults still holds the domain, so it is not the
        // last one and its end must not be needed for the write below.
        UserDefaults other(kDomain);
        EXPECT_EQ(other.stringForKey(QStringLiteral("mine")), QStringLiteral("one"));
    }

    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults::persistentDomain(kDomain), (QVariantMap{{QStringLiteral("mine"), QStringLiteral("one")}}));
    // The folder may hold nothing but the finished file: a temporary file left over from the write
    // would show up here.
    EXPECT_EQ(QDir(QFileInfo(domainFile()).absolutePath()).entryList(QDir::Files),
              QStringList{kDomain + QStringLiteral(".plist")});

    // Another process rewrites the file; our pending change must not erase its key.
    QVariantMap outside = UserDefaults::persistentDomain(kDomain);
    // One key is new and one has a changed value, so the merge is tested for both. The key set on
    // defaults afterwards exists only in memory until synchronize.
    outside.insert(QStringLiteral("theirs"), qint64(5));
    outside.insert(QStringLiteral("mine"), QStringLiteral("overwritten outside"));
    ASSERT_TRUE(tw::writePropertyListFile(domainFile(), outside, tw::PropertyListFormat::Xml));
    defaults.setObject(QStringLiteral("pending"), true);

    // The spy is created after setObject, so it records only the signals that synchronize causes.
    QSignalSpy changed(&defaults, &UserDefaults::valueChanged);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("theirs")), 5);
    // This key was saved by the first synchronize and has no unsaved change, so the file's value
    // wins. Only pending changes are laid over what the file holds.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("mine")), QStringLiteral("overwritten outside"));
    const QVariantMap onDisk = UserDefaults::persistentDomain(kDomain);
    EXPECT_EQ(onDisk.value(QStringLiteral("theirs")), QVariant(qint64(5)));
    EXPECT_EQ(onDisk.value(QStringLiteral("pending")), QVariant(true));
    QStringList keys;
    for (const QList<QVariant> &args : changed)
        keys.append(args.at(0).toString());
    // The order of the signals is not part of what is tested, so the keys are sorted. "pending"
    // must be absent, since synchronize wrote its value but did not change it.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("mine"), QStringLiteral("theirs")}));
}

TEST_F(UserDefaultsTest, PendingChangesAreWrittenWhenTheLastInstanceGoes)
{
    {
        // The inner scope ends the only instance without a synchronize, so the write has to come
        // from its destruction.
        UserDefaults defaults(kDomain);
        defaults.setObject(QStringLiteral("k"), qint64(1));
    }
    EXPECT_EQ(UserDefaults::persistentDomain(kDomain).value(QStringLiteral("k")), QVariant(qint64(1)));
}

// A change nobody synchronises still reaches the file soon, so a session
// that ends without the quit path (a crash, a kill at logout) keeps it.
TEST_F(UserDefaultsTest, UnsavedChangesReachTheFileWithoutSynchronize)
{
    UserDefaults defaults(kDomain);
    defaults.setObject(QStringLiteral("kept"), qint64(7));
    // Removing a key that was never there must not cancel or replace the pending write of the
    // other one.
    defaults.removeObject(QStringLiteral("absent"));
    // qWaitFor runs the event loop while it waits, so a delayed write that depends on the loop
    // gets its turn.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return UserDefaults::persistentDomain(kDomain).value(QStringLiteral("kept")) == QVariant(qint64(7)); },
        5000));

    // A later change is written too.
    defaults.setObject(QStringLiteral("kept"), qint64(8));
    // The first delayed write is done by now, so this one passes only if a new change schedules
    // another.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return UserDefaults::persistentDomain(kDomain).value(QStringLiteral("kept")) == QVariant(qint64(8)); },
        5000));
}

TEST_F(UserDefaultsTest, DomainNamesThatLeaveThePreferencesFolderAreRefused)
{
    for (const QString &name : {QStringLiteral("../escape"), QStringLiteral(".."), QStringLiteral("a/b"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        // A refused name has an empty path. The instance can still be created and given values;
        // the refusal surfaces at synchronize, which returns false and fills in the error.
        EXPECT_TRUE(UserDefaults::pathForDomain(name).isEmpty());
        UserDefaults defaults(name);
        defaults.setObject(QStringLiteral("k"), true);
        tw::Error error;
        EXPECT_FALSE(defaults.synchronize(&error));
        EXPECT_EQ(error.domain, tw::kCocoaErrorDomain);
    }
    // One step up from the preferences folder, "../escape" would have landed here.
    EXPECT_FALSE(QFileInfo::exists(env().homePath(QStringLiteral("Library/escape.plist"))));
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndSynchronizersLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kKeysPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Every thread has an instance of its own, but they share the domain's unsaved state,
            // so one thread's change may be written by another's synchronize. The keys, k0-0 to
            // k3-49, do not overlap, so a missing entry means a lost change.
            UserDefaults defaults(kDomain);
            for (int i = 0; i < kKeysPerThread; ++i) {
                defaults.setObject(QStringLiteral("k%1-%2").arg(t).arg(i), qint64(i));
                // Synchronizes at 0, 10, 20, 30 and 40, which leaves the last nine changes to be
                // written by someone else's call or at the end.
                if (i % 10 == 0)
                    defaults.synchronize();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Runs after all joins, so nothing is added any more and the file must hold 4 * 50 = 200 keys.
    UserDefaults(kDomain).synchronize();
    EXPECT_EQ(UserDefaults::persistentDomain(kDomain).size(), kThreads * kKeysPerThread);
}
