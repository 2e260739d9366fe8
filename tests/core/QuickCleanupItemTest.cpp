/*
 * Checks what a cleanup item keeps through an archive and what makes two items equal. The archive
 * tests go through roundTrip, which encodes an object, decodes the bytes and converts the result
 * back to an item, so both directions are tested together. PartialItem supplies an archive that
 * holds a name and a URL but no size or check state. Equality is tested on items built in memory.
 */
#include "Classes/Plugins/QuickCleanup/OPXLeftoverItem.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"

#include <gtest/gtest.h>

#include <QHash>
#include <limits>

namespace {

QUrl fileUrl(const char *path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

// An archived object of the item's class with only the keys given.
class PartialItem : public tw::Archivable {
public:
    // The item's own class name makes the unarchiver build an OPXQuickCleanupItem, so the absent
    // keys are filled by its decoder.
    QString className() const override { return QStringLiteral("OPXQuickCleanupItem"); }
    void encode(tw::KeyedArchiver &archiver) const override
    {
        archiver.encodeObject(QStringLiteral("Old cache"), QStringLiteral("name"));
        archiver.encodeObject(fileUrl("/Users/a/Library/Caches/x"), QStringLiteral("url"));
    }
};

// Failures are reported with the error's text but do not end the test, so callers assert the
// returned pointer before they use it.
OPXQuickCleanupItem::Ptr roundTrip(const tw::ArchivablePtr &object)
{
    tw::Error error;
    const QByteArray data = tw::KeyedArchiver::archivedData(QVariant::fromValue(object), &error);
    EXPECT_FALSE(data.isEmpty()) << error.localizedDescription.toStdString();
    const QVariant decoded = tw::KeyedUnarchiver::unarchiveObject(data, &error);
    EXPECT_TRUE(decoded.isValid()) << error.localizedDescription.toStdString();
    return OPXQuickCleanupItem::fromVariant(decoded);
}

} // namespace

TEST(QuickCleanupItem, NewItemIsMarkedAndDecodedItemWithoutStateIsNot)
{
    EXPECT_EQ(OPXQuickCleanupItem().checkState(), OPXQuickCleanupItem::Checked);

    const OPXQuickCleanupItem::Ptr decoded = roundTrip(std::make_shared<PartialItem>());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->checkState(), OPXQuickCleanupItem::Unchecked);
    EXPECT_EQ(decoded->size(), 0u);
    EXPECT_EQ(decoded->name(), QStringLiteral("Old cache"));
    EXPECT_EQ(decoded->path(), QStringLiteral("/Users/a/Library/Caches/x"));
}

TEST(QuickCleanupItem, ArchiveKeepsEveryValueIncludingTheLargestSize)
{
    // A double would round 2^64 - 1 to 2^64, so this size shows that no precision is lost.
    auto item = OPXQuickCleanupItem::itemWithURL(fileUrl("/tmp/ä b"), QStringLiteral("ä b"),
                                                 std::numeric_limits<quint64>::max());
    // Mixed is neither a new item's state nor the decoder's default, so finding it again proves it
    // was stored.
    item->setCheckState(OPXQuickCleanupItem::Mixed);

    const OPXQuickCleanupItem::Ptr decoded = roundTrip(item);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(decoded->name(), item->name());
    EXPECT_EQ(decoded->URL(), item->URL());
    EXPECT_EQ(decoded->checkState(), OPXQuickCleanupItem::Mixed);

    auto leftover = std::make_shared<OPXLeftoverItem>();
    leftover->setURL(fileUrl("/leftovers/com.example.gone"));
    // The added path does not survive: the leftover decodes as its own class with no items.
    leftover->addItem(QStringLiteral("/a"));
    const OPXQuickCleanupItem::Ptr decodedLeftover = roundTrip(leftover);
    ASSERT_TRUE(std::dynamic_pointer_cast<OPXLeftoverItem>(decodedLeftover));
    EXPECT_TRUE(std::dynamic_pointer_cast<OPXLeftoverItem>(decodedLeftover)->items().isEmpty());
}

TEST(QuickCleanupItem, IdentityIsTheUrlAlone)
{
    // a and b share only the URL; other shares a's name and size but not its URL.
    auto a = OPXQuickCleanupItem::itemWithURL(fileUrl("/x/cache"), QStringLiteral("one"), 1);
    auto b = std::make_shared<OPXLeftoverItem>();
    b->setURL(fileUrl("/x/cache"));
    b->setName(QStringLiteral("two"));
    b->setSize(99);
    b->setCheckState(OPXQuickCleanupItem::Unchecked);
    auto other = OPXQuickCleanupItem::itemWithURL(fileUrl("/x/other"), QStringLiteral("one"), 1);

    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_TRUE(b->isEqual(*a));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(*other));

    OPXQuickCleanupItem noUrl;
    // Having no URL does not count as having the same one, even against itself.
    EXPECT_FALSE(noUrl.isEqual(noUrl));
    EXPECT_FALSE(noUrl.isEqual(*a));
    EXPECT_TRUE(noUrl.path().isEmpty());
}
