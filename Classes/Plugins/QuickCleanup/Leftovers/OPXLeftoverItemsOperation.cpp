/*
 * Finds what uninstalled applications left behind, starting from the names of preference files.
 * run() turns those names into bundle identifiers, drops the ones with an installed application,
 * gathers the existing paths of each remaining one and passes them to didFoundItems(), which sizes
 * them and reports one item. Two pieces of state steer the matching: a snapshot of the installed
 * applications, taken at first use, and the free list of Application Support folders, which
 * shrinks as fuzzy matches take entries. Each has its own mutex, and the two are not held
 * together, so new code should keep taking them in turn.
 */
#include "OPXLeftoverItemsOperation.h"

#include "Classes/Plugins/QuickCleanup/OPXLeftoverItem.h"
#include "Classes/Plugins/QuickCleanup/OPXProductFiles.h"
#include "OPXStringDistance.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/SearchPaths.h"
#include "core/Extensions/LUNURLResource.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kSharedFileListPart = QStringLiteral("LSSharedFileList");
const QString kPrefPanePart = QStringLiteral("prefpanel");
const QString kPlistExtension = QStringLiteral("plist");

// With three edits allowed, two names of three letters could match without sharing one, and two of
// four letters with only one in common; hence the minimum length.
constexpr qsizetype kMinimumFuzzyNameLength = 5;
constexpr int kMaximumFuzzyDistance = 3;

// The fuzzy rule between an Application Support folder's name and an
// application's name.
bool isFuzzyMatch(const QString &folderName, const QString &applicationName)
{
    // "Sketcher" and "Sketcher 2" are 2 edits apart and match; "Paint" and "Paint Pro" are 4 apart
    // and do not. The lengths are tested first, so short names never reach the distance
    // computation.
    return folderName.size() >= kMinimumFuzzyNameLength && applicationName.size() >= kMinimumFuzzyNameLength
        && opx_restrictedEditDistance(folderName, applicationName) <= kMaximumFuzzyDistance;
}

bool exists(const QString &path)
{
    // Follows symbolic links, so a link whose target is gone counts as absent.
    return QFileInfo::exists(path);
}

QString join(const QUrl &folder, const QString &name)
{
    return folder.toLocalFile() + QLatin1Char('/') + name;
}

// A name that can stand as one path component.
bool isSafeComponent(const QString &name)
{
    // A slash or ".." would let the joined path leave the folder it is meant for, and an empty
    // name or "." would make it the folder itself, which would then be reported as a leftover.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && !name.contains(QChar(0));
}

} // namespace

OPXLeftoverItemsOperation::OPXLeftoverItemsOperation()
{
    // No lock is needed here, since no other thread can know the object yet. The free list is read
    // from m_applicationSupportURL, so that must be set first.
    m_bundlesIgnoreList = {QStringLiteral(".apple."), QStringLiteral(".orlanex.")};
    const QString library = tw::libraryDirectory(tw::SearchPathDomain::User);
    m_preferencesURL = QUrl::fromLocalFile(library + QStringLiteral("/Preferences"));
    m_libraryFolder = QUrl::fromLocalFile(library);
    m_applicationSupportURL = QUrl::fromLocalFile(library + QStringLiteral("/Application Support"));
    m_applicationSupportContents = listApplicationSupport(m_applicationSupportURL);
    setIgnoreList({QStringLiteral("AddressBook")});
}

OPXLeftoverItemsOperation::~OPXLeftoverItemsOperation() = default;

QStringList OPXLeftoverItemsOperation::bundlesignoreList() const
{
    QMutexLocker lock(&m_mutex);
    return m_bundlesIgnoreList;
}

void OPXLeftoverItemsOperation::setBundlesignoreList(const QStringList &list)
{
    QMutexLocker lock(&m_mutex);
    m_bundlesIgnoreList = list;
}

QUrl OPXLeftoverItemsOperation::preferencesURL() const
{
    QMutexLocker lock(&m_mutex);
    return m_preferencesURL;
}

void OPXLeftoverItemsOperation::setPreferencesURL(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    m_preferencesURL = url;
}

QUrl OPXLeftoverItemsOperation::libraryFolder() const
{
    QMutexLocker lock(&m_mutex);
    return m_libraryFolder;
}

void OPXLeftoverItemsOperation::setLibraryFolder(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    m_libraryFolder = url;
}

QUrl OPXLeftoverItemsOperation::applicationSupportURL() const
{
    QMutexLocker lock(&m_mutex);
    return m_applicationSupportURL;
}

