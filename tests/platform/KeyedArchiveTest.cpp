/*
 * Checks that object graphs survive a trip through a keyed archive and that malformed archives
 * give errors. Some tests encode Node objects with KeyedArchiver and decode the bytes again;
 * others build the object table by hand, turn it into a binary property list and decode that. In
 * the table, objects refer to each other by index, and class entries select the decoder. The
 * fixture registers the Node decoder before each test, as decoding a Node needs a decoder known
 * under its class name.
 */
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrl>

#include <limits>

using tw::ArchivablePtr;
using tw::KeyedArchiver;
using tw::KeyedUnarchiver;
using tw::PlistUID;

namespace {

// A test object with one field for each kind of coder call: object, double, bool, 64-bit integer,
// list and optional pointer. Its class name must match the name the fixture registers, or its
// archives cannot be decoded.
class Node : public tw::Archivable {
public:
    QString name;
    double weight = 0;
    bool flag = false;
    qint64 count = 0;
    QVariantList children; // of ArchivablePtr
    ArchivablePtr peer;

    QString className() const override { return QStringLiteral("TWTestNode"); }
    // The keys here and in decode must stay the same, since values are found by key and not by
    // position.
    void encode(KeyedArchiver &archiver) const override
    {
        archiver.encodeObject(name, QStringLiteral("name"));
        archiver.encodeDouble(weight, QStringLiteral("weight"));
        archiver.encodeBool(flag, QStringLiteral("flag"));
        archiver.encodeInt64(count, QStringLiteral("count"));
        archiver.encodeObject(children, QStringLiteral("children"));
        // A null peer writes no key at all; decode tests for the key and leaves the pointer null
        // when it is absent.
        if (peer)
            archiver.encodeObject(QVariant::fromValue(peer), QStringLiteral("peer"));
    }
    // The coder receives the node only when this returns, after its fields and children are
    // decoded. A peer that leads back to the same node therefore has no finished object to refer
    // to.
    static ArchivablePtr decode(KeyedUnarchiver &coder)
    {
        auto node = std::make_shared<Node>();
        node->name = coder.decodeObjectForKey(QStringLiteral("name")).toString();
        node->weight = coder.decodeDoubleForKey(QStringLiteral("weight"));
        node->flag = coder.decodeBoolForKey(QStringLiteral("flag"));
        node->count = coder.decodeInt64ForKey(QStringLiteral("count"));
        node->children = coder.decodeObjectForKey(QStringLiteral("children")).toList();
        if (coder.containsValueForKey(QStringLiteral("peer")))
            node->peer = coder.decodeArchivableForKey<Node>(QStringLiteral("peer"));
        return node;
    }
};

std::shared_ptr<Node> makeNode(const QString &name)
{
    auto node = std::make_shared<Node>();
    node->name = name;
    return node;
}

// Makes a reference to an entry of the object table by its index. It has its own type because a
// plain integer is an ordinary value and is not followed as a reference.
QVariant ref(quint64 uid)
{
    return QVariant::fromValue(PlistUID{uid});
}

// Converts to the base pointer first, because a QVariant records the type it is given and asNode
// asks for exactly that type.
QVariant wrap(const std::shared_ptr<Node> &node)
{
    return QVariant::fromValue(ArchivablePtr(node));
}

// Gives null when the value holds no archivable object or one of another class, so callers can
// test the result.
std::shared_ptr<Node> asNode(const QVariant &v)
{
    return std::dynamic_pointer_cast<Node>(v.value<ArchivablePtr>());
}

// Builds the outer dictionary of an archive around a given object table. Entry 0 is the null
// marker in these tables, so the root is entry 1 unless a test asks for another index.
QVariantMap archive(const QVariantList &objects, quint64 root = 1)
{
    return {{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
            {QStringLiteral("$version"), qint64(100000)},
            {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), ref(root)}}},
            {QStringLiteral("$objects"), objects}};
}

