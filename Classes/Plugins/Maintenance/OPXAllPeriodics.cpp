/*
 * Builds three rows from one table, runs the scripts of the switched-on rows as root one after
 * another, and keeps the rows in step with the loaded jobs. A run goes from run() through
 * runWithPeriodics() to runNextPeriod(), which comes back after each result until all are in or
 * the run is canceled; combinedResult() then makes one answer of them. The check is a separate
 * loop: updatePeriodics() lists on the worker pool and applyJobs() takes the answer on the main
 * thread, where the two check flags are read and written. The log functions are static and touch
 * no task state.
 */
#include "Classes/Plugins/Maintenance/OPXAllPeriodics.h"

#include "Classes/Plugins/Maintenance/OPXLaunchdWrapper.h"
#include "Classes/Plugins/Maintenance/OPXPeriodicUIObject.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/CommandTable.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "core/PrivilegedHelper/OPXPrivilegedTaskExecutor.h"

#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace {

// One period's fixed strings. The label is both the job name looked for in the listing and the
// base name of the plist that fixNow() loads; the script is the argument given to the periodic
// command.
struct PeriodicRow {
    const char *nameKey;
    const char *image;
    const char *label;
    const char *script;
};

// The order here is the index shared by m_rows, jobLabels() and periodicNames(), so index 1 is
// weekly in all three. displayNameOfPeriod() raises the first letter of a script name to get its
// string key, so "daily" has to go with "Daily".
const PeriodicRow kRows[] = {
    {"Daily", "daily_icon", "com.apple.periodic-daily", "daily"},
    {"Weekly", "weekly_icon", "com.apple.periodic-weekly", "weekly"},
    {"Monthly", "monthly_icon", "com.apple.periodic-monthly", "monthly"},
};

} // namespace

OPXAllPeriodics::OPXAllPeriodics(QObject *parent)
    : OPXMaintenanceObject(parent), m_launchd(std::make_shared<OPXLaunchdWrapper>())
{
    // A single thread keeps listings from overlapping, and gives the destructor a pool of its own
    // to wait for.
    m_checkPool.setMaxThreadCount(1);
    m_updatesTimer.setInterval(kUpdateIntervalMs);
    connect(&m_updatesTimer, &QTimer::timeout, this, &OPXAllPeriodics::updatePeriodics);
    for (const PeriodicRow &entry : kRows) {
        auto *row = new OPXPeriodicUIObject(this);
        row->setPeriodicName(tw::localizedString(QString::fromLatin1(entry.nameKey)));
        row->setPeriodicImage(QString::fromLatin1(entry.image));
        addNewSubtaskUIObject(row);
    }
}

OPXAllPeriodics::~OPXAllPeriodics()
{
    m_updatesTimer.stop();
    // Waits for a listing still on the worker. An answer already posted to the main thread finds
    // its QPointer null and is dropped.
    m_checkPool.waitForDone();
}

QStringList OPXAllPeriodics::jobLabels()
{
    QStringList labels;
    for (const PeriodicRow &row : kRows)
        labels.append(QString::fromLatin1(row.label));
    return labels;
}

QStringList OPXAllPeriodics::periodicNames()
{
    QStringList names;
    for (const PeriodicRow &row : kRows)
        names.append(QString::fromLatin1(row.script));
    return names;
}

QString OPXAllPeriodics::panelTitleText()
{
    return tw::localizedString(QStringLiteral("Select scripts to run:"));
}

// Connects before counting, so later switches of the row reach updateCount() and the total is
// right as soon as the row is added.
void OPXAllPeriodics::addNewSubtaskUIObject(OPXPeriodicUIObject *row)
{
    m_rows.append(row);
    connect(row, &OPXPeriodicUIObject::selectionStateChanged, this, &OPXAllPeriodics::updateCount);
    updateCount();
}

// Recounts from the rows instead of adding or subtracting one, so repeated signals cannot make the
// total drift. The signal goes out only when the number differs from the last one.
void OPXAllPeriodics::updateCount()
{
    quint64 count = 0;
    for (const OPXPeriodicUIObject *row : std::as_const(m_rows))
        count += row->selectionState() != 0 ? 1 : 0;
    if (count == m_countOfSelectedSubtasks)
        return;
    m_countOfSelectedSubtasks = count;
    emit countOfSelectedSubtasksChanged(count);
}