void OPXLeftoverItemsOperation::setApplicationSupportURL(const QUrl &url)
{
    // The folder is read before either lock is taken, so slow disk access does not block the
    // accessors. The locks then follow one another instead of nesting, which leaves no lock order
    // to respect.
    const QList<QUrl> contents = listApplicationSupport(url);
    {
        QMutexLocker lock(&m_mutex);
        m_applicationSupportURL = url;
    }
    QMutexLocker lock(&m_contentsMutex);
    m_applicationSupportContents = contents;
}

QList<QUrl> OPXLeftoverItemsOperation::applicationSupportContents() const
{
    QMutexLocker lock(&m_contentsMutex);
    return m_applicationSupportContents;
}

QList<QUrl> OPXLeftoverItemsOperation::listApplicationSupport(const QUrl &folder)
{
    QList<QUrl> contents;
    if (folder.isEmpty() || !QFileInfo(folder.toLocalFile()).isDir())
        return contents;
    // Sorting by name matters beyond display: the fuzzy search takes the first entry that fits, so
    // this order decides which folder wins. Names starting with a dot are left out, as
    // QDir::Hidden is not given.
    const QFileInfoList entries = QDir(folder.toLocalFile())
                                      .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // The product's support folder is never matched to anything.
        if (!OPXIsProductPath(entry.absoluteFilePath()))
            contents.append(QUrl::fromLocalFile(entry.absoluteFilePath()));
    }
    return contents;
}

void OPXLeftoverItemsOperation::removeFolderFromApplicationSupportDirectory(const QUrl &url)
{
    QMutexLocker lock(&m_contentsMutex);
    // Compares whole URLs, so pass an entry as applicationSupportContents() returned it; the same
    // folder written with a trailing slash would not be found.
    m_applicationSupportContents.removeAll(url);
}

bool OPXLeftoverItemsOperation::isBundleIdentifierInIgnoreList(const QString &bundleIdentifier) const
{
    if (OPXIsProductBundleIdentifier(bundleIdentifier))
        return true;
    // Works on a copy, so the mutex is free again before the search. The dots in an entry bind it
    // to a whole part of the identifier: ".apple." is found in "com.apple.finder" but not in
    // "com.pineapple.Fruit". An empty entry would match every identifier.
    const QStringList list = bundlesignoreList();
    return std::any_of(list.cbegin(), list.cend(), [&](const QString &entry) {
        return bundleIdentifier.contains(entry, Qt::CaseInsensitive);
    });
}

QString OPXLeftoverItemsOperation::bundleIdentifierForURL(const QUrl &url)
{
    const QFileInfo info(url.toLocalFile());
    if (info.suffix().toLower() != kPlistExtension)
        return {};
    // Cuts the last suffix alone, so the dots inside the identifier survive.
    const QString name = info.completeBaseName();
    QStringList parts = name.split(QLatin1Char('.'));
    // The parts are counted before a marker is cut off, so "com.vendor.prefpanel.plist" passes
    // with three parts and gives "com.vendor".
    if (parts.size() < 3)
        return {};
    QString identifier = name;
    // Cutting the marker can leave an odd rest: "...LSSharedFileList.plist" splits into three
    // empty parts and the marker, and joining the empty parts gives "..", which the check below
    // turns into an empty string.
    if (parts.last() == kSharedFileListPart || parts.last() == kPrefPanePart) {
        parts.removeLast();
        identifier = parts.join(QLatin1Char('.'));
    }
    // The identifier is joined into paths below as one component.
    return isSafeComponent(identifier) ? identifier : QString();
}

QSet<QString> OPXLeftoverItemsOperation::listOfBundlesIdentifiers() const
{
    QSet<QString> identifiers;
    const QString folder = preferencesURL().toLocalFile();
    // QDir takes an empty path for the current directory, so without this test an unset folder
    // would list whatever directory the process runs in.
    if (folder.isEmpty())
        return identifiers;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString identifier = bundleIdentifierForURL(QUrl::fromLocalFile(entry.absoluteFilePath()));
        // An application's plain, shared-list and panel files reduce to the same identifier, and
        // the set keeps it once.
        if (!identifier.isEmpty() && !isBundleIdentifierInIgnoreList(identifier))
            identifiers.insert(identifier);
    }
    return identifiers;
}

const tw::InstalledApplications &OPXLeftoverItemsOperation::installedLocked()
{
    // The caller must hold m_mutex, which guards this lazy fill. The snapshot is not taken again,
    // so the returned reference stays good, and an application installed later in the scan goes
    // unnoticed.
    if (!m_installed)
        m_installed = tw::InstalledApplications::scan();
    return *m_installed;
}

