#include "QVBinaryFile.h"

#include "OPXBundleThinning.h"
#include "core/Extensions/OPXBundleAdditions.h"

#include <QFileInfo>
#include <sys/stat.h>

QVBinaryFile::Ptr QVBinaryFile::binaryFileWithURL(const QUrl &bundleURL)
{
    // Only an executable the thinning may rewrite is offered: one inside the
    // bundle, with no other hard link.
    const QString executable = executablePathForBundleUrl(bundleURL);
    if (executable.isEmpty()
        || OPXBundleThinning::thinnableExecutable(bundleURL.toLocalFile(), executable).isEmpty())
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
    return item;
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
