#pragma once
// The bookkeeping of File Backups' restores and deletions, free of widgets:
// the count of running operations, the units in progress, one current
// progress per unit, the bytes of the batch for the progress bar, the expiry
// check and the summary report. The tool is a view over it.
//
// One operation per unit: the count grows, the unit joins the in-progress
// list, a one-unit progress that cannot be cancelled becomes current (so
// quitting asks first), and the backend restores or deletes the unit. Its
// handler records the outcome in the report and ends the operation; when the
// count is back at 0 the report shows its summary. A unit already being
// restored or deleted is not handed to the backend a second time.
//
// The band follows the count: 0.5 s after it becomes 1 bandShouldStart(),
// 0.5 s after it reaches 0 bandShouldStop(). The bar's bytes start from 0
// with each batch.
//
// Main thread only.

#include "Classes/Plugins/FileBackups/QVFileBackupsBackend.h"
#include "Classes/Plugins/FileBackups/QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class LUNProgress;

class QVFileBackupsOperations : public QObject {
    Q_OBJECT
public:
    using Scheduler = QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations::Scheduler;

    static constexpr int kBandDelayMs = 500;
    static constexpr int kExpiryIntervalMs = 60 * 1000;

    // Takes the backend; null means the shared store.
    explicit QVFileBackupsOperations(std::unique_ptr<QVFileBackupsBackend> backend = {}, QObject *parent = nullptr);
    ~QVFileBackupsOperations() override;

    // Delays of the band and of the report (default: single-shot timers).
    void setScheduler(Scheduler scheduler);

    QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations *reportObject() const { return m_report; }

    qint64 countOfPerformedOperationsWithFilesBackupsInitiatedByTheUser() const { return m_count; }
    bool removeOrRestoreAndCleanActionInitiatedByTheUserIsPerformingNow() const { return m_count > 0; }
    bool removeActionIsPerformingNowWithBackupUnit(const QVFilesBackupUnitPtr &unit) const;
    bool restoreAndCleanActionIsPerformingNowWithBackupUnit(const QVFilesBackupUnitPtr &unit) const;
    bool isInProgress(const QVFilesBackupUnitPtr &unit) const;
    QList<QVFilesBackupUnitPtr> operationsInProgress() const;

    void restoreAndCleanArrayOfFilesBackupUnits(const QList<QVFilesBackupUnitPtr> &units);
    void restoreAndCleanFileBackupUnit(const QVFilesBackupUnitPtr &unit);
    // The silent flag changes nothing; the expiry passes true, the user false.
    void removeArrayOfFilesBackupUnits(const QList<QVFilesBackupUnitPtr> &units, bool silent);
    void removeFileBackupUnit(const QVFilesBackupUnitPtr &unit, bool silent);
    // Deletes only the damaged items of each unit (a deletion in the batch).
    void removeDamagedItemsOfFilesBackupUnits(const QList<QVFilesBackupUnitPtr> &units);

    // The repeating expiry check, every 60 s from the call on.
    void startTimerForCheckBackupsCreationDate();
    QTimer *expiryTimer() const { return m_timer; }
    void checkBackupsCreationDateAndRemoveBackupsIfNeed();

    // The bar of the batch, in bytes.
    qint64 progressMaximum() const { return m_maximum; }
    qint64 progressValue() const { return m_value; }

signals:
    void countChanged(qint64 count, qint64 oldCount);
    void bandShouldStart();
    void bandShouldStop();
    void progressChanged(qint64 value, qint64 maximum);
    // The count came back to 0; the report's chooser is on its way.
    void batchFinished();
    // A unit left without records was dropped from the list.
    void unitDropped(const QVFilesBackupUnitPtr &unit);

private:
    enum class Kind { Restore, Delete, DeleteDamaged };
    void perform(const QVFilesBackupUnitPtr &unit, Kind kind);
    // size: the unit's bytes when it was handed over.
    void restoreOrRemoveOperationDidEnd(const QVFilesBackupUnitPtr &unit, qint64 size);
    void setCount(qint64 count);
    void later(int milliseconds, std::function<void()> work);

    std::unique_ptr<QVFileBackupsBackend> m_backend;
    QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations *m_report;
    Scheduler m_scheduler;
    QTimer *m_timer;
    qint64 m_count = 0;
    qint64 m_maximum = 0;
    qint64 m_value = 0;
    mutable QMutex m_progressMutex; // the in-progress list
    QList<QPair<QVFilesBackupUnitPtr, Kind>> m_inProgress;
};