bool OPXLeftoverItemsOperation::isApplicationForBundleIdentifierPresent(const QString &bundleIdentifier)
{
    QMutexLocker lock(&m_mutex);
    return installedLocked().contains(bundleIdentifier);
}

bool OPXLeftoverItemsOperation::isFolderOfInstalledApplication(const QString &folderName)
{
    // Held through the first, slow pass over the bundles as well. QMutex is not recursive, so
    // nothing called below may use an accessor that locks m_mutex.
    QMutexLocker lock(&m_mutex);
    if (!m_installedNames) {
        // Each installed bundle (an application or a bundle inside one) by the
        // names a folder of its data may carry: its bundle's name and display
        // name, its identifier and the identifier's last part (the name the
        // match itself takes from an identifier); and its maker, the part of
        // the identifier after the domain (com.maker.Paint: "maker").
        QStringList names;
        QStringList makers;
        for (const QString &path : installedLocked().everyBundlePath()) {
            const tw::Bundle bundle(path);
            const QString identifier = bundle.bundleIdentifier();
            names << QFileInfo(path).completeBaseName() << identifier << identifier.section(QLatin1Char('.'), -1);
            for (const char *key : {"CFBundleName", "CFBundleDisplayName"})
                names << bundle.objectForInfoDictionaryKey(QString::fromLatin1(key)).toString();
            // Two dots are required because in "com.Paint" the second part is the application
            // itself, not a maker.
            if (identifier.count(QLatin1Char('.')) >= 2)
                makers << identifier.section(QLatin1Char('.'), 1, 1);
        }
        // A bundle without an identifier adds empty strings to the list; they are dropped here,
        // and the duplicates of nested bundles with them.
        names.removeAll(QString());
        names.removeDuplicates();
        makers.removeAll(QString());
        makers.removeDuplicates();
        // A filled m_installedNames also marks the makers as ready, so the two must be set
        // together under the same lock.
        m_installedNames = names;
        m_installedMakers = makers;
    }
    if (std::any_of(m_installedNames->cbegin(), m_installedNames->cend(), [&](const QString &name) {
            return name.compare(folderName, Qt::CaseInsensitive) == 0 || isFuzzyMatch(folderName, name);
        }))
        return true;
    // A maker's folder ("Maker", "Maker Paint") holds its applications' data.
    static const QRegularExpression wordSeparators(QStringLiteral("[\\s._-]+"));
    // Words are compared whole and without regard to case: with "com.acme.Paint" installed,
    // "ACME_Fonts" splits into "ACME" and "Fonts" and counts as the maker's folder, while
    // "Acmeology" does not.
    const QStringList words = folderName.split(wordSeparators, Qt::SkipEmptyParts);
    return std::any_of(words.cbegin(), words.cend(), [&](const QString &word) {
        return m_installedMakers.contains(word, Qt::CaseInsensitive);
    });
}

