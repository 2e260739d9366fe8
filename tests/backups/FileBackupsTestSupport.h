#pragma once
// Fakes for the File Backups tests: a backend that keeps every request until
// the test answers it, and a scheduler that runs delayed work only when told.

#include "Classes/Plugins/FileBackups/QVFileBackupsBackend.h"

#include <QDateTime>
#include <QList>
#include <functional>
#include <utility>

namespace tw::test {

class ManualScheduler {
public:
    struct Entry {
        int milliseconds;
        std::function<void()> work;
    };
    std::function<void(int, std::function<void()>)> function()
    {
        return [this](int ms, std::function<void()> work) { m_pending.append({ms, std::move(work)}); };
    }
    QList<int> delays() const
    {
        QList<int> result;
        for (const Entry &entry : m_pending)
            result.append(entry.milliseconds);
        return result;
    }
    // Runs what is pending now (work scheduled meanwhile waits for the next call).
    void runPending()
    {
        const QList<Entry> now = std::exchange(m_pending, {});
        for (const Entry &entry : now)
            entry.work();
    }
    qsizetype pendingCount() const { return m_pending.size(); }

private:
    QList<Entry> m_pending;
};

class FakeBackupsBackend : public QVFileBackupsBackend {
public:
    struct Request {
        bool restore;
        QVFilesBackupUnitPtr unit;
        Handler handler;
        bool damagedOnly = false; // a deletion of the unit's damaged items only
    };
    QList<Request> requests;
    QList<QDateTime> droppedDates;
    QList<QVFilesBackupUnitPtr> expired;

    void restoreBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler) override
    {
        requests.append({true, unit, std::move(handler)});
    }
    void removeBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler) override
    {
        requests.append({false, unit, std::move(handler)});
    }
    void removeDamagedItemsOfBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler) override
    {
        requests.append({false, unit, std::move(handler), true});
    }
    void removeFromPermanentFilesBackupUnitList_FilesBackupUnitWithCreationdate(const QDateTime &date) override
    {
        droppedDates.append(date);
    }
    QList<QVFilesBackupUnitPtr> listOfBackupUnitsNeedtoBeDeleted() const override { return expired; }

    // Answers the request at `index` with no error or with one.
    void answer(qsizetype index, bool fail = false)
    {
        QList<tw::Error> errors;
        if (fail)
            errors.append(tw::Error(QStringLiteral("test"), 1, QStringLiteral("failed")));
        requests[index].handler(errors);
    }
};

// A unit with `size` bytes in one record (or none when size is negative).
inline QVFilesBackupUnitPtr makeUnit(int second, qint64 size = 1000, const QString &owner = QStringLiteral("Caches"))
{
    auto unit = QVFilesBackupUnit::create(QDateTime(QDate(2026, 3, 1), QTime(12, 0, second), Qt::UTC),
                                          QStringLiteral("owner-id"), owner, QString());
    if (size >= 0)
        unit->addFileBackUpInfo(unit->backup(QStringLiteral("/home/user/file%1").arg(second), quint64(size)));
    return unit;
}

} // namespace tw::test
