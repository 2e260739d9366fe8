/*
 * Builds the tree of preset groups, keeps it in the presets file, and turns a preset's predicate
 * into a metadata query plus filters and cuts for the results. editPredicate takes the path and
 * extension comparisons out of the predicate into the preset's lists and returns the rest in the
 * query's keys. The path and extension filters then test results against those lists, and
 * editResultsOfCategory trims the selected preset's files to its top N. Filtering and cutting work
 * on m_selectedCategory, so it must be set, and its predicate translated, before they run.
 */
#include "Classes/Plugins/FilesFinder/QVFilesFinderModel.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/StringTable.h"
#include "core/KZPPathController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

using tw::Predicate;
using Op = Predicate::Operator;

// Keys of the root dictionary in the presets file. Saving writes an entry for every loaded group,
// while loadCustomPresetsFiles takes back only the custom one.
const QString kCustomPresetsKey = QStringLiteral("CustomPresetsFiles");
const QString kVideoKey = QStringLiteral("VideoFiles");
const QString kAudioKey = QStringLiteral("AudioFiles");
const QString kOtherKey = QStringLiteral("OtherFiles");

// The first two are editor keys that extract takes out of a predicate; the kMDItem names are
// Spotlight attributes that the query itself understands.
const QString kFilePathKey = QStringLiteral("file_path");
const QString kFileExtensionKey = QStringLiteral("file_extension");
const QString kContentTypeTreeKey = QStringLiteral("kMDItemContentTypeTree");
const QString kFSNameKey = QStringLiteral("kMDItemFSName");

// One table row. The texts are English keys of the string table: makePreset translates the steps
// and the description, but stores the name as it is, because localizedName translates it on
// reading.
struct BuiltInPreset {
    qint32 number;
    const char *name;
    const char *icon;
    QList<const char *> steps;
    const char *description;
};

// The built-in presets, in outline order within their groups.
const QList<BuiltInPreset> &builtInPresets()
{
    // Numbers 0 and 4 have no row, since those presets are classes of their own. The numbers are
    // also what cutForNumber and builtInPredicate switch on, so a row cannot be renumbered alone.
    static const QList<BuiltInPreset> presets = {
        {1, "All Movies", "AllMoviesExplainString.png",
         {"It will find all video files on your Mac", "Select only the files larger than 500MB which are typically movies",
          "Show you the list of results"},
         "This filter will find all movies on your Mac."},
        {2, "25 Latest Movies", "25LatestMoviesExplainString.png",
         {"It will find all video files on your Mac", "Select only the files larger than 500MB which are typically movies",
          "Show you only top 25 last opened files"},
         "This filter will find the 25 most recent movies your have watched."},
        {3, "Short Videos", "ShortVideosExplainString.png",
         {"It will find all video files on your Mac", "Select the files smaller than 500MB to keep only short videos",
          "Show you the list of results"},
         "This filter will find all short videos on your Mac."},
        {5, "Oldest 100", "Oldest100MusicsExplainString.png",
         {"It will find all audio files on your Mac", "Select the files from 1 to 25 MB to keep only songs",
          "Show you only top 100 files opened least recently"},
         "This filter will find 100 oldest audio files on your Mac."},
        {6, "50 Latest", "Latest50MusicsExplainString.png",
         {"It will find all audio files on your Mac", "Select the files from 1 to 25 MB to keep only songs",
          "Show you only top 50 last opened files"},
         "This filter will find 50 recent songs you've listened to."},
        {7, "Audiobooks", "AudiobooksExplainString.png",
         {"It will find all .m4b files on your Mac", "Select the files larger than 25 MB to keep only valid audiobooks",
          "Show you the list of results"},
         "This filter will find all audiobooks on your Mac."},
        {8, "Old Photos", "OldPhotosExplainString.png",
         {"It will find all graphical files on your Mac", "Select the files bigger than 256 KB to keep only photos",
          "Show you only files that were not opened for more than a year"},
         "This filter will find all photos you haven't seen for more than a year."},
        {9, "50 Largest Documents", "Largest50DocsExplainString.png",
         {"It will find all document files on your Mac", "Sort the files by size", "Show you only top 50 largest files"},
         "This filter will find the 50 largest documents on your Mac."},
        {10, "50 Recent Documents", "Recent50DocsExplainString.png",
         {"It will find all document files on your Mac", "Sort the files by last opened date",
          "Show you only top 50 last opened files"},
         "This filter will find the 50 most recently opened documents on your Mac."},
        {11, "50 Largest Archives", "Largest50ArchivesExplainString.png",
         {"It will find all archive files on your Mac", "Sort the files by size", "Show you only top 50 largest files"},
         "This filter will find 50 largest archive files on your Mac."},
        {12, "Applications", "ApplicationsExplainString.png",
         {"It will find all .dmg and .app files on your Mac", "Show you the list of results"},
         "This filter will find all applications on your Mac."},
    };
    return presets;
}

