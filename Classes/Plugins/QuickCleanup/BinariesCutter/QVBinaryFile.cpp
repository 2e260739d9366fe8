#include "QVBinaryFile.h"

#include "OPXBundleThinning.h"
#include "core/Extensions/OPXBundleAdditions.h"

#include <QFileInfo>
#include <sys/stat.h>

QVBinaryFile::Ptr QVBinaryFile::binaryFileWithURL(const QUrl &bundleURL, qint64 scanStarted)
{
    // Only an executable the thinning may rewrite is offered: one inside the
    // bundle, with no other hard link. It is listed before it is read, so one
    // changed after this look is no longer what was offered.
    const QString executable = executablePathForBundleUrl(bundleURL);
    const std::optional<tw::ListedEntry> listed = executable.isEmpty()
        ? std::nullopt
        : OPXBundleThinning::listedExecutable(bundleURL.toLocalFile(), executable, scanStarted);
    if (!listed)
        return nullptr;
    struct stat status {};
    if (stat(QFile::encodeName(executable).constData(), &status) != 0 || status.st_uid == 0)
        return nullptr;
    if (OPXBundleThinning::reducedFileSizeAtUrl(QUrl::fromLocalFile(executable)) == 0)
        return nullptr;
    const quint64 saving = OPXBundleThinning::reducedFileSizeAtPath(executable);
    if (saving == 0)
        return nullptr;
    auto item = std::make_shared<QVBinaryFile>();
    item->setPathToBinaryFile(executable);
    item->setURL(bundleURL);
    item->setName(QFileInfo(bundleURL.toLocalFile()).fileName());
    item->setSize(saving);
    item->setListedExecutable(*listed);
    return item;
}

std::optional<tw::ListedEntry> QVBinaryFile::removalEntry() const
{
    QMutexLocker lock(&m_pathMutex);
    return m_listedExecutable;
}

void QVBinaryFile::setListedExecutable(const tw::ListedEntry &listed)
{
    QMutexLocker lock(&m_pathMutex);
    m_listedExecutable = listed;
}

QString QVBinaryFile::pathToBinaryFile() const
{
    QMutexLocker lock(&m_pathMutex);
    return m_pathToBinaryFile;
}

void QVBinaryFile::setPathToBinaryFile(const QString &path)
{
    QMutexLocker lock(&m_pathMutex);
    m_pathToBinaryFile = path;
}
