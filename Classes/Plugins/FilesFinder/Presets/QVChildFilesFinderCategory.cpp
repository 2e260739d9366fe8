/*
 * Keeps a files finder preset, meaning what to search for and what was found, and moves it in and
 * out of an archive. encode() writes the search settings and the three item lists; the factories
 * set up by registerArchiveClasses() create a bare object and let decodeFrom() fill it. A
 * predicate travels as its format text inside a QVArchivedPredicate and is parsed again on
 * decoding. The filtered list is read and replaced under m_filteredMutex. The two presets at the
 * end fill their texts in setup() and build their own predicates.
 */
#include "Classes/Plugins/FilesFinder/Presets/QVChildFilesFinderCategory.h"

#include "Classes/Plugins/FilesFinder/Presets/QVParentFilesFinderCategory.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/StringTable.h"

#include <QDir>

namespace {

const QString kParentKey = QStringLiteral("parentFilesFinderCategory");
const QString kIconNameKey = QStringLiteral("iconName");
const QString kFilesKey = QStringLiteral("files");
const QString kFilteredFilesKey = QStringLiteral("filteredFiles");
const QString kTempFilesKey = QStringLiteral("tempFilesForRemoveWhileScanning");
const QString kNameKey = QStringLiteral("name");
const QString kWasScanedKey = QStringLiteral("wasScaned");
const QString kSearchURLKey = QStringLiteral("searchURL");
const QString kSubcategoryKey = QStringLiteral("filesFinderSubcategory");
const QString kSearchPredicateKey = QStringLiteral("searchPredicate");
const QString kLimitKey = QStringLiteral("filesCountLimitOfSearch");
const QString kPredicateFormatKey = QStringLiteral("predicateFormat");

// The predicate a new custom preset starts with.
const QString kDefaultPredicateFormat = QStringLiteral("file_name ==[cd] \"\"");

// Items are wrapped as the archiver's base pointer type; decodedItems() casts them back.
QVariantList archivedItems(const QVChildFilesFinderCategory::Items &items)
{
    QVariantList list;
    list.reserve(items.size());
    for (const OPXFilesFinderItem::Ptr &item : items)
        list.append(QVariant::fromValue(tw::ArchivablePtr(item)));
    return list;
}

QVChildFilesFinderCategory::Items decodedItems(const QVariant &value)
{
    QVChildFilesFinderCategory::Items items;
    for (const QVariant &entry : value.toList()) {
        // An entry that is null or of another class is dropped, so the result can be shorter than
        // the archived list.
        if (auto item = std::dynamic_pointer_cast<OPXFilesFinderItem>(entry.value<tw::ArchivablePtr>()))
            items.append(item);
    }
    return items;
}

QUrl homeFolderURL()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

// Static initialization registers the classes, so no explicit call is needed.
[[maybe_unused]] const bool kRegistered = (QVChildFilesFinderCategory::registerArchiveClasses(), true);

} // namespace

void QVArchivedPredicate::encode(tw::KeyedArchiver &archiver) const
{
    archiver.encodeObject(m_format, kPredicateFormatKey);
}

void QVArchivedPredicate::registerArchiveClass()
{
    tw::KeyedUnarchiver::registerClass(QStringLiteral("QVArchivedPredicate"), [](tw::KeyedUnarchiver &unarchiver) {
        // The text is taken unparsed, and a missing key gives an empty one; whether it is a usable
        // predicate is settled in decodeFrom().
        return tw::ArchivablePtr(
            std::make_shared<QVArchivedPredicate>(unarchiver.decodeObjectForKey(kPredicateFormatKey).toString()));
    });
}

QVChildFilesFinderCategory::QVChildFilesFinderCategory() : searchURL(homeFolderURL()) {}

// Used by the factories below, which then take the values from the archive; 0 is also what
// decodeFrom() sets when no limit is stored.
QVChildFilesFinderCategory::QVChildFilesFinderCategory(PlainInit) : filesCountLimitOfSearch(0) {}

QVChildFilesFinderCategory::~QVChildFilesFinderCategory() = default;