Predicate builtInPredicate(qint32 number)
{
    // Presets that share a predicate differ only in their cut: 1 shows every match, while 2 keeps
    // the 25 last used. Sizes are decimal, so 500000000 is 500 MB.
    switch (number) {
    case 1:
    case 2:
        return QVFilesFinderModel::predicateForAllMoviesSubcategoryAnd25LatestMoviesSubcategoryWithFileSizeInBytesGraterThan(500000000);
    case 3:
        return QVFilesFinderModel::predicateForShortVideosSubcategoryWithFileSizeInBytesLessThan(500000000);
    case 5:
    case 6:
        // The upper bound comes first, then the lower: file_size < 25000000 AND file_size >
        // 1000000. Both are exclusive.
        return QVFilesFinderModel::predicateForOldest100MusicSubcategoryAnd50LatestMusicSubcategoryWithFileSizeInBytesLessThan(25000000, 1000000);
    case 7:
        return QVFilesFinderModel::predicateForAudiobooksMusicSubcategoryWithFileSizeInBytesGraterThan(25000000);
    case 8:
        return QVFilesFinderModel::predicateForOldPhotosSubcategoryWithFileSizeInBytesGraterThan(256000, 31556926);
    case 9:
    case 10:
        return QVFilesFinderModel::predicateFor50LargestDocumentsSubcategoryAnd50ResentDocumentsSubcategory();
    case 11:
        return QVFilesFinderModel::predicateFor50LargestArchivesSubcategory();
    case 12:
        return QVFilesFinderModel::predicateForApplicationsSubcategory();
    default:
        return {};
    }
}

// The cut of a preset number: sort key, ascending, N.
struct Cut {
    // "size" compares sizes; sortFilesByKey takes any other key as the last-use date. Descending
    // order keeps the largest or latest results, ascending the oldest.
    const char *key;
    bool ascending;
    quint64 count;
};

std::optional<Cut> cutForNumber(qint32 number)
{
    // Every number that editResultsOfCategory lists must have a case here, because it reads the
    // optional without testing it.
    switch (number) {
    case 2: return Cut{"lastAccessDate", false, 25};
    case 5: return Cut{"lastAccessDate", true, 100};
    case 6: return Cut{"lastAccessDate", false, 50};
    case 9: return Cut{"size", false, 50};
    case 10: return Cut{"lastAccessDate", false, 50};
    case 11: return Cut{"size", false, 50};
    default: return std::nullopt;
    }
}

// The leading-digits value after an optional sign (0 without digits).
qint64 integerValue(const QString &text)
{
    // Reading stops at the first character that is no digit: "12abc" gives 12, "-3" gives -3 and
    // "abc" gives 0.
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        // Stops while one more digit still fits: at the limit of 922337203685477579, times ten
        // plus 9 is just below the 64-bit maximum. Further digits are ignored.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            break;
        value = value * 10 + (text.at(i).unicode() - '0');
    }
    return negative ? -value : value;
}

QStringList sortedNumerically(QStringList numbers)
{
    // Comparing as numbers puts "10" after "9", the ascending order freeNumber relies on. Texts
    // with equal values fall back to text order, so the result does not depend on the input order.
    std::stable_sort(numbers.begin(), numbers.end(), [](const QString &a, const QString &b) {
        const qint64 x = integerValue(a), y = integerValue(b);
        return x != y ? x < y : a < b;
    });
    return numbers;
}

QString canonical(const QString &text)
{
    // Decomposes accented letters, so that an é stored as one character matches an e followed by a
    // combining accent, a form file names on a Mac can have.
    return text.normalized(QString::NormalizationForm_D);
}

// --- Translation helpers ----------------------------------------------------

bool containsCompound(const Predicate &p, Predicate::Type type)
{
    if (!p.isCompound())
        return false;
    // A compound of one prints without its joining word.
    if (p.type() == type && p.subpredicates().size() > 1)
        return true;
    // A compound of the other kind, or of one child, still passes the question down, so an AND
    // nested inside an OR is found.
    for (const Predicate &sub : p.subpredicates()) {
        if (containsCompound(sub, type))
            return true;
    }
    return false;
}

int operationCode(const Predicate &comparison)
{
    // Only the operator is carried over; options such as case insensitivity are not. Code 0 makes
    // testOperation answer false, so under AllConditions one such comparison rejects every result.
    switch (comparison.op()) {
    case Op::BeginsWith: return QVFilesFinderModel::BeginsWith;
    case Op::Contains: return QVFilesFinderModel::Contains;
    case Op::EndsWith: return QVFilesFinderModel::EndsWith;
    case Op::Equal: return QVFilesFinderModel::Is;
    case Op::NotEqual: return QVFilesFinderModel::IsNot;
    default: return 0; // answers no result
    }
}

QString valueText(const QVariant &value)
{
    // The condition lists hold text only, so a date is written in ISO form.
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODate);
    return value.toString();
}

Predicate compoundOf(Predicate::Type type, const QList<Predicate> &children)
{
    // An invalid predicate stands for "nothing left", which extract tests with isValid before it
    // keeps a part.
    if (children.isEmpty())
        return {};
    // A single child takes the place of its compound, so a tree that lost its other conditions
    // does not keep an empty shell around the last one.
    if (children.size() == 1)
        return children.first();
    // Nested compounds of the same kind join their parent.
    QList<Predicate> flat;
    // One level is enough here because the callers build from the leaves up: with B AND C already
    // joined, A AND (B AND C) becomes A AND B AND C.
    for (const Predicate &child : children) {
        if (child.type() == type)
            flat.append(child.subpredicates());
        else
            flat.append(child);
    }
    return type == Predicate::Type::And ? Predicate::andPredicate(flat) : Predicate::orPredicate(flat);
}