// Describes a class as the table stores it: its name, then the list of classes from itself up to
// the base.
QVariantMap classEntry(const QString &name)
{
    return {{QStringLiteral("$classname"), name},
            {QStringLiteral("$classes"), QVariantList{name, QStringLiteral("NSObject")}}};
}

// Writes real bytes instead of passing the map on, so the property list parser and the decoder
// both take part. A failure comes back as an invalid value with the error filled in.
QVariant unarchive(const QVariantMap &plist, tw::Error *error)
{
    return KeyedUnarchiver::unarchiveObject(tw::dataFromPropertyList(plist, tw::PropertyListFormat::Binary), error);
}

class KeyedArchiveTest : public ::testing::Test {
protected:
    // This registration is static and serves every unarchiver, unlike setClass, which is called on
    // a single one.
    void SetUp() override { KeyedUnarchiver::registerClass(QStringLiteral("TWTestNode"), &Node::decode); }
};

} // namespace

// The leaf is a child of both a and b, and a is reached through two keys. The test checks that
// this sharing holds in the written table and again between the decoded objects.
TEST_F(KeyedArchiveTest, NestedGraphRoundTripsAndSharedObjectsStayShared)
{
    auto leaf = makeNode(QStringLiteral("leaf"));
    auto a = makeNode(QStringLiteral("a"));
    a->weight = 1.5;
    a->flag = true;
    a->count = -3;
    a->children = {wrap(leaf)};
    auto b = makeNode(QStringLiteral("b"));
    // The invalid value stands for a null element. It must keep its place in the list, so b comes
    // back with two children, not one.
    b->children = {wrap(leaf), QVariant()};

    // The 250 milliseconds are a quarter of a second, which a double holds exactly, so the date
    // can be compared for equality.
    const QDateTime date(QDate(2023, 5, 6), QTime(7, 8, 9, 250), Qt::UTC);
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/Users/someone/Library/Caches/a b"));
    // The values are chosen for their edges: the data starts with a zero byte, so its length is
    // given explicitly, and the largest unsigned 64-bit number does not fit a signed one.
    const QVariantMap root{
        {QStringLiteral("nodes"), QVariantList{wrap(a), wrap(b)}},
        {QStringLiteral("first"), wrap(a)},
        {QStringLiteral("meta"), QVariantMap{{QStringLiteral("date"), date},
                                             {QStringLiteral("url"), url},
                                             {QStringLiteral("data"), QByteArray("\x00\x01", 2)},
                                             {QStringLiteral("big"), std::numeric_limits<quint64>::max()},
                                             {QStringLiteral("paths"), QStringList{QStringLiteral("/Applications")}}}},
    };

    tw::Error error;
    const QByteArray data = KeyedArchiver::archivedData(root, &error);
    ASSERT_FALSE(data.isEmpty()) << error.localizedDescription.toStdString();

    // The layout the platform's own reader expects.
    const QVariantMap plist = tw::propertyListFromData(data).toMap();
    EXPECT_EQ(plist.value(QStringLiteral("$archiver")).toString(), QStringLiteral("NSKeyedArchiver"));
    EXPECT_EQ(plist.value(QStringLiteral("$version")), QVariant(qint64(100000)));
    const QVariantList objects = plist.value(QStringLiteral("$objects")).toList();
    // Index 0 is kept for null, so a reference to 0 means no object.
    EXPECT_EQ(objects.value(0), QVariant(QStringLiteral("$null")));
    EXPECT_TRUE(plist.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root")).canConvert<PlistUID>());
    EXPECT_TRUE(objects.contains(QVariant(classEntry(QStringLiteral("NSArray")))));
    EXPECT_TRUE(objects.contains(QVariant(classEntry(QStringLiteral("NSDate")))));
    // Only Node writes a weight key, so this counts archived nodes; entries that are not maps
    // convert to an empty map and add nothing. Without sharing there would be six: a twice, b once
    // and the leaf three times.
    int nodeObjects = 0;
    for (const QVariant &o : objects)
        nodeObjects += o.toMap().contains(QStringLiteral("weight"));
    EXPECT_EQ(nodeObjects, 3) << "each shared node is archived once";

    const QVariantMap back = KeyedUnarchiver::unarchiveObject(data, &error).toMap();
    ASSERT_FALSE(back.isEmpty()) << error.localizedDescription.toStdString();
    const QVariantList nodes = back.value(QStringLiteral("nodes")).toList();
    ASSERT_EQ(nodes.size(), 2);
    const auto a2 = asNode(nodes.at(0));
    const auto b2 = asNode(nodes.at(1));
    ASSERT_TRUE(a2 && b2);
    EXPECT_EQ(a2->name, QStringLiteral("a"));
    EXPECT_EQ(a2->weight, 1.5);
    EXPECT_TRUE(a2->flag);
    EXPECT_EQ(a2->count, -3);
    // Compares pointers, so an equal copy of a would fail: both keys must lead to the same decoded
    // object.
    EXPECT_EQ(asNode(back.value(QStringLiteral("first"))), a2);
    ASSERT_EQ(b2->children.size(), 2);
    EXPECT_EQ(asNode(a2->children.at(0)), asNode(b2->children.at(0)));
    EXPECT_EQ(asNode(b2->children.at(0))->name, QStringLiteral("leaf"));
    EXPECT_FALSE(b2->children.at(1).isValid());

    const QVariantMap meta = back.value(QStringLiteral("meta")).toMap();
    EXPECT_EQ(meta.value(QStringLiteral("date")).toDateTime(), date);
    EXPECT_EQ(meta.value(QStringLiteral("url")).toUrl(), url);
    EXPECT_EQ(meta.value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(meta.value(QStringLiteral("big")), QVariant(std::numeric_limits<quint64>::max()));
    // A string list comes back as a general list, since the archive has a single array form for
    // both.
    EXPECT_EQ(meta.value(QStringLiteral("paths")), QVariant(QVariantList{QStringLiteral("/Applications")}));
}

TEST_F(KeyedArchiveTest, ArchivedCycleIsRefusedWhenDecoding)
{
    auto a = makeNode(QStringLiteral("a"));
    auto b = makeNode(QStringLiteral("b"));
    a->peer = b;
    b->peer = a;
    // Encoding finishes despite the cycle because an object already in the table is referred to
    // again instead of being written again. The refusal therefore comes when decoding.
    const QByteArray data = KeyedArchiver::archivedData(wrap(a));
    // Done before the assertion, which returns from the test on failure and would leave both nodes
    // holding each other.
    a->peer.reset(); // break the cycle for the leak checker
    ASSERT_FALSE(data.isEmpty());

    tw::Error error;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObject(data, &error).isValid());
    EXPECT_EQ(error.domain, tw::kCocoaErrorDomain);
}

TEST_F(KeyedArchiveTest, ValuesWithoutAnArchivedFormFailTheArchive)
{
    tw::Error error;
    // This type is what an archive uses for its own references, so as an ordinary value it could
    // not be told apart from one. The archive fails as a whole and returns no bytes.
    EXPECT_TRUE(KeyedArchiver::archivedData(QVariantList{QVariant::fromValue(PlistUID{1})}, &error).isEmpty());
    EXPECT_FALSE(error.localizedDescription.isEmpty());
}

TEST_F(KeyedArchiveTest, PlatformLayoutDecodes)
{
    // As the platform's archiver writes an array of a dictionary, a date, a
    // file URL, a mutable string, mutable data and inline values.
    const QVariantList objects{
        QStringLiteral("$null"),
        QVariantMap{{QStringLiteral("NS.objects"), QVariantList{ref(3), ref(10), ref(12), ref(14), ref(16), ref(18), ref(19)}},
                    {QStringLiteral("$class"), ref(2)}},                                               // 1
        QVariantMap{{QStringLiteral("$classname"), QStringLiteral("NSMutableArray")},
                    {QStringLiteral("$classes"), QVariantList{QStringLiteral("NSMutableArray"), QStringLiteral("NSArray"), QStringLiteral("NSObject")}}},
        QVariantMap{{QStringLiteral("NS.keys"), QVariantList{ref(4), ref(5)}},
                    {QStringLiteral("NS.objects"), QVariantList{ref(6), ref(7)}},
                    {QStringLiteral("$class"), ref(8)}},                                               // 3
        QStringLiteral("count"),                                                                       // 4
        QStringLiteral("enabled"),                                                                     // 5
        qint64(12),                                                                                    // 6
        true,                                                                                          // 7
        classEntry(QStringLiteral("NSDictionary")),                                                    // 8
        QVariant(),                                                                                    // 9 (unused)
        QVariantMap{{QStringLiteral("NS.time"), 0.5}, {QStringLiteral("$class"), ref(11)}},            // 10
        classEntry(QStringLiteral("NSDate")),                                                          // 11
        QVariantMap{{QStringLiteral("NS.base"), ref(0)}, {QStringLiteral("NS.relative"), ref(13)},
                    {QStringLiteral("$class"), ref(20)}},                                              // 12
        QStringLiteral("file:///Applications/Some%20App.app/"),                                        // 13
        QVariantMap{{QStringLiteral("NS.string"), QStringLiteral("mutable")}, {QStringLiteral("$class"), ref(15)}},
        classEntry(QStringLiteral("NSMutableString")),                                                 // 15
        QVariantMap{{QStringLiteral("NS.data"), QByteArray("xyz")}, {QStringLiteral("$class"), ref(17)}},
        classEntry(QStringLiteral("NSMutableData")),                                                   // 17
        2.25,                                                                                          // 18
        QStringLiteral("plain"),                                                                       // 19
        classEntry(QStringLiteral("NSURL")),                                                           // 20
    };
    // Nothing refers to entry 9, yet it must stay filled, or every later index would shift by one.
    // A string takes the place of the null before the list is written.
    QVariantList withoutGap = objects;
    withoutGap[9] = QStringLiteral("unused");

    tw::Error error;
    const QVariantList root = unarchive(archive(withoutGap), &error).toList();
    ASSERT_EQ(root.size(), 7) << error.localizedDescription.toStdString();
    // Keys and values are parallel lists: references 4 and 5 give count and enabled, and 6 and 7
    // give 12 and true.
    EXPECT_EQ(root.at(0), QVariant(QVariantMap{{QStringLiteral("count"), qint64(12)}, {QStringLiteral("enabled"), true}}));
    // The stored time is in seconds from the start of 2001 in UTC, so 0.5 becomes 500 milliseconds
    // past that midnight.
    EXPECT_EQ(root.at(1).toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500), Qt::UTC));
    // The base refers to entry 0, the null marker, so the relative part is the whole URL. Its %20
    // turns into a space in the local path.
    EXPECT_EQ(root.at(2).toUrl().toLocalFile(), QStringLiteral("/Applications/Some App.app/"));
    // The mutable string and data classes decode to the same plain values as the ordinary ones.
    EXPECT_EQ(root.at(3), QVariant(QStringLiteral("mutable")));
    EXPECT_EQ(root.at(4), QVariant(QByteArray("xyz")));
    // The last two elements refer straight to a number and a string in the table, with no class
    // dictionary around them.
    EXPECT_EQ(root.at(5), QVariant(2.25));
    EXPECT_EQ(root.at(6), QVariant(QStringLiteral("plain")));
}