void OPXAllPeriodics::turnOnAllSubtasks()
{
    for (OPXPeriodicUIObject *row : std::as_const(m_rows))
        row->setSelectionState(1);
    emit rowsChanged();
}

void OPXAllPeriodics::run(StartBlock startBlock, CompletionBlock completionBlock)
{
    QStringList periodics;
    const QStringList names = periodicNames();
    // Pairs row i with name i. With weekly switched off this gives "daily" and "monthly", in table
    // order.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i)->selectionState() == 1)
            periodics.append(names.at(i));
    }
    runWithPeriodics(periodics, std::move(startBlock), std::move(completionBlock));
}

// The state of one run, held by shared pointer so that the executor's callbacks can still use it
// after the task object is gone. The size of results doubles as the index of the next period to
// run.
struct OPXAllPeriodics::PeriodRun {
    QStringList periodics;
    StartBlock startBlock;
    CompletionBlock completionBlock;
    QList<tw::OptionalError> results; // one per finished period, in order
    bool canceled = false;
};

void OPXAllPeriodics::runWithPeriodics(const QStringList &periodics, StartBlock startBlock, CompletionBlock completionBlock)
{
    // Nothing selected ends here: the start block is not called and m_currentRun is left as it
    // was.
    if (periodics.isEmpty()) {
        if (completionBlock)
            completionBlock(tw::Error(QStringLiteral("OPXErrorDomain"), -4000));
        return;
    }
    auto run = std::make_shared<PeriodRun>();
    run->periodics = periodics;
    run->startBlock = std::move(startBlock);
    run->completionBlock = std::move(completionBlock);
    // Kept so that cancelTask() can reach the run; the callbacks hold their own reference.
    m_currentRun = run;
    runNextPeriod(run);
}

namespace {

QString displayNameOfPeriod(const QString &name)
{
    QString key = name;
    if (!key.isEmpty())
        key[0] = key.at(0).toUpper();
    return tw::localizedString(key);
}

// The run's result from each period's: none when all succeeded; done, with a
// note naming each period skipped and why, when the others succeeded; the
// skip when all were skipped; else an error naming each period's result.
tw::OptionalError combinedResult(const QStringList &periodics, const QList<tw::OptionalError> &results)
{
    const auto done = [](const tw::OptionalError &error) { return !error || error->code == 0; };
    // False when the run stopped before every period had a result. The done, note and skipped
    // outcomes all need it, so a run cut short ends as an error even if each finished period
    // succeeded.
    const bool complete = results.size() == periodics.size();
    if (complete && std::all_of(results.begin(), results.end(), done))
        return std::nullopt;
    const bool allSkipped = complete && std::all_of(results.begin(), results.end(), OPXMaintenanceObject::isSkipped);
    const bool noneFailed = complete && std::none_of(results.begin(), results.end(), OPXMaintenanceObject::isFailure);
    // With daily done and monthly skipped, the note names monthly alone; periods that succeeded
    // are not mentioned.
    if (noneFailed && !allSkipped) {
        QStringList notes;
        for (qsizetype i = 0; i < results.size(); ++i) {
            if (OPXMaintenanceObject::isSkipped(results.at(i)))
                notes.append(tw::stringWithFormat(tw::localizedString(QStringLiteral("%@ skipped: %@")),
                                                  {displayNameOfPeriod(periodics.at(i)),
                                                   results.at(i)->localizedDescription.trimmed()}));
        }
        return OPXMaintenanceObject::doneWithNote(notes.join(QStringLiteral("; ")));
    }
    QStringList parts;
    tw::OptionalError first;
    for (qsizetype i = 0; i < results.size(); ++i) {
        const tw::OptionalError &error = results.at(i);
        QString text;
        if (!error || error->code == 0)
            text = tw::localizedString(QStringLiteral("done"));
        else
            text = error->localizedDescription.trimmed();
        if (!first && error && error->code != 0)
            first = error;
        parts.append(displayNameOfPeriod(periodics.at(i)) + QStringLiteral(": ") + text);
    }
    const QString text = parts.join(QStringLiteral("; "));
    if (allSkipped)
        return OPXMaintenanceObject::skippedError(text);
    // Reached, for example, when daily succeeded and the run ended before weekly: the result is
    // code -3000 with the text "Daily: done".
    if (!first) // ended early without an error of its own
        return tw::Error(QStringLiteral("OPXErrorDomain"), -3000, text);
    return tw::Error(first->domain, first->code, text);
}

} // namespace