// Takes every comparison on `key` out of the tree, in text order; the rest,
// or an invalid predicate when nothing remains.
Predicate extract(const Predicate &p, const QString &key, QList<int> &codes, QStringList &values)
{
    if (p.type() == Predicate::Type::Comparison) {
        if (p.keyPath() != key)
            return p;
        // Code and value are appended together, so equal indexes in the two lists belong to one
        // comparison; runFilter depends on this pairing.
        codes.append(operationCode(p));
        values.append(valueText(p.value()));
        return {};
    }
    // Whatever is neither a comparison nor a compound is dropped, so rewrite later meets only
    // those two.
    if (!p.isCompound())
        return {};
    QList<Predicate> rest;
    // With the key file_path, file_path BEGINSWITH "/a" AND file_size > 5 adds BeginsWith and "/a"
    // to the lists, and only file_size > 5 is kept.
    for (const Predicate &sub : p.subpredicates()) {
        const Predicate kept = extract(sub, key, codes, values);
        if (kept.isValid())
            rest.append(kept);
    }
    return compoundOf(p.type(), rest);
}

Predicate typeIs(const QString &type)
{
    // The content type tree of an item lists its own type and all the types it conforms to, so
    // equality with a general type such as public.movie also finds the specific formats below it.
    return Predicate::comparison(kContentTypeTreeKey, Op::Equal, type);
}

Predicate typeIsNot(const QString &type)
{
    return Predicate::comparison(kContentTypeTreeKey, Op::NotEqual, type);
}

// The content-type condition of a type group; invalid for an unknown group.
Predicate typeGroupCondition(const QString &group)
{
    if (group == QLatin1String("video"))
        return typeIs(QStringLiteral("public.movie"));
    if (group == QLatin1String("audio"))
        return typeIs(QStringLiteral("public.audio"));
    if (group == QLatin1String("pictures"))
        return typeIs(QStringLiteral("public.image"));
    // A document must conform to both types, hence AND, where the applications and archives groups
    // accept any one of theirs.
    if (group == QLatin1String("documents"))
        return Predicate::andPredicate({typeIs(QStringLiteral("public.composite-content")), typeIs(QStringLiteral("public.data"))});
    if (group == QLatin1String("applications"))
        return Predicate::orPredicate({typeIs(QStringLiteral("com.apple.application-bundle")),
                                       typeIs(QStringLiteral("com.apple.disk-image-udif")),
                                       typeIs(QStringLiteral("com.sun.java-archive"))});
    if (group == QLatin1String("archives")) {
        QList<Predicate> any;
        for (const char *type : {"org.gnu.gnu-tar-archive", "public.tar-archive", "org.gnu.gnu-zip-archive",
                                 "org.gnu.gnu-zip-tar-archive", "public.bzip2-archive", "public.tar-bzip2-archive",
                                 "com.apple.binhex-archive", "com.apple.macbinary-archive", "com.allume.stuffit-archive"})
            any.append(typeIs(QString::fromLatin1(type)));
        // Office Open XML and OpenDocument files are zip packages too; the two exclusions keep
        // such documents out of the archives.
        any.append(Predicate::andPredicate({typeIs(QStringLiteral("public.zip-archive")),
                                            typeIsNot(QStringLiteral("org.openxmlformats.openxml")),
                                            typeIsNot(QStringLiteral("org.oasis-open.opendocument"))}));
        return Predicate::orPredicate(any);
    }
    return {};
}

bool isDateKey(const QString &key)
{
    return key == QLatin1String("creation_date") || key == QLatin1String("modification_date")
        || key == QLatin1String("access_date");
}

// Editor keys and operators to the query's.
Predicate rewrite(const Predicate &p)
{
    if (p.isCompound()) {
        // Children are rewritten first and joined afterwards, so a type group that expands to a
        // compound can merge with its parent: "documents" AND file_size > 5 ends as three
        // conditions side by side.
        QList<Predicate> children;
        for (const Predicate &sub : p.subpredicates())
            children.append(rewrite(sub));
        return compoundOf(p.type(), children);
    }
    const QString key = p.keyPath();
    Op op = p.op();
    if (isDateKey(key)) {
        // A time span is stored as LIKE ("is within") or MATCHES ("is not
        // within") with the date it reaches back to.
        if (op == Op::Like)
            op = Op::Greater;
        else if (op == Op::Matches)
            op = Op::Less;
    }
    // Path and extension comparisons do not reach this point, because extract has removed them;
    // their CONTAINS is tested by testOperation instead.
    if (op == Op::Contains)
        op = Op::In;
    // Only equality with a known group name expands. Another operator, or a text
    // typeGroupCondition does not know, goes on as a plain comparison on the content type tree.
    if (key == QLatin1String("file_type") && op == Op::Equal && p.value().typeId() == QMetaType::QString) {
        const Predicate group = typeGroupCondition(p.value().toString());
        if (group.isValid())
            return group;
    }
    static const QMap<QString, QString> keys = {
        {QStringLiteral("file_name"), kFSNameKey},
        {QStringLiteral("creation_date"), QStringLiteral("kMDItemContentCreationDate")},
        {QStringLiteral("modification_date"), QStringLiteral("kMDItemContentModificationDate")},
        {QStringLiteral("access_date"), QVFilesFinderModel::determineAccessDateKey()},
        {QStringLiteral("file_size"), QStringLiteral("kMDItemFSSize")},
        {QStringLiteral("file_type"), kContentTypeTreeKey},
    };
    // A key without an entry in the map is passed on unchanged, and the comparison keeps its
    // options.
    return Predicate::comparison(keys.value(key, key), op, p.value(), p.options());
}

