/*
 * Stores a found entry's URL, name, size and mark together with what the scan listed of it and
 * what its removal did. The mutex guards all but the mark and the size, which are atomics. It is
 * not recursive, so methods that need another accessor call it before taking the lock. A scan
 * records the listed entry, the removal takes it through removalEntry() and leaves an outcome, and
 * removedSize() and removalRefused() are read from that outcome. Encoding and decoding go through
 * the accessors, so overridden ones take part.
 */
#include "OPXQuickCleanupItem.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"

#include <QHash>

namespace {

// Stored archives are read by these keys; changing one makes the values saved under it unreadable.
const QString kNameKey = QStringLiteral("name");
const QString kURLKey = QStringLiteral("url");
const QString kSizeKey = QStringLiteral("size");
const QString kCheckStateKey = QStringLiteral("checkState");

// Decoding of stored items works from the first use of this file on.
[[maybe_unused]] const bool kRegistered = (OPXQuickCleanupItem::registerArchiveClasses(), true);

} // namespace

OPXQuickCleanupItem::OPXQuickCleanupItem() = default;

OPXQuickCleanupItem::OPXQuickCleanupItem(PlainInit) : m_checkState(Unchecked) {}

OPXQuickCleanupItem::~OPXQuickCleanupItem() = default;

OPXQuickCleanupItem::Ptr OPXQuickCleanupItem::itemWithURL(const QUrl &url, const QString &name, quint64 size)
{
    Ptr result = item();
    result->setURL(url);
    result->setName(name);
    result->setSize(size);
    return result;
}

QUrl OPXQuickCleanupItem::URL() const
{
    QMutexLocker lock(&m_mutex);
    return m_url;
}

void OPXQuickCleanupItem::setURL(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    m_url = url;
}

QString OPXQuickCleanupItem::name() const
{
    QMutexLocker lock(&m_mutex);
    return m_name;
}

void OPXQuickCleanupItem::setName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_name = name;
}

QString OPXQuickCleanupItem::path() const
{
    const QUrl url = URL();
    // toLocalFile() is also empty for a URL that is not a file URL.
    return url.isEmpty() ? QString() : url.toLocalFile();
}

std::optional<tw::ListedEntry> OPXQuickCleanupItem::removalEntry() const
{
    // Taken before the lock, because path() calls URL(), which locks the same mutex.
    const QString itemPath = path();
    QMutexLocker lock(&m_mutex);
    if (m_listed.type == 0 || itemPath.isEmpty())
        return std::nullopt;
    // `inside` stays null for an entry recorded by its identity alone.
    return tw::ListedEntry{itemPath, m_listed, m_scanStarted, m_beside ? m_beside->inside : nullptr};
}

std::optional<tw::EntryIdentity> OPXQuickCleanupItem::listedIdentity() const
{
    QMutexLocker lock(&m_mutex);
    if (m_listed.type == 0)
        return std::nullopt;
    return m_listed;
}

bool OPXQuickCleanupItem::recordListedEntry(qint64 scanStarted)
{
    // Observing reads the file system, so it runs without the lock; when it fails, an earlier
    // record stays as it was.
    const auto listed = tw::ListedEntry::observe(path(), scanStarted);
    if (!listed)
        return false;
    setListedEntry(*listed);
    return true;
}

void OPXQuickCleanupItem::setListedEntry(const tw::EntryIdentity &identity, qint64 scanStarted)
{
    QMutexLocker lock(&m_mutex);
    m_listed = identity;
    m_scanStarted = scanStarted;
    // A listing kept from before describes the former entry and must not be paired with the new
    // identity.
    if (m_beside)
        m_beside->inside.reset();
}

void OPXQuickCleanupItem::setListedEntry(const tw::ListedEntry &listed)
{
    QMutexLocker lock(&m_mutex);
    m_listed = listed.identity;
    m_scanStarted = listed.scanStarted;
    // A missing listing clears the old one but does not allocate a Beside just to hold nothing.
    if (listed.inside)
        beside().inside = listed.inside;
    else if (m_beside)
        m_beside->inside.reset();
}

// Makes the side record on first need. The caller must hold m_mutex, since this neither locks nor
// protects the reference it returns.
OPXQuickCleanupItem::Beside &OPXQuickCleanupItem::beside()
{
    if (!m_beside)
        m_beside = std::make_unique<Beside>();
    return *m_beside;
}

std::optional<tw::RemovalOutcome> OPXQuickCleanupItem::removalOutcome() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_beside || !m_beside->outcome)
        return std::nullopt;
    return *m_beside->outcome;
}