// Takes one step of the run: finishes it, skips the next period, or sends it and returns. The sent
// command's completion calls this again, so a second period is not sent before the first has
// answered.
void OPXAllPeriodics::runNextPeriod(std::shared_ptr<PeriodRun> run)
{
    if (run->canceled || run->results.size() == run->periodics.size()) {
        // A newer run may have taken the place of this one in m_currentRun; the comparison keeps
        // an old run from clearing it.
        if (m_currentRun == run)
            m_currentRun.reset();
        const tw::OptionalError result = combinedResult(run->periodics, run->results);
        // Code 0 is a success that carries a note, so a run with some periods skipped is stamped
        // too. One with all periods skipped is not.
        if (!result || result->code == 0)
            setLastRunnedDate(tw::Clock::now());
        if (run->completionBlock)
            run->completionBlock(result);
        return;
    }
    const QString name = run->periodics.at(run->results.size());
    // A period with no scripts here is never sent: run-parts would fail on
    // a folder that is not there, or do nothing and call it done.
    const QString reason = tw::CommandTable::periodicSkipReason(name, tw::HardwareRoots::current().etc);
    if (!reason.isEmpty()) {
        run->results.append(skippedError(reason));
        // Goes straight on to the next name, at most one call deeper for each. If every period is
        // skipped, the completion block runs before runWithPeriodics() returns and the start block
        // is not called.
        runNextPeriod(run);
        return;
    }
    const QString identifier = taskIdentifier();
    QPointer<OPXAllPeriodics> self(this);
    taskExecutor()->executeScript(
        kTaskPath, {name},
        [run, identifier] {
            if (run->startBlock)
                run->startBlock(identifier);
        },
        [self, run](const std::optional<QString> &, const tw::OptionalError &error) {
            // The result is stored before the next step, because the step picks its period by the
            // number of results.
            run->results.append(rootCommandResult(error));
            if (self) {
                // If the task object has gone, no further period is sent, and the caller still
                // gets an answer made from the results so far.
                self->runNextPeriod(run);
            } else if (run->completionBlock) {
                run->completionBlock(combinedResult(run->periodics, run->results));
            }
        });
}

void OPXAllPeriodics::cancelTask()
{
    // The flag is set before the command is canceled, so that when its completion arrives
    // runNextPeriod() ends the run instead of sending the next period.
    if (m_currentRun)
        m_currentRun->canceled = true;
    taskExecutor()->cancelOperationForPath(kTaskPath);
}

void OPXAllPeriodics::loadPanel()
{
    if (m_updatesTimer.isActive())
        return;
    // The timer first fires after a full interval, hence the direct check that follows.
    m_updatesTimer.start();
    updatePeriodics();
}

void OPXAllPeriodics::updatePeriodics()
{
    // However many requests come during one listing, they set the same flag and lead to one
    // further check.
    if (m_checkRunning) {
        m_checkAgain = true; // the answer under way may predate what asked
        return;
    }
    m_checkRunning = true;
    QPointer<OPXAllPeriodics> self(this);
    std::shared_ptr<OPXLaunchdWrapper> launchd = m_launchd;
    m_checkPool.start([self, launchd] {
        launchd->listLaunchdLoadedJobs([self](const std::optional<QStringList> &jobs) {
            // The lister may call back on the worker, while the rows and flags belong to the main
            // thread; the task pointer is also tested there, where the object lives.
            tw::dispatch::mainAsync([self, jobs] {
                if (self)
                    self->applyJobs(jobs);
            });
        });
    });
}

void OPXAllPeriodics::applyJobs(const std::optional<QStringList> &jobs)
{
    // Has to be cleared before the updatePeriodics() call below, which would otherwise only set
    // m_checkAgain again and start nothing.
    m_checkRunning = false;
    const QStringList labels = jobLabels();
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        updateDaemonStateForPeriodic(labels.at(i), m_rows.at(i), jobs);
    if (m_checkAgain) {
        m_checkAgain = false;
        updatePeriodics();
    }
}

