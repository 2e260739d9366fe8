/*
 * Finds the mail clients' SQLite index files and compacts them one after another. run() reports
 * the start at once, does the search and the compaction on a pool thread, then returns to the main
 * thread for the completion and the date. The two static helpers touch no task state, which lets
 * the worker use them even if the task has been deleted.
 */
#include "Classes/Plugins/Maintenance/OPXSpeedUpMail.h"

#include "Common/LUNRegularExpressionAdditions.h"
#include "Platform/Foundation/BaseDirectories.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <sqlite3.h>

QStringList OPXSpeedUpMail::envelopeIndexPaths()
{
    const QString mail = tw::libraryDirectory(tw::SearchPathDomain::User) + QStringLiteral("/Mail");
    QStringList paths;
    for (const QString &entry : QDir(mail).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Unsorted)) {
        // An entry such as "V2" passes, giving "V2/MailData/Envelope Index"; entries without that
        // file are dropped below.
        if (!lun_isMatchedByRegex(entry, QStringLiteral("V\\w")))
            continue;
        const QString mailData = mail + QLatin1Char('/') + entry + QStringLiteral("/MailData");
        if (!QFileInfo::exists(mailData))
            continue;
        const QString index = mailData + QStringLiteral("/Envelope Index");
        if (QFileInfo::exists(index))
            paths.append(index);
    }
    // The other clients keep one index per profile or account folder.
    const auto indexesIn = [&paths](const QString &folder, const QString &name) {
        // A client that is not installed needs no check: a missing folder simply lists no entries.
        const QDir dir(folder);
        for (const QString &entry : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            const QFileInfo index(dir.filePath(entry) + QLatin1Char('/') + name);
            if (index.isFile())
                paths.append(index.filePath());
        }
    };
    indexesIn(tw::homeDirectory() + QStringLiteral("/.thunderbird"), QStringLiteral("global-messages-db.sqlite"));
    indexesIn(tw::xdgCacheHome() + QStringLiteral("/evolution/mail"), QStringLiteral("folders.db"));
    indexesIn(tw::xdgDataHome() + QStringLiteral("/evolution/mail"), QStringLiteral("folders.db"));
    return paths;
}

tw::OptionalError OPXSpeedUpMail::vacuumDatabases(const QStringList &paths)
{
    tw::OptionalError lastError;
    for (const QString &path : paths) {
        sqlite3 *database = nullptr;
        // An existing database only, opened as it is: never created, never
        // through a link in its place.
        const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &database,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
        // An index that cannot be opened is not counted as an error, so if none opens the run
        // still ends without one.
        if (opened != SQLITE_OK) {
            qInfo("Mail index %s not opened: %s", qPrintable(path), database ? sqlite3_errmsg(database) : "");
            // SQLite can hand back a handle even when opening fails, and it must be closed;
            // closing a null one does nothing.
            sqlite3_close(database);
            continue;
        }
        char *message = nullptr;
        const int result = sqlite3_exec(database, "VACUUM", nullptr, nullptr, &message);
        if (result != SQLITE_OK) {
            const QString text = message ? QString::fromUtf8(message) : QString();
            // A later success does not clear this. If the first of three files fails and the
            // others succeed, the first file's error is returned.
            lastError = tw::Error(QStringLiteral("OPXErrorDomain"), result, text);
            qWarning("VACUUM of %s failed: %d %s", qPrintable(path), result, qPrintable(text));
        }
        // The message is allocated by SQLite and has to be released with its own function; null is
        // accepted.
        sqlite3_free(message);
        sqlite3_close(database);
    }
    return lastError;
}

void OPXSpeedUpMail::run(StartBlock startBlock, CompletionBlock completionBlock)
{
    if (startBlock)
        startBlock(taskIdentifier());
    // Guards against the task being deleted while the worker runs; the pointer is only checked
    // back on the main thread.
    QPointer<OPXSpeedUpMail> self(this);
    QThreadPool::globalInstance()->start([self, completionBlock = std::move(completionBlock)] {
        const QStringList paths = envelopeIndexPaths();
        // Finding no index becomes a skip, which is an error value and therefore also prevents the
        // date stamp below.
        const tw::OptionalError error = paths.isEmpty()
            ? tw::OptionalError(skippedError(tw::localizedString(QStringLiteral("No mail index was found"))))
            : vacuumDatabases(paths);
        tw::dispatch::mainAsync([self, completionBlock, error] {
            if (completionBlock)
                completionBlock(error);
            // Stamped after the completion, unlike root tasks, so the completion still reads the
            // previous date. The guard is tested here because that block may delete the task.
            if (!error && self)
                self->setLastRunnedDate(tw::Clock::now());
        });
    });
}