QVChildFilesFinderCategory::Items QVChildFilesFinderCategory::filteredFiles() const
{
    QMutexLocker lock(&m_filteredMutex);
    // The list is copied before the lock is released, but the items in it are still the shared
    // ones.
    return m_filteredFiles;
}

void QVChildFilesFinderCategory::setFilteredFiles(const Items &items)
{
    QMutexLocker lock(&m_filteredMutex);
    m_filteredFiles = items;
}

QString QVChildFilesFinderCategory::localizedName() const
{
    if (name.isEmpty())
        return QString();
    return tw::localizedString(name);
}

QStringList QVChildFilesFinderCategory::localizedSteps() const
{
    if (name.isEmpty())
        return {};
    // The preset's name doubles as the file name: "Old Movies" looks for a plist of that name. No
    // such resource means no steps.
    const QString path = tw::Bundle::mainBundle().pathForResource(name, QStringLiteral("plist"));
    if (path.isEmpty())
        return {};
    QStringList steps;
    for (const QVariant &step : tw::readPropertyListFile(path).toList())
        steps.append(step.toString());
    return steps;
}

void QVChildFilesFinderCategory::removeAllDataSource()
{
    files.clear();
    {
        // The inner scope releases the mutex before the last list is cleared.
        QMutexLocker lock(&m_filteredMutex);
        m_filteredFiles.clear();
    }
    tempFilesForRemoveWhileScanning.clear();
}

void QVChildFilesFinderCategory::cleanFilteredFiles()
{
    QMutexLocker lock(&m_filteredMutex);
    m_filteredFiles = Items();
}

QVChildFilesFinderCategory::Items QVChildFilesFinderCategory::filesWithSelectionState(qint64 state) const
{
    Items matching;
    // Walks a copy of the list, so the mutex is not held while the items are asked for their
    // state.
    for (const OPXFilesFinderItem::Ptr &item : filteredFiles()) {
        if (item->checkState() == state)
            matching.append(item);
    }
    return matching;
}

QString QVChildFilesFinderCategory::className() const
{
    return QStringLiteral("QVChildFilesFinderCategory");
}

QStringList QVChildFilesFinderCategory::classHierarchy() const
{
    return {QStringLiteral("QVChildFilesFinderCategory"), QStringLiteral("NSObject")};
}

void QVChildFilesFinderCategory::encode(tw::KeyedArchiver &archiver) const
{
    const auto group = parent();
    // A preset without a group writes a null value.
    archiver.encodeObject(group ? QVariant::fromValue(tw::ArchivablePtr(group)) : QVariant(), kParentKey);
    // Tests for null, not empty: an empty but non-null name is still written as a string.
    archiver.encodeObject(iconName.isNull() ? QVariant() : QVariant(iconName), kIconNameKey);
    archiver.encodeObject(archivedItems(files), kFilesKey);
    archiver.encodeObject(archivedItems(filteredFiles()), kFilteredFilesKey);
    archiver.encodeObject(archivedItems(tempFilesForRemoveWhileScanning), kTempFilesKey);
    archiver.encodeObject(name.isNull() ? QVariant() : QVariant(name), kNameKey);
    archiver.encodeBool(wasScaned, kWasScanedKey);
    archiver.encodeObject(searchURL.isEmpty() ? QVariant() : QVariant(searchURL), kSearchURLKey);
    archiver.encodeInt32(filesFinderSubcategory, kSubcategoryKey);
    const tw::Predicate predicate = searchPredicate();
    // An invalid predicate is written as a null value, on which decodeFrom() leaves the current
    // predicate alone.
    archiver.encodeObject(predicate.isValid()
                              ? QVariant::fromValue(tw::ArchivablePtr(std::make_shared<QVArchivedPredicate>(predicate.predicateFormat())))
                              : QVariant(),
                          kSearchPredicateKey);
    // Encoded as a 64-bit object, not with encodeInt32(), so a large limit is not cut to 32 bits
    // here.
    archiver.encodeObject(QVariant::fromValue<quint64>(filesCountLimitOfSearch), kLimitKey);
}

