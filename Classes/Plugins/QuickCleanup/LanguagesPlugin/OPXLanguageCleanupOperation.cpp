/*
 * Finds the localisation folders inside applications and groups them by language. run() completes
 * the stop list, clears the old results and lists the searchable folders, then searches each
 * application in turn. Each folder that passes the name and size checks is added to the item of
 * its language, under the application it belongs to. Settings and results share m_configMutex,
 * which is held only for short copies and updates, not while folders are walked.
 */
#include "OPXLanguageCleanupOperation.h"

#include "Classes/Plugins/QuickCleanup/BinariesCutter/OPXPackageWalker.h"
#include "OPXLanguageNames.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Dispatch.h"
#include "core/Extensions/LUNURLResource.h"
#include "core/Extensions/OPXBundleAdditions.h"
#include "core/KZPPathController.h"

#include <QFileInfo>
#include <QRegularExpression>

OPXLanguageCleanupOperation::OPXLanguageCleanupOperation() = default;

QStringList OPXLanguageCleanupOperation::listOfSearchableFolders() const
{
    QMutexLocker lock(&m_configMutex);
    return m_folders;
}

void OPXLanguageCleanupOperation::setListOfSearchableFolders(const QStringList &folders)
{
    QMutexLocker lock(&m_configMutex);
    m_folders = folders;
}

QStringList OPXLanguageCleanupOperation::blackListOfBundles() const
{
    QMutexLocker lock(&m_configMutex);
    return m_blackList;
}

void OPXLanguageCleanupOperation::setBlackListOfBundles(const QStringList &patterns)
{
    QMutexLocker lock(&m_configMutex);
    m_blackList = patterns;
}

QStringList OPXLanguageCleanupOperation::stopListOfLocaleIdentifiers() const
{
    QMutexLocker lock(&m_configMutex);
    return m_stopList;
}

void OPXLanguageCleanupOperation::setStopListOfLocaleIdentifiers(const QStringList &codes)
{
    QMutexLocker lock(&m_configMutex);
    m_stopList = codes;
}

// The reader is only stored here; run() calls it, so the codes are those current when the scan
// starts.
void OPXLanguageCleanupOperation::setAdditionalStopListReader(CodesReader reader)
{
    QMutexLocker lock(&m_configMutex);
    m_additionalStopList = std::move(reader);
}

QHash<QString, QVLanguageObject::Ptr> OPXLanguageCleanupOperation::foundedResults() const
{
    QMutexLocker lock(&m_configMutex);
    return m_results;
}

bool OPXLanguageCleanupOperation::needToRetainLocalIdentifier(const QString &base) const
{
    return OPXLanguageNames::needToRetainLocalIdentifier(base, stopListOfLocaleIdentifiers());
}

bool OPXLanguageCleanupOperation::isBundleIdentifierInBlackList(const QString &bundleIdentifier) const
{
    // An application without an identifier cannot be excluded, even by a pattern such as ".*" that
    // matches empty text.
    if (bundleIdentifier.isEmpty())
        return false;
    for (const QString &pattern : blackListOfBundles()) {
        // The pattern must match the whole identifier: "com\.example" does not cover
        // "com.example.app", but "com\.example\..*" does. A pattern that is not a valid expression
        // is passed over.
        const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
        if (expression.isValid() && expression.match(bundleIdentifier).hasMatch())
            return true;
    }
    return false;
}

QStringList OPXLanguageCleanupOperation::itemsWhichWillbeCompared() const
{
    QStringList entries;
    for (const QString &folder : listOfSearchableFolders()) {
        // Packages are listed but not entered, so an application nested in another is no entry of
        // its own; its folders are found when the outer one is searched. The answer stops only the
        // current folder's walk: after a cancellation each remaining folder still adds at most its
        // first entry.
        OPXPackageWalker::walk(folder, false, [this, &entries](const OPXPackageWalker::Entry &entry) {
            entries.append(entry.path);
            return !isCancelled();
        });
    }
    return entries;
}

QStringList OPXLanguageCleanupOperation::searchAllLPROJFoldersInPath(const QString &path)
{
    QStringList folders;
    // Packages are entered here, so localisations of embedded frameworks, plug-ins and helper
    // applications count towards the application that holds them.
    OPXPackageWalker::walk(path, true, [&folders](const OPXPackageWalker::Entry &entry) {
        // Only a folder is a localisation (not a file or a link of that name).
        if (entry.isDirectory && QFileInfo(entry.path).suffix().toLower() == QLatin1String("lproj"))
            folders.append(entry.path);
        return true;
    });
    return folders;
}