// Nested compounds of the same kind join their parent, all the way down.
Predicate flattened(const Predicate &p)
{
    if (!p.isCompound())
        return p;
    QList<Predicate> children;
    for (const Predicate &sub : p.subpredicates())
        children.append(flattened(sub));
    return compoundOf(p.type(), children);
}

} // namespace

QVFilesFinderModel::QVFilesFinderModel()
{
    // Decoding needs the classes registered, so this precedes any load; the group's registration
    // covers the presets too.
    QVParentFilesFinderCategory::registerArchiveClasses();
}

// --- The tree ---------------------------------------------------------------

void QVFilesFinderModel::createFilesFinderTree()
{
    // Set before the groups are built, because makePreset copies it into presets 0, 4 and 8; this
    // way all three share one age limit.
    m_lastYearDate = tw::Clock::now().addSecs(-kOneYearInSeconds);
    loadVideoFiles();
    loadAudioFiles();
    loadOtherFiles();
    loadCustomPresetsFiles();
    // Filled last, since it takes the group pointers that the four loads have just set.
    m_allFiles = {
        {QStringLiteral("4files4"), m_videoFiles},
        {QStringLiteral("3files3"), m_audioFiles},
        {QStringLiteral("2files2"), m_otherFiles},
        {QStringLiteral("1files1"), m_customPresetsFiles},
    };
}

void QVFilesFinderModel::loadVideoFiles()
{
    // Built afresh on each load, as are the audio and other groups; their saved entries are not
    // read here.
    m_videoFiles = createVideoCategory();
}

void QVFilesFinderModel::loadAudioFiles()
{
    m_audioFiles = createAudioCategory();
}

void QVFilesFinderModel::loadOtherFiles()
{
    m_otherFiles = createOtherFiles();
}

QList<QVFilesFinderModel::GroupPtr> QVFilesFinderModel::groups() const
{
    QList<GroupPtr> list;
    for (const GroupPtr &group : {m_videoFiles, m_audioFiles, m_otherFiles, m_customPresetsFiles}) {
        // A group is null until its load has run, so the list can be shorter than four.
        if (group)
            list.append(group);
    }
    return list;
}

QVFilesFinderModel::PresetPtr QVFilesFinderModel::makePreset(qint32 number, const GroupPtr &group) const
{
    PresetPtr preset;
    // These two must be handled before the table lookup, which has no row for them. Their classes
    // answer their own predicate, so none is set here.
    if (number == 0 || number == 4) {
        if (number == 0)
            preset = std::make_shared<OPXChildFilesFinderCategoryOldMovies>();
        else
            preset = std::make_shared<QVChildFilesFinderCategoryOldMusic>();
        // The create functions can be called before the tree exists; the limit is then counted
        // from the present moment.
        preset->lastYearDate = m_lastYearDate.isValid() ? m_lastYearDate : tw::Clock::now().addSecs(-kOneYearInSeconds);
        group->addChild(preset);
        return preset;
    }
    const auto &table = builtInPresets();
    // The row is used without a test, so the number must be 0, 4 or one from the table.
    const auto row = std::find_if(table.begin(), table.end(), [number](const BuiltInPreset &p) { return p.number == number; });
    preset = std::make_shared<QVChildFilesFinderCategory>();
    preset->iconName = QString::fromLatin1(row->icon);
    preset->name = QString::fromUtf8(row->name);
    for (const char *step : row->steps)
        preset->arrayWithStringsThatExplainFilesSearching.append(tw::localizedString(QString::fromUtf8(step)));
    preset->localizedDescription = tw::localizedString(QString::fromUtf8(row->description));
    // The number is how editResultsOfCategory later recognises the cut that belongs to this
    // preset.
    preset->filesFinderSubcategory = number;
    group->addChild(preset);
    preset->setSearchPredicate(builtInPredicate(number));
    // Preset 8 is the only table row with an age limit; the others keep an invalid date, which
    // means none.
    if (number == 8)
        preset->lastYearDate = m_lastYearDate.isValid() ? m_lastYearDate : tw::Clock::now().addSecs(-kOneYearInSeconds);
    return preset;
}

QVFilesFinderModel::GroupPtr QVFilesFinderModel::createVideoCategory() const
{
    auto group = QVParentFilesFinderCategory::create();
    group->name = QStringLiteral("Video");
    group->filesFinderCategory = QVParentFilesFinderCategory::Video;
    // The order here is the order in the group, because makePreset appends each preset itself; its
    // return value is not needed.
    for (qint32 number : {0, 1, 2, 3})
        makePreset(number, group);
    return group;
}

QVFilesFinderModel::GroupPtr QVFilesFinderModel::createAudioCategory() const
{
    auto group = QVParentFilesFinderCategory::create();
    group->name = QStringLiteral("Audio");
    group->filesFinderCategory = QVParentFilesFinderCategory::Audio;
    // 5 and 6 ask the same question and part only at the cut: the 100 used longest ago against the
    // 50 used last.
    for (qint32 number : {4, 5, 6, 7})
        makePreset(number, group);
    return group;
}

QVFilesFinderModel::GroupPtr QVFilesFinderModel::createOtherFiles() const
{
    auto group = QVParentFilesFinderCategory::create();
    group->name = QStringLiteral("Other");
    group->filesFinderCategory = QVParentFilesFinderCategory::Other;
    // 9 and 10 share a predicate in the same way, cut by size and by last use.
    for (qint32 number : {8, 9, 10, 11, 12})
        makePreset(number, group);
    return group;
}

