/*
 * Runs restores and deletions of backup units as one batch with a shared count, byte total and
 * summary. The public calls and the expiry timer all end in perform(), which registers the unit
 * and hands it to the backend. The handler files the outcome in the report, then
 * restoreOrRemoveOperationDidEnd() takes the unit out again and, with the last one, asks the
 * report for its summary.
 */
#include "Classes/Plugins/FileBackups/QVFileBackupsOperations.h"

#include "Common/LUNProgress.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"

#include <QPointer>

QVFileBackupsOperations::QVFileBackupsOperations(std::unique_ptr<QVFileBackupsBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend ? std::move(backend) : std::make_unique<QVFileBackupsStoreBackend>())
    , m_report(new QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations(this))
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kExpiryIntervalMs);
    m_timer->setSingleShot(false);
    connect(m_timer, &QTimer::timeout, this, &QVFileBackupsOperations::checkBackupsCreationDateAndRemoveBackupsIfNeed);
}

QVFileBackupsOperations::~QVFileBackupsOperations()
{
    m_timer->stop();
}

void QVFileBackupsOperations::setScheduler(Scheduler scheduler)
{
    // Copied here and moved only afterwards, so that the report and this object both hold the
    // scheduler.
    m_scheduler = scheduler;
    m_report->setScheduler(std::move(scheduler));
}

void QVFileBackupsOperations::later(int milliseconds, std::function<void()> work)
{
    // A scheduler set from outside knows nothing of this object's lifetime, so the work checks
    // that the object still exists before it runs.
    QPointer<QVFileBackupsOperations> self(this);
    auto guarded = [self, work = std::move(work)] {
        if (self)
            work();
    };
    if (m_scheduler)
        m_scheduler(milliseconds, guarded);
    else
        QTimer::singleShot(milliseconds, this, guarded);
}

bool QVFileBackupsOperations::isInProgress(const QVFilesBackupUnitPtr &unit) const
{
    // The mutex is not recursive: calling this with m_progressMutex held would deadlock, which is
    // why perform() asks before it locks.
    QMutexLocker lock(&m_progressMutex);
    for (const auto &entry : m_inProgress)
        if (entry.first == unit)
            return true;
    return false;
}

bool QVFileBackupsOperations::removeActionIsPerformingNowWithBackupUnit(const QVFilesBackupUnitPtr &unit) const
{
    return isInProgress(unit);
}

bool QVFileBackupsOperations::restoreAndCleanActionIsPerformingNowWithBackupUnit(const QVFilesBackupUnitPtr &unit) const
{
    return isInProgress(unit);
}

QList<QVFilesBackupUnitPtr> QVFileBackupsOperations::operationsInProgress() const
{
    QMutexLocker lock(&m_progressMutex);
    QList<QVFilesBackupUnitPtr> units;
    for (const auto &entry : m_inProgress)
        units.append(entry.first);
    return units;
}

void QVFileBackupsOperations::restoreAndCleanArrayOfFilesBackupUnits(const QList<QVFilesBackupUnitPtr> &units)
{
    for (const QVFilesBackupUnitPtr &unit : units)
        restoreAndCleanFileBackupUnit(unit);
}

void QVFileBackupsOperations::restoreAndCleanFileBackupUnit(const QVFilesBackupUnitPtr &unit)
{
    perform(unit, Kind::Restore);
}

void QVFileBackupsOperations::removeArrayOfFilesBackupUnits(const QList<QVFilesBackupUnitPtr> &units, bool silent)
{
    for (const QVFilesBackupUnitPtr &unit : units)
        removeFileBackupUnit(unit, silent);
}

void QVFileBackupsOperations::removeFileBackupUnit(const QVFilesBackupUnitPtr &unit, bool /*silent*/)
{
    perform(unit, Kind::Delete);
}

void QVFileBackupsOperations::removeDamagedItemsOfFilesBackupUnits(const QList<QVFilesBackupUnitPtr> &units)
{
    for (const QVFilesBackupUnitPtr &unit : units)
        perform(unit, Kind::DeleteDamaged);
}

void QVFileBackupsOperations::setCount(qint64 count)
{
    // The old count tells a starting batch from a shrinking one: 0 to 1 starts the band, 2 to 1
    // does not. Delayed signals are not cancelled, so a batch shorter than the delay still sends
    // both start and stop.
    const qint64 old = m_count;
    m_count = count;
    emit countChanged(m_count, old);
    if (m_count == 1 && old <= 1)
        later(kBandDelayMs, [this] { emit bandShouldStart(); });
    else if (m_count == 0)
        later(kBandDelayMs, [this] { emit bandShouldStop(); });
}