void QVChildFilesFinderCategory::decodeFrom(tw::KeyedUnarchiver &unarchiver)
{
    // The group reference is left alone: the group being decoded contains
    // this preset, and it sets the parent itself.
    const QVariant icon = unarchiver.decodeObjectForKey(kIconNameKey);
    // The type checks here and below keep the member as it is when the key is missing or holds
    // another type.
    if (icon.typeId() == QMetaType::QString)
        iconName = icon.toString();
    files = decodedItems(unarchiver.decodeObjectForKey(kFilesKey));
    setFilteredFiles(decodedItems(unarchiver.decodeObjectForKey(kFilteredFilesKey)));
    tempFilesForRemoveWhileScanning = decodedItems(unarchiver.decodeObjectForKey(kTempFilesKey));
    // Read before the predicate, because the warning further down quotes the name.
    const QVariant storedName = unarchiver.decodeObjectForKey(kNameKey);
    if (storedName.typeId() == QMetaType::QString)
        name = storedName.toString();
    wasScaned = unarchiver.decodeBoolForKey(kWasScanedKey);
    const QVariant url = unarchiver.decodeObjectForKey(kSearchURLKey);
    if (url.typeId() == QMetaType::QUrl)
        searchURL = url.toUrl();
    filesFinderSubcategory = unarchiver.decodeInt32ForKey(kSubcategoryKey);
    // The cast gives null for a missing value or another class.
    const auto archived = std::dynamic_pointer_cast<QVArchivedPredicate>(
        unarchiver.decodeObjectForKey(kSearchPredicateKey).value<tw::ArchivablePtr>());
    if (archived) {
        tw::Error error;
        m_searchPredicate = tw::Predicate::fromFormat(archived->format(), &error);
        // Text that does not parse must not cost the whole preset: it is logged and replaced with
        // the default comparison, placed in an AND group of one.
        if (!m_searchPredicate.isValid()) {
            qWarning("The stored search of the preset \"%s\" cannot be read (%s); it starts from the default search.",
                     qPrintable(name), qPrintable(error.localizedDescription));
            m_searchPredicate = tw::Predicate::andPredicate({tw::Predicate::fromFormat(kDefaultPredicateFormat)});
        }
    }
    const QVariant limit = unarchiver.decodeObjectForKey(kLimitKey);
    filesCountLimitOfSearch = limit.isValid() ? limit.toULongLong() : 0;
}

void QVChildFilesFinderCategory::registerArchiveClasses()
{
    // A preset's archive contains items and predicates, so their classes are registered along with
    // it, and decoding does not depend on which source file was initialized first.
    OPXFilesFinderItem::registerArchiveClasses();
    QVArchivedPredicate::registerArchiveClass();
    tw::KeyedUnarchiver::registerClass(QStringLiteral("QVChildFilesFinderCategory"), [](tw::KeyedUnarchiver &unarchiver) {
        auto decoded = std::shared_ptr<QVChildFilesFinderCategory>(new QVChildFilesFinderCategory(PlainInit{}));
        decoded->decodeFrom(unarchiver);
        return tw::ArchivablePtr(decoded);
    });
    // Each class has its own entry under the text its className() returns; a new preset subclass
    // needs one as well.
    tw::KeyedUnarchiver::registerClass(QStringLiteral("OPXChildFilesFinderCategoryOldMovies"), [](tw::KeyedUnarchiver &unarchiver) {
        auto decoded = std::shared_ptr<OPXChildFilesFinderCategoryOldMovies>(new OPXChildFilesFinderCategoryOldMovies(PlainInit{}));
        decoded->decodeFrom(unarchiver);
        return tw::ArchivablePtr(decoded);
    });
    tw::KeyedUnarchiver::registerClass(QStringLiteral("QVChildFilesFinderCategoryOldMusic"), [](tw::KeyedUnarchiver &unarchiver) {
        auto decoded = std::shared_ptr<QVChildFilesFinderCategoryOldMusic>(new QVChildFilesFinderCategoryOldMusic(PlainInit{}));
        decoded->decodeFrom(unarchiver);
        return tw::ArchivablePtr(decoded);
    });
}