// --- The presets file ---------------------------------------------------------

QVariant QVFilesFinderModel::unarchiveAllFilesDictionary() const
{
    const QString path = KZPPathController::filesFinderPreferencesPath();
    QFile file(path);
    // A missing file is the normal state before the first save, so it gives an invalid value
    // without a warning. A file that opens but does not decode is logged below.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    tw::Error error;
    const QVariant root = tw::KeyedUnarchiver::unarchiveObject(file.readAll(), &error);
    if (!root.isValid())
        qWarning("The files finder presets file cannot be read: %s", qPrintable(error.localizedDescription));
    return root;
}

void QVFilesFinderModel::loadCustomPresetsFiles()
{
    const QVariant root = unarchiveAllFilesDictionary();
    // An invalid root is no map either, so a missing or unreadable file leads straight to the
    // default group.
    if (root.typeId() == QMetaType::QVariantMap) {
        const QVariant entry = root.toMap().value(kCustomPresetsKey);
        // Each group is an archive of its own, stored as bytes inside the outer one, so the custom
        // presets can be decoded without touching the other entries.
        if (entry.typeId() == QMetaType::QByteArray) {
            tw::Error error;
            const QVariant decoded = tw::KeyedUnarchiver::unarchiveObject(entry.toByteArray(), &error);
            auto group = std::dynamic_pointer_cast<QVParentFilesFinderCategory>(decoded.value<tw::ArchivablePtr>());
            // The kind is checked as well as the class: a Video group stored under this key is
            // refused.
            if (group && group->isCustomPressets()) {
                m_customPresetsFiles = group;
                return;
            }
            // When decoding worked but gave no custom group, the error text is empty and the
            // substitute text is logged.
            qWarning("The custom presets cannot be read (%s); the default preset is used.",
                     qPrintable(error.localizedDescription.isEmpty() ? QStringLiteral("no preset group") : error.localizedDescription));
        }
    }
    // Every failed path ends here, so the custom group is set after a load whatever state the file
    // is in.
    m_customPresetsFiles = generateCustomPresetsFiles();
}

bool QVFilesFinderModel::savePluginSettings(tw::Error *error) const
{
    QVariantMap entries;
    const QList<std::pair<QString, GroupPtr>> groups = {
        {kCustomPresetsKey, m_customPresetsFiles},
        {kVideoKey, m_videoFiles},
        {kAudioKey, m_audioFiles},
        {kOtherKey, m_otherFiles},
    };
    for (const auto &[key, group] : groups) {
        // The dictionary starts empty and replaces the whole file, so a group that is not loaded
        // has no entry after saving.
        if (!group)
            continue;
        const QByteArray data = tw::KeyedArchiver::archivedData(QVariant::fromValue(tw::ArchivablePtr(group)), error);
        // Leaving here, or after the outer archive fails, happens before the file is written, so
        // the earlier presets file stays as it was.
        if (data.isEmpty())
            return false;
        entries.insert(key, data);
    }
    const QByteArray data = tw::KeyedArchiver::archivedData(entries, error);
    if (data.isEmpty())
        return false;
    const QString path = KZPPathController::filesFinderPreferencesPath();
    // The support folder's parents may be missing in a fresh home.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return tw::writeFileAtomically(path, data, error);
}

// --- Built-in predicates ------------------------------------------------------

Predicate QVFilesFinderModel::predicateForAllMoviesSubcategoryAnd25LatestMoviesSubcategoryWithFileSizeInBytesGraterThan(qint64 bytes)
{
    return Predicate::fromFormat(QStringLiteral("file_type == \"video\" AND file_size > %1").arg(bytes));
}

Predicate QVFilesFinderModel::predicateForShortVideosSubcategoryWithFileSizeInBytesLessThan(qint64 bytes)
{
    // Both video limits are strict: with 500000000 bytes as the limit of each, a file of exactly
    // that size is neither a movie nor a short video.
    return Predicate::fromFormat(QStringLiteral("file_type == \"video\" AND file_size < %1").arg(bytes));
}

Predicate QVFilesFinderModel::predicateForOldest100MusicSubcategoryAnd50LatestMusicSubcategoryWithFileSizeInBytesLessThan(qint64 upper, qint64 lower)
{
    return Predicate::fromFormat(QStringLiteral("file_type == \"audio\" AND file_size < %1 AND file_size > %2").arg(upper).arg(lower));
}

Predicate QVFilesFinderModel::predicateForAudiobooksMusicSubcategoryWithFileSizeInBytesGraterThan(qint64 bytes)
{
    return Predicate::fromFormat(QStringLiteral("file_type == \"audio\" AND file_size > %1").arg(bytes));
}

Predicate QVFilesFinderModel::predicateForOldPhotosSubcategoryWithFileSizeInBytesGraterThan(qint64 bytes, double seconds)
{
    Q_UNUSED(seconds); // the age is tested through the preset's age limit
    return Predicate::fromFormat(QStringLiteral("file_type == \"pictures\" AND file_size > %1").arg(bytes));
}

Predicate QVFilesFinderModel::predicateFor50LargestDocumentsSubcategoryAnd50ResentDocumentsSubcategory()
{
    // There is no size condition, as the presets using this are limited by their cut. The group
    // name is expanded into content types only in rewrite.
    return Predicate::fromFormat(QStringLiteral("file_type == \"documents\""));
}