std::optional<QUrl> OPXLeftoverItemsOperation::findInSubLibraryFolder(const QString &subfolder,
                                                                      const QString &bundleIdentifier,
                                                                      const QString &pathExtension) const
{
    // For example "Saved Application State", "com.vendor.App" and "savedState" give Saved
    // Application State/com.vendor.App.savedState under the library folder.
    QString path = join(libraryFolder(), subfolder) + QLatin1Char('/') + bundleIdentifier;
    if (!pathExtension.isEmpty())
        path += QLatin1Char('.') + pathExtension;
    if (!exists(path))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

std::optional<QUrl> OPXLeftoverItemsOperation::findInApplicationSupportForBundleIdentifier(
    const QString &bundleIdentifier, const QString &applicationName)
{
    const QUrl folder = applicationSupportURL();
    if (folder.isEmpty())
        return std::nullopt;
    // A folder named by the identifier is certain enough to be taken even in strict mode, so it is
    // tried before the strict test.
    const QString exact = join(folder, bundleIdentifier);
    if (exists(exact))
        return QUrl::fromLocalFile(exact);
    if (strictApplicationSupportSearch() || applicationName.size() < kMinimumFuzzyNameLength)
        return std::nullopt;

    // Takes the first fit in name order, not the nearest: for the name "Paints", a folder
    // "Painter" (2 edits) comes before "Paints" itself.
    QUrl match;
    QString matchName;
    for (const QUrl &entry : applicationSupportContents()) {
        const QString name = QFileInfo(entry.toLocalFile()).fileName();
        // An installed application's folder is no leftover of anything.
        if (isFuzzyMatch(name, applicationName) && !isFolderOfInstalledApplication(name)) {
            match = entry;
            matchName = name;
            break;
        }
    }
    // The ignore list is tested after the loop, so an ignored folder that fits ends the search
    // with no result instead of letting a later entry be taken.
    if (match.isEmpty() || ignoreListContainsItem(matchName))
        return std::nullopt;
    removeFolderFromApplicationSupportDirectory(match);
    return match;
}

QSet<QUrl> OPXLeftoverItemsOperation::gatherRelatedURLsForBundleIdentifier(const QString &bundleIdentifier,
                                                                          const QString &bundleName)
{
    QSet<QUrl> urls;
    const QString preferences = join(preferencesURL(), bundleIdentifier);
    // These are the three file forms that bundleIdentifierForURL() reduces to one identifier. A
    // form added there must be added here too, or its files would name a candidate without being
    // gathered.
    for (const QString &candidate : {
             preferences + QLatin1Char('.') + kPlistExtension,
             preferences + QLatin1Char('.') + kSharedFileListPart + QLatin1Char('.') + kPlistExtension,
             preferences + QLatin1Char('.') + kPrefPanePart + QLatin1Char('.') + kPlistExtension,
         }) {
        if (exists(candidate))
            urls.insert(QUrl::fromLocalFile(candidate));
    }
    if (auto state = findInSubLibraryFolder(QStringLiteral("Saved Application State"), bundleIdentifier,
                                            QStringLiteral("savedState")))
        urls.insert(*state);
    if (auto container = findInSubLibraryFolder(QStringLiteral("Containers"), bundleIdentifier, QString()))
        urls.insert(*container);

    // "com.vendor.App" gives "App", which is too short for a fuzzy match, so such an identifier
    // can claim a support folder by exact name alone.
    const QString applicationName =
        bundleName.isEmpty() ? bundleIdentifier.section(QLatin1Char('.'), -1) : bundleName;
    if (auto support = findInApplicationSupportForBundleIdentifier(bundleIdentifier, applicationName))
        urls.insert(*support);
    return urls;
}

void OPXLeftoverItemsOperation::didFoundItems(const QSet<QString> &paths, const QString &bundleIdentifier)
{
    if (paths.isEmpty())
        return;
    auto item = std::make_shared<OPXLeftoverItem>();
    item->setItems(paths);
    item->setCheckState(OPXQuickCleanupItem::Unchecked);
    // The URL only gives the item its identity; it names no real file.
    item->setURL(QUrl::fromLocalFile(QStringLiteral("stubPath/") + bundleIdentifier));
    item->setName(bundleIdentifier);
    // Each path is sized and listed for the removal in one walk.
    quint64 size = 0;
    // A path that yields no size stays in the item but adds nothing to the total: with 4096 and
    // 100 bytes and one such path, the item holds three paths and 4196 bytes.
    for (const QString &path : paths) {
        if (const std::optional<LUNListedSize> sized = lun_listedSize(path, scanStarted())) {
            size += sized->size;
            item->setPathSize(path, sized->size);
            item->setListedEntry(path, sized->listed);
        }
    }
    item->setSize(size);
    didFindItem(item);
}

void OPXLeftoverItemsOperation::run()
{
    freeze();
    QStringList identifiers = listOfBundlesIdentifiers().values();
    // A fixed order, so that which identifier wins a shared fuzzy match does
    // not change from one scan to the next.
    std::sort(identifiers.begin(), identifiers.end());
    const LUNProgress::Ptr counter = progress();
    if (counter)
        counter->setTotalUnitCount(identifiers.size());

    for (const QString &identifier : std::as_const(identifiers)) {
        // Advances before the installed test, so skipped identifiers count too and the progress
        // can reach the total set above.
        advanceProgress();
        if (!isApplicationForBundleIdentifierPresent(identifier)) {
            const QSet<QUrl> urls = gatherRelatedURLsForBundleIdentifier(identifier);
            if (!urls.isEmpty()) {
                QSet<QString> paths;
                for (const QUrl &url : urls)
                    paths.insert(url.toLocalFile());
                didFoundItems(paths, identifier);
            }
        }
        // Tested after the item is reported, so cancelling keeps what was already found; the break
        // still leads to the progress being closed below.
        if (isCancelled())
            break;
    }
    // The counter is closed on the main thread, as this runs on a worker. The lambda captures the
    // pointer by value.
    if (counter)
        tw::dispatch::mainSync([counter]() { counter->resignCurrent(); });
}