// Old Movies ---------------------------------------------------------------

OPXChildFilesFinderCategoryOldMovies::OPXChildFilesFinderCategoryOldMovies()
{
    setup();
}

void OPXChildFilesFinderCategoryOldMovies::setup()
{
    // The name is more than a label: localizedName() uses it as string-table key and
    // localizedSteps() as a file name, so changing it affects both. The texts below are translated
    // once, here, while localizedName() looks its text up at each call.
    iconName = QStringLiteral("OldMoviesExplainString.png");
    name = QStringLiteral("Old Movies");
    arrayWithStringsThatExplainFilesSearching = {
        tw::localizedString(QStringLiteral("It will find all video files on your Mac")),
        tw::localizedString(QStringLiteral("Select only the files larger than 500MB which are typically movies")),
        tw::localizedString(QStringLiteral("Show you only files that were not opened for more than a year")),
    };
    localizedDescription = tw::localizedString(QStringLiteral("This filter will find movies you haven't seen for more than a year."));
    filesFinderSubcategory = 0;
}

tw::Predicate OPXChildFilesFinderCategoryOldMovies::searchPredicate() const
{
    // 500 becomes file_size > 500000000, so a file of exactly that size does not match. Only type
    // and size are tested; age is not part of this predicate.
    return predicateForVideoWithMinSizeMegabytes(500);
}

tw::Predicate OPXChildFilesFinderCategoryOldMovies::predicateForVideoWithMinSizeMegabytes(long megabytes)
{
    // The cast comes before the multiplication, so that a 32-bit long cannot overflow: 3000
    // megabytes make 3000000000 bytes, above the signed 32-bit range.
    return tw::Predicate::fromFormat(
        QStringLiteral("file_type == \"video\" AND file_size > %1").arg(qint64(megabytes) * 1000000));
}

QString OPXChildFilesFinderCategoryOldMovies::className() const
{
    return QStringLiteral("OPXChildFilesFinderCategoryOldMovies");
}

QStringList OPXChildFilesFinderCategoryOldMovies::classHierarchy() const
{
    // Runs from the class itself up to the root; a change of base class has to be repeated here.
    return {className(), QStringLiteral("QVChildFilesFinderCategory"), QStringLiteral("NSObject")};
}

// Old Music ----------------------------------------------------------------

QVChildFilesFinderCategoryOldMusic::QVChildFilesFinderCategoryOldMusic()
{
    setup();
}

void QVChildFilesFinderCategoryOldMusic::setup()
{
    iconName = QStringLiteral("OldMusicExplainString.png");
    name = QStringLiteral("Old Music");
    arrayWithStringsThatExplainFilesSearching = {
        tw::localizedString(QStringLiteral("It will find all audio files on your Mac")),
        tw::localizedString(QStringLiteral("Select the files from 1 to 25 MB to keep only songs")),
        tw::localizedString(QStringLiteral("Show you only files that were not opened for more than a year")),
    };
    localizedDescription = tw::localizedString(QStringLiteral("This filter will find songs you haven't listened to for more than a year."));
    filesFinderSubcategory = 4;
}

tw::Predicate QVChildFilesFinderCategoryOldMusic::searchPredicate() const
{
    // 25 gives file_size < 25000000, which leaves out a file of exactly that size.
    return predicateForAudioWithMaxSizeMegabytes(25);
}

tw::Predicate QVChildFilesFinderCategoryOldMusic::predicateForAudioWithMaxSizeMegabytes(long megabytes)
{
    // Same decimal megabytes and widening as in the video predicate, with the comparison turned
    // round to an upper limit.
    return tw::Predicate::fromFormat(
        QStringLiteral("file_type == \"audio\" AND file_size < %1").arg(qint64(megabytes) * 1000000));
}

QString QVChildFilesFinderCategoryOldMusic::className() const
{
    return QStringLiteral("QVChildFilesFinderCategoryOldMusic");
}

QStringList QVChildFilesFinderCategoryOldMusic::classHierarchy() const
{
    return {className(), QStringLiteral("QVChildFilesFinderCategory"), QStringLiteral("NSObject")};
}