Predicate QVFilesFinderModel::predicateFor50LargestArchivesSubcategory()
{
    return Predicate::fromFormat(QStringLiteral("file_type == \"archives\""));
}

Predicate QVFilesFinderModel::predicateForApplicationsSubcategory()
{
    return Predicate::fromFormat(QStringLiteral("file_type == \"applications\""));
}

// --- Custom presets -------------------------------------------------------------

QVFilesFinderModel::GroupPtr QVFilesFinderModel::generateCustomPresetsFiles() const
{
    auto group = QVParentFilesFinderCategory::create();
    group->name = QStringLiteral("Custom Presets");
    group->filesFinderCategory = QVParentFilesFinderCategory::CustomPresets;
    auto preset = std::make_shared<QVChildFilesFinderCategory>();
    // Translated when created, unlike the built-in names, because hasCustomPresetName and the
    // numbering compare stored names with the translated text.
    preset->name = tw::localizedString(QStringLiteral("Custom Preset"));
    // 13 has no cut, so the results of a new custom preset are not trimmed to a top N.
    preset->filesFinderSubcategory = 13;
    preset->setSearchPredicate(defaultPredicateForNewCustomPresetSubcategory());
    group->addChild(preset);
    return group;
}

Predicate QVFilesFinderModel::defaultPredicateForNewCustomPresetSubcategory()
{
    // An AND with a single child, ready to take further conditions. containsCompound does not
    // count it as an AND, so on its own it gives SingleCondition.
    return Predicate::andPredicate({Predicate::fromFormat(QStringLiteral("file_name ==[cd] \"\""))});
}

bool QVFilesFinderModel::hasCustomPresetCategoryWithName(const QString &name) const
{
    if (!m_customPresetsFiles)
        return false;
    // The comparison is exact, including case, so "custom preset" does not occupy "Custom Preset".
    return std::any_of(m_customPresetsFiles->childObjects.begin(), m_customPresetsFiles->childObjects.end(),
                       [&name](const PresetPtr &preset) { return preset->name == name; });
}

bool QVFilesFinderModel::hasCustomPresetName() const
{
    return hasCustomPresetCategoryWithName(tw::localizedString(QStringLiteral("Custom Preset")));
}

bool QVFilesFinderModel::stringIsUnsignedNumberMoreThanOne(const QString &text)
{
    // The first character must be 1 to 9, which refuses signs and leading zeros: "2" passes, while
    // "1", "02" and "+3" do not.
    if (text.isEmpty() || text.at(0) < QLatin1Char('1') || text.at(0) > QLatin1Char('9'))
        return false;
    return integerValue(text) >= 2;
}

QStringList QVFilesFinderModel::arrayOfStringsWithNumbersOfCustomPresetsNames() const
{
    const QString stem = tw::localizedString(QStringLiteral("Custom Preset"));
    QStringList numbers;
    if (!m_customPresetsFiles)
        return numbers;
    for (const PresetPtr &preset : m_customPresetsFiles->childObjects) {
        if (!preset->name.startsWith(stem))
            continue;
        QString rest = preset->name;
        // "Custom Preset 3" leaves "3". The bare name has no space after the stem and stays whole,
        // so the next test drops it, as it does "3 copy" from "Custom Preset 3 copy".
        rest.remove(stem + QLatin1Char(' '));
        if (!rest.isEmpty() && !rest.contains(QLatin1Char(' ')) && stringIsUnsignedNumberMoreThanOne(rest))
            numbers.append(rest);
    }
    return sortedNumerically(numbers);
}

QStringList QVFilesFinderModel::arrayOfStringsWithNumbersAfterCustomPresetsCategoryName(const QString &stem) const
{
    QStringList numbers;
    // Every name contains an empty stem, so it is refused before the loop.
    if (!m_customPresetsFiles || stem.isEmpty())
        return numbers;
    for (const PresetPtr &preset : m_customPresetsFiles->childObjects) {
        if (!preset->name.contains(stem))
            continue;
        QString rest = preset->name;
        rest.remove(stem + QLatin1Char(' '));
        // For the stem "Photos copy", the name "Photos copy 2" leaves "2" and counts, while
        // "Photos copy" itself still has its space and does not.
        if (!rest.contains(QLatin1Char(' ')) && integerValue(rest) >= 2)
            numbers.append(rest);
    }
    return sortedNumerically(numbers);
}

qint64 QVFilesFinderModel::freeNumber(const QStringList &sortedNumbers)
{
    // Numbering starts at 2 because the name without a number counts as the first.
    if (sortedNumbers.isEmpty())
        return 2;
    QList<qint64> values;
    for (const QString &number : sortedNumbers)
        values.append(integerValue(number));
    // The list must be ascending: if even its smallest number is 3 or more, 2 is free.
    if (values.first() >= 3)
        return 2;
    // Takes the first gap: 2, 3, 6 gives 4. Repeated numbers differ by 0 and are passed over.
    // Without a gap the number after the last is used, so 2, 3, 4 gives 5.
    for (qsizetype i = 0; i + 1 < values.size(); ++i) {
        if (values.at(i + 1) - values.at(i) >= 2)
            return values.at(i) + 1;
    }
    return values.last() + 1;
}