void OPXLanguageCleanupOperation::searchLocalizationStringsInThePathToApp(const QString &applicationPath)
{
    const QUrl applicationURL = QUrl::fromLocalFile(applicationPath);
    const QString identifier = bundleIdentifierForBundleUrl(applicationURL).value_or(QString());
    if (isBundleIdentifierInBlackList(identifier))
        return;

    for (const QString &folder : searchAllLPROJFoldersInPath(applicationPath)) {
        // Only the last suffix is dropped, so "zh-Hans.lproj" gives "zh-Hans".
        const QString base = QFileInfo(folder).completeBaseName();
        // The name checks first: a kept folder is never walked for its size.
        // Only a language ICU knows: "Letter.lproj" is a template's folder.
        if (!OPXLanguageNames::isKnownLanguage(base))
            continue;
        const QString name = OPXLanguageNames::displayNameForLocalizationName(base);
        if (name.isEmpty() || needToRetainLocalIdentifier(base))
            continue;
        // The walk that sizes the folder lists it for the removal.
        const std::optional<LUNListedSize> sized = lun_listedSize(folder, scanStarted());
        // Checked before any item is made, so a language with nothing but empty folders does not
        // appear in the results.
        if (!sized || sized->size == 0)
            continue;

        // The display name is the key, so folders with different codes but the same display name
        // share one item.
        QVLanguageObject::Ptr item;
        {
            QMutexLocker lock(&m_configMutex);
            item = m_results.value(name);
        }
        if (!item) {
            item = std::make_shared<QVLanguageObject>(name);
            {
                QMutexLocker lock(&m_configMutex);
                m_results.insert(name, item);
            }
            // Reached once per language and run, at its first folder. The item is announced
            // outside the lock, so code called from here can use foundedResults(), and before this
            // folder and its size have been added.
            didFindItem(item);
        }
        item->setCheckState(OPXQuickCleanupItem::Checked);
        const QVApplicationLocalizationFile::Ptr entry = item->localizationFileAtUrl(applicationURL);
        entry->setUrlToApp(applicationURL);
        entry->setBundleIdentifier(identifier);
        entry->setLanguageName(name);
        entry->addLocalizationFolder(folder, sized->size, sized->listed);
        // Has to follow the addition above for this folder to count in the total.
        item->calculateSize();
        if (isCancelled())
            break;
    }
}

void OPXLanguageCleanupOperation::run()
{
    freeze();
    CodesReader additional;
    {
        QMutexLocker lock(&m_configMutex);
        // The reader is copied under the lock but called without it, so it may take its time or
        // use this object's locked accessors.
        additional = m_additionalStopList;
    }
    if (additional) {
        const QSet<QString> codes = additional();
        QMutexLocker lock(&m_configMutex);
        for (const QString &code : codes) {
            // The codes go into the stop list itself and stay there after the run; the test keeps
            // a second run from adding them twice.
            if (!m_stopList.contains(code))
                m_stopList.append(code);
        }
    }
    const QString ownName = QFileInfo(tw::Bundle::mainBundle().bundlePath()).fileName();
    const QString supportFolder = KZPPathController::supportDirectoryPath();
    {
        QMutexLocker lock(&m_configMutex);
        m_results.clear();
    }

    // The whole listing is made before the first search because its length is the progress total.
    // It counts every entry, not just applications.
    const QStringList entries = itemsWhichWillbeCompared();
    const LUNProgress::Ptr counter = progress();
    if (counter)
        counter->setTotalUnitCount(entries.size());

    for (const QString &entry : entries) {
        const QFileInfo info(entry);
        // The scan leaves out its own application, known by file name alone wherever it lies, and
        // all paths containing the support folder. The empty test is needed because every string
        // contains the empty one, which would exclude every application.
        if (info.suffix().toLower() == QLatin1String("app") && info.fileName() != ownName &&
            (supportFolder.isEmpty() || !entry.contains(supportFolder))) {
            searchLocalizationStringsInThePathToApp(entry);
        }
        if (isCancelled())
            break;
        advanceProgress();
    }

    // Reached after a cancelled loop as well, so the counter is resigned either way.
    if (counter)
        tw::dispatch::mainSync([counter]() { counter->resignCurrent(); });
}
