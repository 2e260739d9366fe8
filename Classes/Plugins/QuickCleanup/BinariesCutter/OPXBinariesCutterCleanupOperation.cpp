#include "OPXBinariesCutterCleanupOperation.h"

#include "OPXBundleThinning.h"
#include "QVBinaryFile.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Dispatch.h"
#include "core/Backups/QVFilesBackupUnit.h"

#include <QFileInfo>
#include <QMutex>

namespace {

QMutex copierMutex;
OPXBinariesCutterCleanupOperation::BackupCopier installedCopier;

OPXBinariesCutterCleanupOperation::BackupCopier backupCopier()
{
    QMutexLocker lock(&copierMutex);
    if (installedCopier)
        return installedCopier;
    return [](const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url, OPXRemovalRequests::Completion completion,
              const QVariantMap &userInfo) {
        // Options 0: copy into the unit, the executable stays where it is.
        unit->makeBackupForURLs({url}, 0, std::move(completion), userInfo);
    };
}

} // namespace

OPXBinariesCutterCleanupOperation::OPXBinariesCutterCleanupOperation() = default;
OPXBinariesCutterCleanupOperation::~OPXBinariesCutterCleanupOperation() = default;

void OPXBinariesCutterCleanupOperation::setBackupCopier(BackupCopier copier)
{
    QMutexLocker lock(&copierMutex);
    installedCopier = std::move(copier);
}

void OPXBinariesCutterCleanupOperation::main()
{
    beginProgress(checkedItems().size());

    auto self = std::static_pointer_cast<OPXBinariesCutterCleanupOperation>(shared_from_this());
    if (checkedItems().isEmpty())
        tw::dispatch::mainAsync([self]() { self->completeRemoval(); });
    else
        tw::dispatch::mainAsync([self]() { self->sendRequests(); });

    waitForCompletion();
}

void OPXBinariesCutterCleanupOperation::sendRequests()
{
    auto self = std::static_pointer_cast<OPXBinariesCutterCleanupOperation>(shared_from_this());
    OPXRemovalRequests::Completion answer = [self](const QUrl &url, const tw::OptionalError &error,
                                                   const QVariantMap &userInfo) { self->itemDidAnswer(url, error, userInfo); };
    const auto unit = backupUnit();
    for (const OPXQuickCleanupItem::Ptr &item : checkedItems()) {
        const auto binary = std::dynamic_pointer_cast<QVBinaryFile>(item);
        const QUrl url = QUrl::fromLocalFile(binary ? binary->pathToBinaryFile() : item->path());
        const QVariantMap userInfo{{kUserInfoItemKey, OPXQuickCleanupItem::toVariant(item)}};
        if (!needBackup()) {
            // Each thinning runs in a main-queue turn of its own.
            tw::dispatch::mainAsync([answer, url, userInfo]() { answer(url, std::nullopt, userInfo); });
        } else if (unit) {
            // The thinning rewrites the file the executable's links lead to:
            // that file is what the unit must hold, not a link to it.
            const QString real = QFileInfo(url.toLocalFile()).canonicalFilePath();
            backupCopier()(unit, real.isEmpty() ? url : QUrl::fromLocalFile(real), answer, userInfo);
        } else {
            tw::dispatch::mainAsync([answer, url, userInfo]() {
                answer(url, missingBackupUnitError(), userInfo);
            });
        }
    }
}

void OPXBinariesCutterCleanupOperation::itemDidAnswer(const QUrl &url, const tw::OptionalError &error,
                                                      const QVariantMap &userInfo)
{
    const bool last = countAnswer();

    const OPXQuickCleanupItem::Ptr item = OPXQuickCleanupItem::fromVariant(userInfo.value(kUserInfoItemKey));
    if (error) {
        logRemovalFailure(url.toLocalFile(), *error);
    } else if (item && OPXBundleThinning::reduceUnusedArchitectures(tw::Bundle(item->path())) == 1) {
        // The point keeps what the thinning left, so that a restore can put
        // the program back over exactly that.
        if (const auto unit = backupUnit(); unit && needBackup())
            OPXRemovalRequests::current().noteLeftInPlace(unit, url.toLocalFile());
        if (DidRemoveHandler handler = didRemoveHandler())
            handler(item, std::nullopt);
    }

    if (last)
        completeRemoval();
}