QString QVFilesFinderModel::nameForNewCustomPresetCategory() const
{
    const QString stem = tw::localizedString(QStringLiteral("Custom Preset"));
    // The bare name is preferred whenever it is free, even if numbered ones exist. With "Custom
    // Preset", "Custom Preset 2" and "Custom Preset 4" present, the result is "Custom Preset 3".
    if (!hasCustomPresetName())
        return stem;
    const QStringList numbers = arrayOfStringsWithNumbersOfCustomPresetsNames();
    if (numbers.isEmpty())
        return stem + QStringLiteral(" 2");
    return QStringLiteral("%1 %2").arg(stem).arg(freeNumber(numbers));
}

QString QVFilesFinderModel::nameForNewCustomPresetCategoryDuplicatesFromFilesCategoryWithName(const QString &displayedName) const
{
    const QString copyWord = tw::localizedString(QStringLiteral("copy"));
    // A name already ending in the copy word is not given a second one: copying "Photos" gives
    // "Photos copy", and copying that gives "Photos copy 2". A copy of "Photos copy 2" ends in
    // "2", so it becomes "Photos copy 2 copy".
    const QString lastWord = displayedName.split(QLatin1Char(' ')).last();
    const QString stem = lastWord == copyWord ? displayedName : QStringLiteral("%1 %2").arg(displayedName, copyWord);
    if (!hasCustomPresetCategoryWithName(stem))
        return stem;
    const QStringList numbers = arrayOfStringsWithNumbersAfterCustomPresetsCategoryName(stem);
    if (numbers.isEmpty())
        return stem + QStringLiteral(" 2");
    return QStringLiteral("%1 %2").arg(stem).arg(freeNumber(numbers));
}

// --- Path and extension filters ---------------------------------------------------

