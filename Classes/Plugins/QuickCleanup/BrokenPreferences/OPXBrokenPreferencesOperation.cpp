#include "OPXBrokenPreferencesOperation.h"

#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/PropertyListChecker.h"
#include "Platform/Foundation/SearchPaths.h"
#include "core/Extensions/LUNURLResource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>

namespace {

// A preference file that cannot be read (no permission, a folder, a dangling
// link) says nothing about its contents: it is skipped, never called broken.
bool isReadableFile(const QString &path)
{
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
        return true;
    spdlog::warn("Broken preferences: cannot read '{}': {}", QFile::encodeName(path).constData(),
                 QFileInfo(path).isDir() ? "a folder" : std::strerror(errno));
    return false;
}

// A list we do not read because of a bound of our own (nesting depth, size)
// is not broken: only a fault of the file's own is.
bool isBeyondOurLimits(const QString &path)
{
    tw::Error error;
    if (tw::readPropertyListFile(path, &error).isValid() || !tw::isPropertyListBeyondLimits(error))
        return false;
    spdlog::info("Broken preferences: '{}' is not listed: {}", QFile::encodeName(path).constData(),
                 error.localizedDescription.toStdString());
    return true;
}

} // namespace

OPXBrokenPreferencesOperation::OPXBrokenPreferencesOperation()
    : m_preferencesURL(QUrl::fromLocalFile(tw::userLibraryPath(QStringLiteral("Preferences"))))
{
}

OPXBrokenPreferencesOperation::~OPXBrokenPreferencesOperation() = default;

QUrl OPXBrokenPreferencesOperation::preferencesURL() const
{
    QMutexLocker lock(&m_mutex);
    return m_preferencesURL;
}

void OPXBrokenPreferencesOperation::setPreferencesURL(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    m_preferencesURL = url;
}

bool OPXBrokenPreferencesOperation::checkURL(const QUrl &url)
{
    QMutexLocker lock(&m_checkMutex);
    const std::shared_ptr<tw::PropertyListChecker> checker = tw::PropertyListChecker::shared();
    if (!checker || !checker->isAvailable())
        return true;
    return checker->lint(url.toLocalFile()).isEmpty();
}

void OPXBrokenPreferencesOperation::run()
{
    freeze();
    const QFileInfoList entries =
        QDir(preferencesURL().toLocalFile())
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    const LUNProgress::Ptr counter = progress();
    if (counter)
        counter->setTotalUnitCount(entries.size());

    for (const QFileInfo &entry : entries) {
        if (isCancelled())
            break;
        advanceProgress();
        if (entry.suffix().toLower() != QLatin1String("plist"))
            continue;
        const QString path = entry.absoluteFilePath();
        if (!isReadableFile(path))
            continue;
        // The file as it is judged: one completed after this look is no
        // longer what was found broken, and its removal leaves it.
        const std::optional<tw::EntryIdentity> judged = tw::EntryIdentity::ofPath(path);
        if (!judged)
            continue;
        const bool readable = tw::dictionaryWithContentsOfFile(path).has_value();
        const bool accepted = checkURL(QUrl::fromLocalFile(path));
        if (readable && accepted)
            continue;
        const quint64 size = lun_fileSize(path);
        if (size == 0 || isBeyondOurLimits(path))
            continue;
        const OPXQuickCleanupItem::Ptr item = OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(path), entry.fileName(), size);
        item->setListedEntry(*judged, scanStarted());
        didFindItem(item);
    }
    if (counter)
        tw::dispatch::mainSync([counter]() { counter->resignCurrent(); });
}