void QVFileBackupsOperations::perform(const QVFilesBackupUnitPtr &unit, Kind kind)
{
    // Handing a unit over twice at once would let a deletion remove copies a
    // restore is still moving back.
    // A unit a removal is still filling is left alone too.
    if (!unit || isInProgress(unit) || QVFilesBackupUnit::isBusy(unit))
        return;

    if (m_count == 0) {
        // A new batch: its bar starts from nothing.
        m_maximum = 0;
        m_value = 0;
    }
    // Count and list entry are set before the backend is called, so the handler finds both to undo
    // whenever it runs.
    setCount(m_count + 1);
    {
        // The lock ends with this block; a slot of progressChanged may then call isInProgress()
        // without deadlock.
        QMutexLocker lock(&m_progressMutex);
        m_inProgress.append({unit, kind});
    }
    // A restore with errors drops the records of the items it brought back:
    // the bar counts the unit as it was handed over.
    const qint64 size = unit->totalBackupSizeInBytes();
    // Units joining a running batch extend the bar: 300 bytes and then 200 give a maximum of 500.
    m_maximum += size;
    emit progressChanged(m_value, m_maximum);

    LUNProgress::Ptr progress = LUNProgress::progressWithTotalUnitCount(1);
    progress->setCancellable(false);
    progress->becomeCurrent();

    QPointer<QVFileBackupsOperations> self(this);
    auto handler = [self, unit, kind, size, progress](const QList<tw::Error> &errors) {
        // Comes before the check on self, so the progress is resigned even if this object has been
        // destroyed meanwhile.
        progress->resignCurrent();
        if (!self)
            return;
        auto *report = self->m_report;
        for (const tw::Error &error : errors)
            OPXHelperCheck::noteConnectionFailure(report->helperFailure, error);
        report->noteErrors(errors);
        // A single error is enough to file the unit under the failures.
        if (kind == Kind::Restore)
            (errors.isEmpty() ? report->arrayOfFilesBackupUnitsThatWasSuccessfullyRestored
                              : report->arrayOfFilesBackupUnitsThatWasRestoredWithFail)
                .append(unit);
        else
            (errors.isEmpty() ? report->arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved
                              : report->arrayOfFilesBackupUnitsThatWasRemovedWithFail)
                .append(unit);
        // Such a unit is also in one of the two removal lists; the report compares the sizes to
        // choose its wording.
        if (kind == Kind::DeleteDamaged)
            report->unitsWithDamagedItemsRemoved.append(unit);
        // Must come last: for the final unit it picks the summary from the lists filled above.
        self->restoreOrRemoveOperationDidEnd(unit, size);
    };
    if (kind == Kind::Restore)
        m_backend->restoreBackUpUnit(unit, handler);
    else if (kind == Kind::DeleteDamaged)
        m_backend->removeDamagedItemsOfBackUpUnit(unit, handler);
    else
        m_backend->removeBackUpUnit(unit, handler);
}

void QVFileBackupsOperations::restoreOrRemoveOperationDidEnd(const QVFilesBackupUnitPtr &unit, qint64 size)
{
    {
        QMutexLocker lock(&m_progressMutex);
        for (qsizetype i = 0; i < m_inProgress.size(); ++i) {
            if (m_inProgress.at(i).first == unit) {
                m_inProgress.removeAt(i);
                break;
            }
        }
    }
    // Adds the same size that perform() added to the maximum, so the bar ends exactly full.
    m_value += size;
    emit progressChanged(m_value, m_maximum);
    setCount(m_count - 1);

    // A unit that still has records, such as after a partial restore, stays in the list.
    if (unit->descriptionsFilesForBackup().isEmpty()) {
        m_backend->removeFromPermanentFilesBackupUnitList_FilesBackupUnitWithCreationdate(unit->creationDate());
        emit unitDropped(unit);
    }

    if (m_count == 0) {
        emit batchFinished();
        m_report->showOperationWithBackupsIsFinished_AndClearAllInfo();
    }
}

void QVFileBackupsOperations::startTimerForCheckBackupsCreationDate()
{
    // Starting a running timer begins its interval anew, so a second call puts the next check off
    // by a full interval.
    m_timer->start();
}

void QVFileBackupsOperations::checkBackupsCreationDateAndRemoveBackupsIfNeed()
{
    // Expired units take the same path as the user's deletions, so they count in the batch and its
    // summary. One still being deleted at the next check is skipped by perform().
    removeArrayOfFilesBackupUnits(m_backend->listOfBackupUnitsNeedtoBeDeleted(), true);
}
