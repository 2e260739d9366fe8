#include "OPXBrokenPreferencesOperation.h"

#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/PropertyListChecker.h"
#include "Platform/Foundation/SearchPaths.h"
#include "core/Extensions/LUNURLResource.h"

#include <QDir>
#include <QFileInfo>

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
        const bool readable = tw::dictionaryWithContentsOfFile(path).has_value();
        const bool accepted = checkURL(QUrl::fromLocalFile(path));
        if (readable && accepted)
            continue;
        const quint64 size = lun_fileSize(path);
        if (size == 0)
            continue;
        didFindItem(OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(path), entry.fileName(), size));
    }
    if (counter)
        tw::dispatch::mainSync([counter]() { counter->resignCurrent(); });
}