void OPXQuickCleanupItem::setRemovalOutcome(const std::optional<tw::RemovalOutcome> &outcome)
{
    QMutexLocker lock(&m_mutex);
    // The outcome is stored as a new constant object, so a replacement never alters one already in
    // place; clearing allocates nothing.
    if (outcome)
        beside().outcome = std::make_shared<const tw::RemovalOutcome>(*outcome);
    else if (m_beside)
        m_beside->outcome.reset();
}

quint64 OPXQuickCleanupItem::removedSize() const
{
    const auto outcome = removalOutcome();
    // With a listed size of 100 and 40 bytes removed, this gives 40 if anything was kept and 100
    // if nothing was. Without an outcome it is the listed size as well.
    return outcome && outcome->keptAnything() ? outcome->removedBytes : size();
}

bool OPXQuickCleanupItem::removalRefused() const
{
    const auto outcome = removalOutcome();
    return outcome && outcome->refused;
}

bool OPXQuickCleanupItem::isEqual(const OPXQuickCleanupItem &other) const
{
    // The two URLs are read one after the other, never under both locks, so two threads comparing
    // the same pair in opposite order cannot deadlock.
    const QUrl mine = URL();
    if (mine.isEmpty())
        return false;
    return mine == other.URL();
}

size_t OPXQuickCleanupItem::hash() const
{
    // Built from the URL alone to agree with isEqual(). Changing the URL changes the hash, so an
    // item must not get a new URL while a hashed container holds it.
    return qHash(URL());
}

QString OPXQuickCleanupItem::className() const
{
    return QStringLiteral("OPXQuickCleanupItem");
}

QStringList OPXQuickCleanupItem::classHierarchy() const
{
    return {QStringLiteral("OPXQuickCleanupItem"), QStringLiteral("NSObject")};
}

void OPXQuickCleanupItem::encode(tw::KeyedArchiver &archiver) const
{
    const QString itemName = name();
    const QUrl url = URL();
    // A null name is stored as an invalid variant, while an empty one is stored as a string, so
    // the two stay distinct in what is handed to the archiver.
    archiver.encodeObject(itemName.isNull() ? QVariant() : QVariant(itemName), kNameKey);
    archiver.encodeObject(url.isEmpty() ? QVariant() : QVariant(url), kURLKey);
    archiver.encodeObject(QVariant::fromValue<quint64>(size()), kSizeKey);
    archiver.encodeInt64(checkState(), kCheckStateKey);
}

void OPXQuickCleanupItem::decodeFrom(tw::KeyedUnarchiver &unarchiver)
{
    const QVariant storedName = unarchiver.decodeObjectForKey(kNameKey);
    // A value that is absent or of another type is skipped, leaving the name unset; the URL is
    // treated the same way.
    if (storedName.typeId() == QMetaType::QString)
        setName(storedName.toString());
    const QVariant storedURL = unarchiver.decodeObjectForKey(kURLKey);
    if (storedURL.typeId() == QMetaType::QUrl)
        setURL(storedURL.toUrl());
    const QVariant storedSize = unarchiver.decodeObjectForKey(kSizeKey);
    // An archive without a size gives 0.
    setSize(storedSize.isValid() ? storedSize.toULongLong() : 0);
    setCheckState(unarchiver.decodeInt64ForKey(kCheckStateKey));
}

void OPXQuickCleanupItem::registerArchiveClasses()
{
    tw::KeyedUnarchiver::registerClass(QStringLiteral("OPXQuickCleanupItem"), [](tw::KeyedUnarchiver &unarchiver) {
        // The PlainInit constructor is protected, so std::make_shared cannot reach it.
        auto decoded = std::shared_ptr<OPXQuickCleanupItem>(new OPXQuickCleanupItem(PlainInit{}));
        decoded->decodeFrom(unarchiver);
        return tw::ArchivablePtr(decoded);
    });
}

OPXQuickCleanupItem::Ptr OPXQuickCleanupItem::fromVariant(const QVariant &value)
{
    // The exact type is required: a variant holding a shared pointer to a derived class is another
    // metatype and gives null. toVariant() avoids this by converting to Ptr first.
    if (value.canConvert<Ptr>() && value.metaType() == QMetaType::fromType<Ptr>())
        return value.value<Ptr>();
    // An archivable that is not an item fails the cast and also gives null.
    if (value.metaType() == QMetaType::fromType<tw::ArchivablePtr>())
        return std::dynamic_pointer_cast<OPXQuickCleanupItem>(value.value<tw::ArchivablePtr>());
    return nullptr;
}