TEST_F(KeyedArchiveTest, MalformedArchivesAreErrors)
{
    const QVariantMap arrayClass = classEntry(QStringLiteral("NSArray"));
    // Each row is small and breaks one rule. The dangling rows point past the end of the table, at
    // 99 and 42, and the array at index 1 that lists reference 1 would recurse forever if
    // followed. One dictionary has one key but no values. The row with a plain 1 as an element
    // must fail even though entry 1 exists, because the number is not a reference.
    const struct {
        const char *name;
        QVariantMap plist;
    } rows[] = {
        {"unknown class", archive({QStringLiteral("$null"),
                                   QVariantMap{{QStringLiteral("$class"), ref(2)}},
                                   classEntry(QStringLiteral("SomethingElse"))})},
        {"dangling root", archive({QStringLiteral("$null")}, 99)},
        {"dangling element", archive({QStringLiteral("$null"),
                                      QVariantMap{{QStringLiteral("NS.objects"), QVariantList{ref(42)}}, {QStringLiteral("$class"), ref(2)}},
                                      arrayClass})},
        {"array containing itself", archive({QStringLiteral("$null"),
                                             QVariantMap{{QStringLiteral("NS.objects"), QVariantList{ref(1)}}, {QStringLiteral("$class"), ref(2)}},
                                             arrayClass})},
        {"no class", archive({QStringLiteral("$null"), QVariantMap{{QStringLiteral("NS.objects"), QVariantList{}}}})},
        {"keys without objects", archive({QStringLiteral("$null"),
                                          QVariantMap{{QStringLiteral("NS.keys"), QVariantList{ref(3)}},
                                                      {QStringLiteral("NS.objects"), QVariantList{}},
                                                      {QStringLiteral("$class"), ref(2)}},
                                          classEntry(QStringLiteral("NSDictionary")), QStringLiteral("k")})},
        {"element not a reference", archive({QStringLiteral("$null"),
                                             QVariantMap{{QStringLiteral("NS.objects"), QVariantList{qint64(1)}}, {QStringLiteral("$class"), ref(2)}},
                                             arrayClass})},
        {"not an archive", QVariantMap{{QStringLiteral("root"), qint64(1)}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        tw::Error error;
        // A new error is used for each row, so a message left from an earlier row cannot satisfy
        // these checks.
        EXPECT_FALSE(unarchive(row.plist, &error).isValid());
        EXPECT_EQ(error.domain, tw::kCocoaErrorDomain);
        EXPECT_FALSE(error.localizedDescription.isEmpty());
    }
    tw::Error error;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObject(QByteArray("not a plist"), &error).isValid());
    // Bytes that are no property list fail in the parser, before there is any archive to look at,
    // and the parser's own code must reach the caller.
    EXPECT_EQ(error.code, tw::kPropertyListReadCorruptError);
}

TEST_F(KeyedArchiveTest, ClassesMayBeMappedPerUnarchiver)
{
    // An archive written under an older class name decodes through a mapping
    // set on the unarchiver only.
    auto node = makeNode(QStringLiteral("renamed"));
    QVariantMap plist = tw::propertyListFromData(KeyedArchiver::archivedData(wrap(node))).toMap();
    QVariantList objects = plist.value(QStringLiteral("$objects")).toList();
    // Changes the class entry in place, so its index stays the same and the node's reference to it
    // still holds. Entries that are not maps have no class name and are left alone.
    for (QVariant &o : objects) {
        QVariantMap m = o.toMap();
        if (m.value(QStringLiteral("$classname")) == QVariant(QStringLiteral("TWTestNode")))
            o = classEntry(QStringLiteral("TWOldNode"));
    }
    plist.insert(QStringLiteral("$objects"), objects);

    tw::Error error;
    // No decoder is registered here under the older name, so this must fail; it shows that the
    // success below comes from the mapping.
    EXPECT_FALSE(unarchive(plist, &error).isValid());

    // Takes the parsed map and leaves room to call setClass before anything is decoded, which the
    // static call does not. The mapping has to be set before the root is asked for, as that is
    // when its class is looked up.
    KeyedUnarchiver unarchiver(plist);
    unarchiver.setClass(QStringLiteral("TWOldNode"), &Node::decode);
    const auto back = asNode(unarchiver.decodeObjectForKey(QStringLiteral("root")));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, QStringLiteral("renamed"));
}
