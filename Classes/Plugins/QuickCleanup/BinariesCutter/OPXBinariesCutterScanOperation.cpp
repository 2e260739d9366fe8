/*
 * Walks the same folders twice: run has updateProgress count the entries for the progress total,
 * then has scanDirectory visit them again, advance the progress and offer the bundles that pass
 * its filters. Setters and getters copy the lists under m_configMutex, so no walk holds the lock.
 * m_supportFolder is set in run before the second pass; while it is empty, scanDirectory leaves
 * out the support folder test.
 */
#include "OPXBinariesCutterScanOperation.h"

#include "OPXPackageWalker.h"
#include "QVBinaryFile.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/PropertyList.h"
#include "core/Extensions/OPXBundleAdditions.h"
#include "core/KZPPathController.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

OPXBinariesCutterScanOperation::OPXBinariesCutterScanOperation()
{
    const tw::Bundle main = tw::Bundle::mainBundle();
    const QString listPath = main.pathForResource(QStringLiteral("QVBinariesCutterBlackList"), QStringLiteral("plist"));
    if (!listPath.isEmpty()) {
        for (const QVariant &pattern : tw::readPropertyListFile(listPath).toList()) {
            if (pattern.typeId() == QMetaType::QString)
                m_blackList.append(pattern.toString());
        }
    }
    const QString ownIdentifier = main.bundleIdentifier();
    // Escaped because the list holds regular expressions: a bare dot in com.example.app would also
    // match comXexample.app.
    if (!ownIdentifier.isEmpty())
        m_blackList.append(QRegularExpression::escape(ownIdentifier));
}

QStringList OPXBinariesCutterScanOperation::binariesCutterBlackList() const
{
    QMutexLocker lock(&m_configMutex);
    return m_blackList;
}

QStringList OPXBinariesCutterScanOperation::listOfFoldersForSearchBinaries() const
{
    QMutexLocker lock(&m_configMutex);
    return m_folders;
}

void OPXBinariesCutterScanOperation::setListOfFoldersForSearchBinaries(const QStringList &folders)
{
    QMutexLocker lock(&m_configMutex);
    m_folders = folders;
}

// A bundle without an identifier cannot be matched and so stays eligible. Patterns are anchored at
// both ends, so com\.foo matches com.foo but not com.foo.bar; an invalid pattern is skipped.
bool OPXBinariesCutterScanOperation::isBundlePathContainedInBinariesCutterBlackList(const QUrl &bundleURL) const
{
    const QString identifier = bundleIdentifierForBundleUrl(bundleURL).value_or(QString());
    if (identifier.isEmpty())
        return false;
    for (const QString &pattern : binariesCutterBlackList()) {
        const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
        if (expression.isValid() && expression.match(identifier).hasMatch())
            return true;
    }
    return false;
}

void OPXBinariesCutterScanOperation::updateProgress()
{
    qint64 total = 0;
    for (const QString &folder : listOfFoldersForSearchBinaries()) {
        if (!QFileInfo(folder).isDir())
            continue;
        OPXPackageWalker::walk(folder, false, [this, &total](const OPXPackageWalker::Entry &) {
            ++total;
            // Cancelling ends the count early, leaving a partial total.
            return !isCancelled();
        });
    }
    if (const LUNProgress::Ptr counter = progress())
        counter->setTotalUnitCount(total);
}

void OPXBinariesCutterScanOperation::scanDirectory(const QString &folder)
{
    const LUNProgress::Ptr counter = progress();
    OPXPackageWalker::walk(folder, false, [this, &counter](const OPXPackageWalker::Entry &entry) {
        // Advances before any filter, because updateProgress counted the skipped entries too.
        advanceProgress();
        if (isCancelled() || (counter && counter->isCancelled()))
            return false;
        const bool candidate = entry.isPackage || QFileInfo(entry.path).suffix() == QLatin1String("framework");
        if (!candidate)
            return true;
        // The emptiness test matters: every path contains the empty string, so without it an unset
        // support folder would exclude every candidate.
        if (!m_supportFolder.isEmpty() && entry.path.contains(m_supportFolder))
            return true;
        const QUrl url = QUrl::fromLocalFile(entry.path);
        if (isBundlePathContainedInBinariesCutterBlackList(url))
            return true;
        if (QVBinaryFile::Ptr item = QVBinaryFile::binaryFileWithURL(url, scanStarted()))
            didFindItem(item);
        return true;
    });
}

void OPXBinariesCutterScanOperation::run()
{
    freeze();
    m_supportFolder = KZPPathController::supportDirectoryPath();
    updateProgress();
    for (const QString &folder : listOfFoldersForSearchBinaries()) {
        if (isCancelled())
            break;
        scanDirectory(folder);
    }
    // Waits for the main thread, so run does not return before the progress has been resigned.
    if (const LUNProgress::Ptr counter = progress())
        tw::dispatch::mainSync([counter]() { counter->resignCurrent(); });
}