void OPXAllPeriodics::updateDaemonStateForPeriodic(const QString &label, OPXPeriodicUIObject *row,
                                                   const std::optional<QStringList> &jobs)
{
    // No list counts as every job loaded. A job found missing switches its
    // row off once; the user may switch it on again and run the scripts by
    // hand.
    const bool missing = jobs && !jobs->contains(label);
    // Reads the old error state before it is overwritten below. On the first check that misses the
    // job the row goes off; on the next the state is already set, so the user's choice stays.
    if (missing && !row->daemonInErrorState())
        row->setSelectionState(0);
    row->setDaemonInErrorState(missing);
    row->setDaemonErrorSateImage(missing ? QStringLiteral("WarningYellowCircle") : QStringLiteral("GreenTick"));
    emit rowsChanged();
}

void OPXAllPeriodics::fixNow(int row, CompletionBlock completion)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // Row 0 gives "/System/Library/LaunchDaemons/com.apple.periodic-daily.plist".
    const QString path = QStringLiteral("/System/Library/LaunchDaemons") + QLatin1Char('/') + jobLabels().at(row)
                         + QStringLiteral(".plist");
    QPointer<OPXAllPeriodics> self(this);
    QPointer<OPXPeriodicUIObject> target(m_rows.at(row));
    taskExecutor()->executeScript(
        QStringLiteral("/bin/launchctl"), {QStringLiteral("load"), QStringLiteral("-w"), QStringLiteral("-F"), path}, {},
        [self, target, completion](const std::optional<QString> &, const tw::OptionalError &error) {
            if (!self)
                return;
            const bool loaded = !error || error->code == 0;
            // The error mark stays until a check finds the job, so an older listing that still
            // lacks it does not switch a marked row off again.
            if (loaded && target)
                target->setSelectionState(1);
            self->updatePeriodics();
            if (completion)
                completion(loaded ? std::nullopt : rootCommandResult(error));
        });
}

QString OPXAllPeriodics::logFilePathForPeriodicName(const QString &name)
{
    // "Daily" and "daily" both give "/var/log/daily.out", placed under the root that
    // tw::rootPath() applies.
    return tw::rootPath(QStringLiteral("/var/log") + QLatin1Char('/') + name.toLower() + QStringLiteral(".out"));
}

QDateTime OPXAllPeriodics::lastRunnedDateForPeriodicName(const QString &name)
{
    QFile file(logFilePathForPeriodicName(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return dateFromLogText(QString::fromLatin1(file.readAll()));
}

// Reads the lines from the last upwards and returns the first that holds a valid date, so later
// output without a date does not hide the run. The result is a null date when no line fits.
QDateTime OPXAllPeriodics::dateFromLogText(const QString &text)
{
    // "EEE MMM d h:mm:ss zzz yyyy", as date(1) writes it: "Mon Dec 14 3:15:01 UTC 2026".
    static const QRegularExpression line(QStringLiteral(
        "^(\\w+) +(\\w+) +(\\d{1,2}) +(\\d{1,2}):(\\d{2}):(\\d{2}) +([A-Za-z][A-Za-z0-9+-]*|[+-]\\d{4}) +(\\d{4})$"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString trimmed = it->trimmed();
        if (trimmed.isEmpty())
            continue;
        const QRegularExpressionMatch match = line.match(trimmed);
        if (!match.hasMatch())
            continue;
        int month = 0;
        // Tries the user's month names first and the English ones after; once a month is found the
        // inner loop does no more.
        for (const QLocale &locale : {QLocale(), QLocale::c()}) {
            for (int m = 1; m <= 12 && month == 0; ++m) {
                if (locale.monthName(m, QLocale::ShortFormat).compare(match.captured(2), Qt::CaseInsensitive) == 0)
                    month = m;
            }
        }
        const QDate date(match.captured(8).toInt(), month, match.captured(3).toInt());
        const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
        // An unknown month or an impossible date such as "Feb 31" passes this line over, and the
        // search goes on to the one above.
        if (month == 0 || !date.isValid() || !time.isValid())
            continue;
        const QString zone = match.captured(7);
        if (zone == QLatin1String("UTC") || zone == QLatin1String("GMT"))
            return QDateTime(date, time, QTimeZone::utc());
        if (zone.startsWith(QLatin1Char('+')) || zone.startsWith(QLatin1Char('-'))) {
            const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
            // Seconds east of UTC: "-0330" gives -1 * (3 * 3600 + 30 * 60) = -12600.
            const int offset = sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(3, 2).toInt() * 60);
            return QDateTime(date, time, QTimeZone(offset));
        }
        return QDateTime(date, time); // another zone's abbreviation: read as local time
    }
    return {};
}