QString QVFilesFinderModel::pathExtension(const QString &path)
{
    QString component = path;
    // Trailing slashes go first, so a bundle path such as "/Apps/Foo.app/" gives "app"; a lone "/"
    // is kept.
    while (component.size() > 1 && component.endsWith(QLatin1Char('/')))
        component.chop(1);
    component = component.mid(component.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    // No dot, or a dot only at the start as in ".profile", means no extension. The last dot
    // decides, so "a.tar.gz" gives "gz".
    if (dot <= 0)
        return QString();
    return component.mid(dot + 1);
}

bool QVFilesFinderModel::testOperation(int code, const QString &text, const QString &value)
{
    switch (code) {
    case BeginsWith: {
        // An empty text is found at position 0 of any string, so without this test an unfinished
        // condition would match every file.
        if (value.isEmpty())
            return false;
        return canonical(text).indexOf(canonical(value)) == 0;
    }
    case Contains:
        return !value.isEmpty() && canonical(text).contains(canonical(value));
    case EndsWith: {
        if (value.isEmpty())
            return false;
        const QString t = canonical(text);
        const QString v = canonical(value);
        if (!t.contains(v))
            return false;
        QString removed = t;
        removed.remove(v);
        return removed + v == t;
    }
    // Unlike the operations above, equality accepts an empty value, so files without an extension
    // can be asked for. Case counts.
    case Is:
        return text == value;
    case IsNot:
        return text != value;
    default:
        return false;
    }
}

namespace {

bool runFilter(const QString &tested, const QStringList &values, const QList<int> &codes, qint32 mode)
{
    // With no conditions nothing passes, even under AllConditions, so callers need to know first
    // that there are some; the preset's hasPathPredicate and hasExtensionPredicate tell.
    if (values.isEmpty())
        return false;
    // Codes and values are paired by index; the shorter list sets the limit, so neither is read
    // past its end.
    const qsizetype count = std::min(values.size(), codes.size());
    if (mode == QVFilesFinderModel::AnyCondition || mode == QVFilesFinderModel::SingleCondition) {
        for (qsizetype i = 0; i < count; ++i) {
            if (QVFilesFinderModel::testOperation(codes.at(i), tested, values.at(i)))
                return true;
        }
        return false;
    }
    // The first failing condition decides, where the branch above stops at the first that holds.
    if (mode == QVFilesFinderModel::AllConditions) {
        for (qsizetype i = 0; i < count; ++i) {
            if (!QVFilesFinderModel::testOperation(codes.at(i), tested, values.at(i)))
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

bool QVFilesFinderModel::filterPath(const QString &path, const QStringList &values, const QList<int> &codes, qint32 mode)
{
    return runFilter(path, values, codes, mode);
}

bool QVFilesFinderModel::filterExtension(const QString &path, const QStringList &values, const QList<int> &codes, qint32 mode)
{
    // Takes the full path like filterPath, but compares only its extension with the values.
    return runFilter(pathExtension(path), values, codes, mode);
}

bool QVFilesFinderModel::canAddElementWithFullPathFilteringBySubPathes(const QString &path, const QStringList &values,
                                                                       const QList<int> &codes) const
{
    // The way conditions combine comes from the selected preset, where editPredicate stored it;
    // the values and codes passed in should come from that same translation.
    return filterPath(path, values, codes, m_selectedCategory ? m_selectedCategory->allOrAnyPredicateOperation : 0);
}

bool QVFilesFinderModel::canAddElementWithFullPathFilteringByExtensionSubstrings(const QString &path, const QStringList &values,
                                                                                 const QList<int> &codes) const
{
    return filterExtension(path, values, codes, m_selectedCategory ? m_selectedCategory->allOrAnyPredicateOperation : 0);
}

// --- Result cuts --------------------------------------------------------------------

void QVFilesFinderModel::editResultsOfCategory(quint64 kind, qint32 subcategory)
{
    // A number is cut only within its own group, but a custom preset may carry any of the cut
    // numbers. An unknown kind finds an empty list and changes nothing.
    static const QMap<quint64, QList<qint32>> cutsByKind = {
        {QVParentFilesFinderCategory::Video, {2}},
        {QVParentFilesFinderCategory::Audio, {5, 6}},
        {QVParentFilesFinderCategory::Other, {9, 10, 11}},
        {QVParentFilesFinderCategory::CustomPresets, {2, 5, 6, 9, 10, 11}},
    };
    if (!cutsByKind.value(kind).contains(subcategory))
        return;
    const Cut cut = *cutForNumber(subcategory);
    sortFilesByKey(QString::fromLatin1(cut.key), cut.ascending, cut.count);
}

void QVFilesFinderModel::sortFilesByKey(const QString &key, bool ascending, quint64 count)
{
    if (!m_selectedCategory)
        return;
    // Sorting a copy leaves the order of the preset's own list as it was; the sort only decides
    // which results are surplus.
    Items sorted = m_selectedCategory->files;
    if (quint64(sorted.size()) <= count)
        return;
    const bool bySize = key == QLatin1String("size");
    // A result without a last-use date counts as the oldest.
    const auto lessThan = [bySize](const OPXFilesFinderItem::Ptr &a, const OPXFilesFinderItem::Ptr &b) {
        if (bySize)
            return a->size() < b->size();
        const QDateTime x = a->lastAccessDate(), y = b->lastAccessDate();
        // A missing date sorts before any real one and two missing dates are equal, which keeps
        // the ordering consistent for the sort. Undated files are thus kept first by "Oldest 100"
        // and cut first by the "latest" presets.
        if (!x.isValid() || !y.isValid())
            return !x.isValid() && y.isValid();
        return x < y;
    };
    if (ascending)
        std::stable_sort(sorted.begin(), sorted.end(), lessThan);
    else
        std::stable_sort(sorted.begin(), sorted.end(), [&lessThan](const auto &a, const auto &b) { return lessThan(b, a); });
    // Everything after the first N in sorted order: of 130 results with a count of 100, the last
    // 30.
    const Items surplus = sorted.mid(qsizetype(count));
    // When a handler is set, removal is left to it entirely and the list is not touched here.
    if (m_removeResults) {
        m_removeResults(surplus);
        return;
    }
    Items &files = m_selectedCategory->files;
    // Items are matched by pointer, so equal-looking results are not confused, and the remaining
    // ones keep their order.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&surplus](const OPXFilesFinderItem::Ptr &item) { return surplus.contains(item); }),
                files.end());
}

// --- The metadata query ---------------------------------------------------------------

QString QVFilesFinderModel::determineAccessDateKey()
{
    // The Spotlight attribute for the last time an item was opened; rewrite puts it in place of
    // access_date.
    return QStringLiteral("kMDItemLastUsedDate");
}

Predicate QVFilesFinderModel::editPredicate(const Predicate &predicate)
{
    // Without a selected preset the translation still works, but the condition lists go into a
    // temporary preset and are lost on return.
    if (!m_selectedCategory) {
        QVChildFilesFinderCategory scratch;
        return editPredicate(predicate, scratch);
    }
    return editPredicate(predicate, *m_selectedCategory);
}

Predicate QVFilesFinderModel::editPredicate(const Predicate &predicate, QVChildFilesFinderCategory &preset)
{
    // Cleared first because the same preset can be translated again after its predicate has
    // changed.
    preset.hasOtherPredicatesExceptPathAndExtension = false;
    // The whole predicate is examined before anything is taken out, and AND wins over OR: A AND (B
    // OR C) gives AllConditions. That one mode then applies to both the path list and the
    // extension list.
    if (containsCompound(predicate, Predicate::Type::And))
        preset.allOrAnyPredicateOperation = AllConditions;
    else if (containsCompound(predicate, Predicate::Type::Or))
        preset.allOrAnyPredicateOperation = AnyCondition;
    else
        preset.allOrAnyPredicateOperation = SingleCondition;

    QList<int> pathCodes, extensionCodes;
    QStringList pathValues, extensionValues;
    Predicate rest = extract(predicate, kFilePathKey, pathCodes, pathValues);
    // The second pass works on what the first one left; if only path conditions existed, nothing
    // is left and the extension lists stay empty.
    if (rest.isValid())
        rest = extract(rest, kFileExtensionKey, extensionCodes, extensionValues);
    // All four lists are replaced even when empty, so conditions from an earlier translation do
    // not linger.
    preset.operationsWithFilePath = pathCodes;
    preset.pathesForOperationsWithFilePath = pathValues;
    preset.operationsWithFileExtension = extensionCodes;
    preset.subExtensionsForOperationsWithFileExtension = extensionValues;

    if (rest.isValid()) {
        // Tells users of the preset that the returned query carries conditions of its own, rather
        // than the catch-all below.
        preset.hasOtherPredicatesExceptPathAndExtension = true;
        return flattened(rewrite(rest));
    }
    // Every named item; the path and extension conditions do the filtering.
    return Predicate::comparison(kFSNameKey, Op::NotEqual, QString(),
                                 Predicate::CaseInsensitive | Predicate::DiacriticInsensitive);
}
