#include "OPXBinariesCutterCleanupOperation.h"

#include "FatFile.h"
#include "OPXBundleThinning.h"
#include "QVBinaryFile.h"
#include "Platform/Foundation/Dispatch.h"
#include "core/Backups/QVFilesBackupUnit.h"

#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QMutex copierMutex;
OPXBinariesCutterCleanupOperation::BackupCopier installedCopier;

OPXBinariesCutterCleanupOperation::BackupCopier backupCopier()
{
    QMutexLocker lock(&copierMutex);
    if (installedCopier)
        return installedCopier;
    return [](const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url, const tw::ListedEntry &listed,
              OPXRemovalRequests::Completion completion, const QVariantMap &userInfo) {
        // Options 0: copy into the unit, the executable stays where it is.
        unit->makeBackupForURLs({url}, 0, std::move(completion), userInfo, {listed});
    };
}

// Why a program stayed as it was, as the helper words an entry it left.
tw::Error stayedError(const QString &path, tw::EntryVerdict verdict)
{
    return tw::Error(tw::kPOSIXErrorDomain, ESTALE,
                     QStringLiteral("%1 stays (%2).").arg(path, tw::verdictReason(verdict)));
}

// The answer of a program whose folder this process cannot change.
const QString kNotWritableKey = QStringLiteral("OPXBinariesCutterNotWritable");

// Whether thinning can rewrite the program: it writes the new version beside
// it and renames it into place, so the process must be able to change the
// program's folder (as itself: a user who is not root cannot change root's).
bool canRewriteInPlace(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

tw::Error thinningError(const QString &path, int code)
{
    const QString reason = code < 0 ? QString::fromStdString(fatFileErrorText(code)).trimmed()
                                    : QStringLiteral("it could not be opened or its header read.");
    return tw::Error(QStringLiteral("OPXErrorDomain"), code,
                     QStringLiteral("%1 could not be thinned: %2").arg(path, reason.simplified()));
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
        const QVariantMap userInfo{{kUserInfoItemKey, OPXQuickCleanupItem::toVariant(item)}};
        // The file the scan listed, as it listed it: never a link's target
        // looked up now.
        const std::optional<tw::ListedEntry> listed = item->removalEntry();
        const QUrl url = QUrl::fromLocalFile(listed ? listed->path : item->path());
        // A program that cannot be thinned is not copied into the restore
        // point either: it stays as it is, named with why.
        if (listed && !canRewriteInPlace(listed->path)) {
            QVariantMap stays = userInfo;
            stays.insert(kNotWritableKey, true);
            const tw::OptionalError error = stayedError(listed->path, tw::EntryVerdict::NotWritable);
            tw::dispatch::mainAsync([answer, url, error, stays]() { answer(url, error, stays); });
            continue;
        }
        if (listed && needBackup() && unit) {
            backupCopier()(unit, url, *listed, answer, userInfo);
            continue;
        }
        tw::OptionalError error;
        if (!listed)
            error = stayedError(url.toLocalFile(), tw::EntryVerdict::NotListed);
        else if (needBackup())
            error = missingBackupUnitError();
        // Each thinning runs in a main-queue turn of its own.
        tw::dispatch::mainAsync([answer, url, error, userInfo]() { answer(url, error, userInfo); });
    }
}

void OPXBinariesCutterCleanupOperation::itemDidAnswer(const QUrl &url, const tw::OptionalError &error,
                                                      const QVariantMap &userInfo)
{
    const bool last = countAnswer();

    const OPXQuickCleanupItem::Ptr item = OPXQuickCleanupItem::fromVariant(userInfo.value(kUserInfoItemKey));
    const std::optional<tw::ListedEntry> listed = item ? item->removalEntry() : std::nullopt;
    tw::OptionalError failure = error;
    tw::EntryVerdict verdict = tw::EntryVerdict::Same;
    if (userInfo.value(kNotWritableKey).toBool()) {
        verdict = tw::EntryVerdict::NotWritable;
    } else if (!failure && listed) {
        const int code = OPXBundleThinning::reduceListedExecutable(*listed, verdict);
        if (code == kFatFileSuccess) {
            // The point keeps what the thinning left, so that a restore can
            // put the program back over exactly that.
            if (const auto unit = backupUnit(); unit && needBackup())
                OPXRemovalRequests::current().noteLeftInPlace(unit, listed->path);
        } else if (verdict == tw::EntryVerdict::Same) {
            failure = thinningError(listed->path, code);
        }
    } else if (failure && listed) {
        // A failed copy; the helper refuses one of a program that is no
        // longer what was listed, and then why is told.
        verdict = tw::verdict(listed->identity, tw::EntryIdentity::ofPath(listed->path, listed->identity));
    } else if (!listed) {
        verdict = tw::EntryVerdict::NotListed;
    }

    // A program that was not thinned stayed whole: it stays in the list, and
    // one that is no longer what was listed is named with why.
    std::optional<tw::RemovalOutcome> outcome;
    if (failure || verdict != tw::EntryVerdict::Same) {
        outcome.emplace();
        outcome->refused = true;
    }
    if (verdict != tw::EntryVerdict::Same) {
        const QString path = listed ? listed->path : url.toLocalFile();
        outcome->keep(path, verdict);
        if (!failure)
            failure = stayedError(path, verdict);
    }
    if (failure)
        logRemovalFailure(url.toLocalFile(), *failure);
    if (item) {
        item->setRemovalOutcome(outcome);
        if (DidRemoveHandler handler = didRemoveHandler())
            handler(item, failure);
    }

    if (last)
        completeRemoval();
}
