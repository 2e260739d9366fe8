/*
 * Installs a helper program as a root daemon from a launchd-style job, starts and stops it, and
 * tells where its files lie and whether it runs. blessHelper leads: it checks the label, the
 * authorisation and the plists embedded in the bundled helper, then either installs as root or
 * goes through pkexec. The pkexec way runs the bundled helper, whose installHelperFromArguments
 * calls blessHelper again from a root process. Files are written before the daemon is started by
 * systemd or by DaemonSupervisor, and waitForServices then holds until the job's sockets listen.
 * The system root (TIDEWELL_ROOT) is shared state: it decides the installed paths and rules
 * systemd out.
 */
#include "Platform/ServiceManagement/ServiceManagement.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/Task.h"
#include "Platform/ServiceManagement/DaemonSupervisor.h"
#include "Platform/ServiceManagement/EmbeddedPlist.h"
#include "Platform/ServiceManagement/PolkitHints.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCSocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::sm {

namespace {

const QString kPkexec = QStringLiteral("/usr/bin/pkexec");
const QString kSystemctl = QStringLiteral("/usr/bin/systemctl");
// Not passed through tw::rootPath: units are written here only when usesSystemd() is true, which
// it never is while TIDEWELL_ROOT is set.
const QString kSystemdUnitFolder = QStringLiteral("/etc/systemd/system");
const QString kPolkitPolicyName = QStringLiteral("com.zavrin.Tidewell.policy");
const QString kPolkitActionsFolder = QStringLiteral("/usr/share/polkit-1/actions");
// The bundle path as the shipped policy spells it; polkitPolicyForBundle looks for this exact
// text, so the two must change together.
const QString kBundledPolicyPrefix = QStringLiteral("/Applications/Tidewell.app/");
// The time for all the sockets of a job together, not for each.
constexpr int kServiceWaitMs = 30000;
constexpr int kSocketTableReadings = 3;

// The label becomes part of file names that root writes, so a slash or a leading dot (as in "..")
// must not lead out of the intended folder, and a null character must not cut the path short. With
// an ASCII label of 200 characters, the suffixes ".supervisor" and ".installing" make 222, which
// still fits the usual limit of 255 bytes for a name.
bool isPlainLabel(const QString &label)
{
    return !label.isEmpty() && !label.contains(QLatin1Char('/')) && !label.startsWith(QLatin1Char('.'))
        && !label.contains(QLatin1Char('\0')) && label.size() <= 200;
}

// Returns false whatever it is given, so callers can fail with a single `return fail(...)`; a null
// `error` only loses the description.
bool fail(Error *error, qint64 code, const QString &description)
{
    if (error)
        *error = Error(kSMErrorDomainLaunchd, code, description);
    return false;
}

// The label must have passed isPlainLabel, because the result is used as a file name in the unit
// folder.
QString unitName(const QString &label)
{
    return label + QStringLiteral(".service");
}

// Runs a privileged step (root only).
bool runStep(const QString &program, const QStringList &arguments, Error *error)
{
    tw::Task task(program, arguments);
    const tw::Task::Result result = task.run(5 * 60 * 1000);
    if (result.error)
        return fail(error, kSMErrorInternalFailure, result.error->localizedDescription);
    // A program that ran but crashed or ended with a status other than 0 has failed too; what it
    // wrote to standard error goes into the description.
    if (result.crashed || result.exitStatus != 0)
        return fail(error, kSMErrorInternalFailure,
                    QStringLiteral("%1 failed: %2").arg(QFileInfo(program).fileName(),
                                                        QString::fromLocal8Bit(result.standardError).trimmed()));
    return true;
}

// Root only: writes `data` (or copies `source`) to `path` through a temporary
// file in the same folder, owned by root with `mode`, then renames it over.
bool installFile(const QString &path, const QByteArray &data, const QString &source, mode_t mode, Error *error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(error, kSMErrorInternalFailure, QStringLiteral("Cannot create the folder %1.").arg(folder));
    // In the same folder, hence on the same file system, so that the rename replaces the target in
    // one step: a reader finds the old file or the whole new one.
    const QString temporary = path + QStringLiteral(".installing");
    // Clears what an interrupted installation left behind; QFile::copy does not overwrite an
    // existing file and would fail on it.
    QFile::remove(temporary);
    // A non-empty `source` wins and `data` is then ignored.
    if (!source.isEmpty()) {
        if (!QFile::copy(source, temporary))
            return fail(error, kSMErrorInternalFailure, QStringLiteral("Cannot copy %1.").arg(source));
    } else {
        QFile file(temporary);
        // The flush is part of the test so that a write error, such as a full disk, shows up
        // before the rename puts a shortened file in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush()) {
            QFile::remove(temporary);
            return fail(error, kSMErrorInternalFailure, QStringLiteral("Cannot write %1.").arg(path));
        }
    }
    const QByteArray native = QFile::encodeName(temporary);
    // Owner and mode are set on the temporary file, so the final path never shows the new contents
    // with other rights.
    if (::chown(native.constData(), 0, 0) != 0 || ::chmod(native.constData(), mode) != 0
        || ::rename(native.constData(), QFile::encodeName(path).constData()) != 0) {
        // Kept at once, because removing the temporary file can change errno before the message is
        // made.
        const int saved = errno;
        QFile::remove(temporary);
        return fail(error, kSMErrorInternalFailure,
                    QStringLiteral("Cannot install %1: %2").arg(path, QString::fromLocal8Bit(strerror(saved))));
    }
    return true;
}

// Quotes one ExecStart word for systemd.
QString systemdWord(const QString &word)
{
    QString escaped = word;
    // Backslashes go first; done after the quotes, this would double the ones just added. The word
    // a"b\c becomes "a\"b\\c", with the outer quotes added below.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // systemd expands % specifiers and $ variables in ExecStart; doubled, they stand for
    // themselves, so 50% is written as 50%%.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%")).replace(QLatin1Char('$'), QStringLiteral("$$"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Translates the job into a unit: ProgramArguments becomes ExecStart, and KeepAlive chooses
// between Restart=always and Restart=no. RunAtLoad is not written here; startWithSystemd acts on
// it by enabling the unit.
QByteArray systemdUnit(const QString &label, const QVariantMap &job)
{
    QStringList words;
    for (const QVariant &argument : job.value(QStringLiteral("ProgramArguments")).toList())
        words << systemdWord(argument.toString());
    const bool keepAlive = job.value(QStringLiteral("KeepAlive")).toBool();
    // The values go into one arg() call, which fills the places in a single pass. With chained
    // calls, a percent sign and digit inside a quoted word could be taken for a place marker.
    QString unit = QStringLiteral("[Unit]\nDescription=%1\n\n[Service]\nType=simple\nExecStart=%2\nRestart=%3\n")
                       .arg(label, words.join(QLatin1Char(' ')),
                            keepAlive ? QStringLiteral("always") : QStringLiteral("no"));
    if (keepAlive)
        unit += QStringLiteral("RestartSec=1\n");
    unit += QStringLiteral("\n[Install]\nWantedBy=multi-user.target\n");
    return unit.toUtf8();
}

// Waits until every service socket of the job is listening. A job without MachServices has nothing
// to wait for and succeeds at once.
bool waitForServices(const QVariantMap &job, Error *error)
{
    QStringList sockets;
    const QVariantMap services = job.value(QStringLiteral("MachServices")).toMap();
    for (auto it = services.constBegin(); it != services.constEnd(); ++it)
        sockets << tw::xpc::servicePath(it.key());
    // One deadline covers the whole list: if the first socket takes 29 of the 30 seconds, about
    // one is left for the second.
    QDeadlineTimer deadline(kServiceWaitMs);
    for (const QString &socket : sockets) {
        // Listening is enough: a connection would be one the helper asks
        // polkit about, for nothing.
        while (!isSocketListening(socket)) {
            // Tested only after a look at the socket, so a socket that already listens is accepted
            // even when the time is used up.
            if (deadline.hasExpired())
                return fail(error, kSMErrorServiceUnavailable,
                            QStringLiteral("The service at %1 did not start.").arg(socket));
            QThread::msleep(25);
        }
    }
    return true;
}

// The order matters: the unit file must exist before daemon-reload makes systemd read it, and only
// then can the unit be enabled or started. The first step that fails ends the sequence, and files
// already written stay.
bool startWithSystemd(const QString &label, const QVariantMap &job, Error *error)
{
    const QString unitPath = kSystemdUnitFolder + QLatin1Char('/') + unitName(label);
    if (!installFile(unitPath, systemdUnit(label, job), {}, 0644, error)
        || !runStep(kSystemctl, {QStringLiteral("daemon-reload")}, error))
        return false;
    // Enabling links the unit into multi-user.target, so that it also starts at boot; without
    // RunAtLoad it is only started now.
    if (job.value(QStringLiteral("RunAtLoad")).toBool()
        && !runStep(kSystemctl, {QStringLiteral("enable"), unitName(label)}, error))
        return false;
    // A restart, not a start: a start would leave an older helper running, while a restart
    // replaces it and also starts a unit that is stopped.
    return runStep(kSystemctl, {QStringLiteral("restart"), unitName(label)}, error);
}

QString canonicalBundlePath(const QString &bundlePath)
{
    // canonicalFilePath is empty for a path that does not exist; the absolute path then stands in,
    // so the result still begins at the root folder.
    const QString canonical = QFileInfo(bundlePath).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(bundlePath).absoluteFilePath() : canonical;
}

// Root only: makes the missing installation folders (parents first, root,
// 0755) and adds those it made to the label's record.
bool makeInstallationFolders(const QString &label, Error *error)
{
    QStringList made;
    // One mkdir per folder is enough because the list names parents before their children.
    for (const QString &folder : installationFolders()) {
        const QByteArray path = QFile::encodeName(tw::rootPath(folder));
        struct stat info {};
        // Whatever already exists, even a link, is left as it is and not recorded, so the record
        // does not claim folders that were there before.
        if (::lstat(path.constData(), &info) == 0)
            continue;
        if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST)
            return fail(error, kSMErrorInternalFailure,
                        QStringLiteral("Cannot create the folder %1: %2")
                            .arg(QFile::decodeName(path), QString::fromLocal8Bit(strerror(errno))));
        // mkdir's mode is reduced by the umask (0755 under 077 gives 0700), so the mode is set
        // again explicitly.
        if (::chown(path.constData(), 0, 0) != 0 || ::chmod(path.constData(), 0755) != 0)
            return fail(error, kSMErrorInternalFailure, QStringLiteral("Cannot protect the folder %1.").arg(QFile::decodeName(path)));
        // Recorded without the system root, in the spelling of installationFolders(), against
        // which createdFolders compares the lines.
        made << folder;
    }
    if (made.isEmpty())
        return true;
    // Adds to the earlier record instead of replacing it; otherwise a second installation that
    // makes one folder would forget those made by the first.
    QStringList recorded = createdFolders(label);
    for (const QString &folder : std::as_const(made)) {
        if (!recorded.contains(folder))
            recorded << folder;
    }
    return installFile(createdFoldersRecordPath(label), recorded.join(QLatin1Char('\n')).toUtf8() + '\n', {}, 0644,
                       error);
}

// Another user: the bundle's helper installs itself as root, through pkexec.
// pkexec's statuses: 126 the dialog was dismissed, 127 not authorised or
// polkit could not be asked.
bool blessWithPkexec(const QString &label, const QString &bundlePath, const QVariantMap &job, Error *error)
{
    if (!QFileInfo(kPkexec).isExecutable())
        return fail(error, kSMErrorAuthorizationFailure,
                    QStringLiteral("pkexec, which installs the helper tool as the administrator, is not installed "
                                   "(%1 is missing). Install it with \"sudo apt-get install pkexec polkitd\" "
                                   "(scripts/setup does), or run Tidewell as root.")
                        .arg(kPkexec));
    // The root process insists on an absolute bundle path, and the canonical one does not depend
    // on the working folder or on links.
    const QString bundle = canonicalBundlePath(bundlePath);
    // After the program's own path come two arguments, or four with a system root, in just the
    // order and counts installHelperFromArguments accepts.
    QStringList arguments = pkexecOptions() + QStringList{bundledHelperPath(bundle, label), kInstallArgument, bundle};
    // pkexec starts the program with a minimal environment, so TIDEWELL_ROOT would not reach it;
    // the root travels as an argument and is put back into the environment there.
    if (!tw::systemRoot().isEmpty())
        arguments << kRootArgument << tw::systemRoot();
    tw::Task task(kPkexec, arguments);
    const tw::Task::Result result = task.run(5 * 60 * 1000);
    if (result.error)
        return fail(error, kSMErrorInternalFailure, result.error->localizedDescription);
    // Put on one line, since it is both searched for pkexec's phrases and quoted inside the
    // messages below.
    const QString said = QString::fromLocal8Bit(result.standardError).trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (result.crashed)
        return fail(error, kSMErrorInternalFailure, QStringLiteral("The helper tool's installation crashed."));
    switch (result.exitStatus) {
    case 0:
        // The root process has already waited for the sockets; this looks again from the calling
        // process and normally returns at its first look.
        return waitForServices(job, error);
    case 126:
        return fail(error, kSMErrorAuthorizationFailure,
                    QStringLiteral("Tidewell's helper tool was not installed. ") + cancelledAuthenticationText());
    case 127:
        // pkexec found nobody to ask for the password (it never asks in a
        // terminal itself: pkexecOptions).
        if (said.contains(QLatin1String("No authentication agent"), Qt::CaseInsensitive)
            || said.contains(QLatin1String("textual authentication agent"), Qt::CaseInsensitive))
            return fail(error, kSMErrorAuthorizationFailure,
                        QStringLiteral("Tidewell's helper tool was not installed. ")
                            + noAuthenticationAgentText(QCoreApplication::applicationPid()));
        // A text agent's cancelled question ends here too, never as 126.
        if (said.contains(QLatin1String("Not authorized"), Qt::CaseInsensitive))
            return fail(error, kSMErrorAuthorizationFailure,
                        QStringLiteral("polkit did not authorise Tidewell to install its helper tool (the password "
                                       "question was cancelled, or not answered with an administrator's password); "
                                       "nothing was installed. Try again and give an administrator's password; if "
                                       "none is asked for, an administrator must allow it in polkit, or run Tidewell "
                                       "as root."));
        // Neither known phrase was found, so pkexec's own words are passed on, or "not authorised"
        // when it said nothing.
        return fail(error, kSMErrorAuthorizationFailure,
                    QStringLiteral("polkit did not let Tidewell install its helper tool as the administrator "
                                   "(pkexec: %1); nothing was installed. Ask an administrator to allow it; where "
                                   "polkit does not run, start the system's D-Bus and polkit services %2, or run "
                                   "Tidewell as root.")
                        .arg(said.isEmpty() ? QStringLiteral("not authorised") : said, startPolkitServicesHint()));
    default:
        // Other statuses can be the helper's own: installHelperFromArguments returns 1 after
        // printing the reason to standard error, and that text is in `said`.
        return fail(error, kSMErrorInternalFailure,
                    QStringLiteral("The helper tool's installation failed: %1").arg(said));
    }
}

} // namespace

// True only when process 1 is systemd and no other system root is in play, since systemd manages
// the machine itself and not a folder used as a root.
bool usesSystemd()
{
    // Asks whether the variable is set, not whether it has a value: even an empty TIDEWELL_ROOT
    // rules systemd out.
    if (qEnvironmentVariableIsSet("TIDEWELL_ROOT"))
        return false;
    QFile comm(QStringLiteral("/proc/1/comm"));
    return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "systemd";
}

// Paths as seen from the system root. Parents must stay before their children for
// makeInstallationFolders, and the list also limits what createdFolders will report.
QStringList installationFolders()
{
    return {QStringLiteral("/Library"),
            QStringLiteral("/Library/PrivilegedHelperTools"),
            QStringLiteral("/Library/LaunchDaemons"),
            QStringLiteral("/Library/Application Support"),
            QStringLiteral("/var"),
            QStringLiteral("/var/run"),
            QStringLiteral("/usr"),
            QStringLiteral("/usr/share"),
            QStringLiteral("/usr/share/polkit-1"),
            kPolkitActionsFolder};
}

QString createdFoldersRecordPath(const QString &label)
{
    return privilegedHelperPath(label) + QStringLiteral(".folders");
}

// Reads back the record made by makeInstallationFolders. An invalid label or an unreadable file
// gives an empty list.
QStringList createdFolders(const QString &label)
{
    QStringList recorded;
    if (!isPlainLabel(label))
        return recorded;
    QFile file(createdFoldersRecordPath(label));
    if (!file.open(QIODevice::ReadOnly))
        return recorded;
    // At most 64 KiB is read, however large the file is.
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Goes through the known folders and not the lines, so unknown lines are dropped, duplicates
    // vanish and parents come first: the lines /var, /etc, /Library give /Library, /var.
    for (const QString &folder : installationFolders()) {
        if (lines.contains(folder))
            recorded << folder;
    }
    return recorded;
}

namespace {

// The kernel's table of Unix sockets, read to its end before any of it is
// looked at. The kernel hands it out a page at a time and finds where the
// next page begins by position, so a socket made or closed between two
// reads moves the lines and one can be skipped: nothing is done between
// the reads, so the gaps are as short as they can be.
QByteArray readSocketTable(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // An empty table reads as "no listener found" to the caller, just like a table without the
    // socket.
    if (fd < 0)
        return {};
    QByteArray table;
    // 1 MiB set aside beforehand keeps the appends from growing the buffer between two reads,
    // which would widen the gaps.
    table.reserve(1 << 20);
    char piece[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        // A signal interrupted the read before it gave anything; the table is not at its end, so
        // the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        // Both the end (0) and a read error (-1) stop here, and what was read until then is still
        // returned.
        if (got <= 0)
            break;
        table.append(piece, got);
    }
    ::close(fd);
    return table;
}

// `wanted` must already be cleaned with QDir::cleanPath: the bound path is cleaned before the
// comparison, so a socket bound as /run//x matches /run/x.
bool tableNamesListener(const QByteArray &table, const QString &wanted)
{
    // Num: RefCount Protocol Flags Type St Inode Path; a listening socket
    // has __SO_ACCEPTCON (0x10000) among its flags. A bound path that comes
    // to `wanted` holds its last name as it is, so only lines holding that
    // name are taken apart.
    const QByteArray lastName = QFile::encodeName(QFileInfo(wanted).fileName());
    // Skips the heading line. Without any newline indexOf gives -1, `next` becomes 0 and the loop
    // does not run.
    qsizetype next = table.indexOf('\n') + 1;
    while (next > 0 && next < table.size()) {
        const qsizetype end = table.indexOf('\n', next);
        const QByteArrayView view(table.constData() + next, (end < 0 ? table.size() : end) - next);
        // For a last line without a newline `end` is -1, so `next` becomes 0 and the loop ends
        // after this line.
        next = end + 1;
        if (!view.contains(lastName))
            continue;
        const QByteArray line = view.toByteArray();
        QList<QByteArray> fields = line.trimmed().split(' ');
        fields.removeAll(QByteArray());
        // A socket bound to no path has only seven fields; a path adds at least an eighth, or more
        // when it holds blanks.
        if (fields.size() < 8)
            continue;
        bool ok = false;
        // The flags are hexadecimal without a prefix: 00010000 has the listening bit, 00000000
        // does not.
        const quint32 flags = fields.at(3).toUInt(&ok, 16);
        if (!ok || !(flags & 0x10000))
            continue;
        // The path is the rest of the line after the inode (it may hold blanks).
        const qsizetype inode = line.indexOf(' ' + fields.at(6) + ' ');
        if (inode < 0)
            continue;
        // The 2 stands for the blanks on either side of the inode: with inode 12345 the path
        // begins 5 + 2 = 7 characters after the position found.
        const QByteArray bound = line.mid(inode + fields.at(6).size() + 2);
        if (QDir::cleanPath(QFile::decodeName(bound)) == wanted)
            return true;
    }
    return false;
}

} // namespace

// Answers from the kernel's table without connecting, so the service notices nothing. A hit
// returns at once; "no" costs all three readings. `procRoot` is the folder that holds net/unix.
bool isSocketListening(const QString &path, const QString &procRoot)
{
    const QString wanted = QDir::cleanPath(path);
    // The kernel finds where a reading left off by position: sockets made
    // and closed meanwhile move the lines, and a reading of the table in
    // pieces can skip one. A listener is looked for in more than one reading
    // before it is said to be missing.
    for (int reading = 0; reading < kSocketTableReadings; ++reading) {
        if (tableNamesListener(readSocketTable(procRoot + QStringLiteral("/net/unix")), wanted))
            return true;
    }
    return false;
}

// Needs a valid installed job plist first. With systemd an installed job counts as running, and
// the state of the unit is not asked.
bool isJobRunning(const QString &label)
{
    const QVariantMap job = jobDictionary(Domain::System, label);
    if (job.isEmpty())
        return false;
    if (usesSystemd())
        return true;
    const QVariantMap services = job.value(QStringLiteral("MachServices")).toMap();
    for (auto it = services.constBegin(); it != services.constEnd(); ++it) {
        // One socket that is not listening is not yet proof that the daemon is gone, so the pid
        // file decides. When all of them listen, or the job has none, the answer is true.
        if (!isSocketListening(tw::xpc::servicePath(it.key())))
            return DaemonSupervisor::isRunning(daemonPidFilePath(label));
    }
    return true;
}

// The path without the system root, as it is written into the job; privilegedHelperPath is where
// the file really lies.
QString privilegedHelperSystemPath(const QString &label)
{
    return QStringLiteral("/Library/PrivilegedHelperTools/") + label;
}

QString privilegedHelperPath(const QString &label)
{
    return tw::rootPath(privilegedHelperSystemPath(label));
}

// The first of ProgramArguments wins over Program. With ProgramArguments /a/x, -v and Program /b/y
// the result is /a/x under the system root. A value that is not a string or not an absolute path
// gives an empty string.
QString jobProgramPath(const QVariantMap &job)
{
    const QVariantList arguments = job.value(QStringLiteral("ProgramArguments")).toList();
    QVariant program = job.value(QStringLiteral("Program"));
    if (!arguments.isEmpty())
        program = arguments.first();
    if (program.typeId() != QMetaType::QString || !program.toString().startsWith(QLatin1Char('/')))
        return {};
    return tw::rootPath(program.toString());
}

// Empty for a label that is not plain, so callers must test the result before using it as a path.
QString jobPlistPath(Domain domain, const QString &label)
{
    if (!isPlainLabel(label))
        return {};
    const QString name = label + QStringLiteral(".plist");
    return domain == Domain::System ? tw::rootPath(QStringLiteral("/Library/LaunchDaemons/") + name)
                                    : tw::userLibraryPath(QStringLiteral("LaunchAgents/") + name);
}

// The label is not checked here. Starting, stopping and isJobRunning must all use this one path to
// mean the same daemon.
QString daemonPidFilePath(const QString &label)
{
    return tw::rootPath(QStringLiteral("/var/run/") + label + QStringLiteral(".pid"));
}

QString bundledHelperPath(const QString &bundlePath, const QString &label)
{
    return bundlePath + QStringLiteral("/Contents/Library/LaunchServices/") + label;
}

QString bundledSupervisorPath(const QString &bundlePath)
{
    return bundlePath + QStringLiteral("/Contents/Library/LaunchServices/TidewellSupervisor");
}

// One copy for each label, beside its helper, so helpers do not share a supervisor file.
QString privilegedSupervisorPath(const QString &label)
{
    return privilegedHelperPath(label) + QStringLiteral(".supervisor");
}

QString bundledPolkitPolicyPath(const QString &bundlePath)
{
    return bundlePath + QStringLiteral("/Contents/Library/LaunchServices/") + kPolkitPolicyName;
}

QString polkitPolicyPath()
{
    return tw::rootPath(kPolkitActionsFolder + QLatin1Char('/') + kPolkitPolicyName);
}

QByteArray polkitPolicyForBundle(const QByteArray &policy, const QString &bundlePath)
{
    QString text = QString::fromUtf8(policy);
    // The policy is XML, so the path is escaped: a bundle at /opt/A&B.app is written as
    // /opt/A&amp;B.app.
    const QString bundle = canonicalBundlePath(bundlePath).toHtmlEscaped() + QLatin1Char('/');
    // The leading > limits the change to places where the path begins an element's text; the same
    // path in the middle of a text stays.
    text.replace(QLatin1Char('>') + kBundledPolicyPrefix, QLatin1Char('>') + bundle);
    return text.toUtf8();
}

QVariantMap jobDictionary(Domain domain, const QString &label)
{
    const QString path = jobPlistPath(domain, label);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    const QVariant job = tw::readPropertyListFile(path);
    // A plist whose Label differs from its file name counts as no job, so callers only have to
    // test for an empty map.
    if (job.typeId() != QMetaType::QVariantMap || job.toMap().value(QStringLiteral("Label")).toString() != label)
        return {};
    return job.toMap();
}

// Ends the process through qFatal when a test run would touch the real system; otherwise it just
// returns. It must be called before the first change, and `what` completes the sentence in the
// message.
void stopTestRunOnMachineRoot(const char *what)
{
    if (qEnvironmentVariableIsEmpty("TIDEWELL_TEST_RUN") || !tw::systemRoot().isEmpty())
        return;
    qFatal("A test run (TIDEWELL_TEST_RUN=%s) was about to %s in the machine's own system root; tests do that "
           "only under a temporary TIDEWELL_ROOT. Stopped.",
           qgetenv("TIDEWELL_TEST_RUN").constData(), what);
}

bool stopJob(const QString &label)
{
    if (!isPlainLabel(label))
        return false;
    stopTestRunOnMachineRoot("stop the helper");
    // Tried with systemd too, so that a daemon started by the supervisor is also stopped on a
    // machine that runs systemd.
    bool stopped = DaemonSupervisor::stop(daemonPidFilePath(label));
    if (usesSystemd() && geteuid() == 0 && QFileInfo::exists(kSystemdUnitFolder + QLatin1Char('/') + unitName(label))) {
        tw::Task task(kSystemctl, {QStringLiteral("stop"), unitName(label)});
        // The task stands before `&& stopped`, so systemctl is run even when the first stop
        // failed; true means that both succeeded.
        stopped = task.run(30000).exitStatus == 0 && stopped;
    }
    return stopped;
}

// All checks on the label, the authorisation, the bundled helper and its sockets come before the
// first change. A failure after that leaves the files already written in place; nothing is rolled
// back.
bool blessHelper(Domain domain, const QString &label, const QString &bundlePath,
                 const AuthorizationRef &authorization, Error *error)
{
    if (domain != Domain::System)
        return fail(error, kSMErrorInternalFailure, QStringLiteral("Helpers are blessed into the system domain only."));
    if (!isPlainLabel(label))
        return fail(error, kSMErrorInvalidPlist, QStringLiteral("The label is not a plain name."));
    if (!authorization || !authorization->hasRight(kSMRightBlessPrivilegedHelper))
        return fail(error, kSMErrorAuthorizationFailure, QStringLiteral("The authorisation does not grant blessing."));
    stopTestRunOnMachineRoot("install the helper");

    const QString source = bundledHelperPath(bundlePath, label);
    if (!QFileInfo(source).isFile() || !QFileInfo(source).isExecutable())
        return fail(error, kSMErrorToolNotValid, QStringLiteral("The bundle carries no helper %1.").arg(label));
    // The label must match both embedded plists, or a differently named program would be installed
    // under this label.
    if (embeddedInfoPlist(source).value(QStringLiteral("CFBundleIdentifier")).toString() != label)
        return fail(error, kSMErrorToolNotValid, QStringLiteral("The helper's Info plist does not name %1.").arg(label));
    QVariantMap job = embeddedLaunchdPlist(source);
    if (job.value(QStringLiteral("Label")).toString() != label)
        return fail(error, kSMErrorInvalidPlist, QStringLiteral("The helper's launchd plist does not name %1.").arg(label));

    // The job names the program as the system sees it from its own root; the
    // copy is installed (and started here) under the system root we run on.
    const QString installed = privilegedHelperPath(label);
    // Only the installed path is kept, so arguments in the embedded plist are dropped; Program
    // goes too, leaving one place that names the program.
    job.insert(QStringLiteral("ProgramArguments"), QVariantList{privilegedHelperSystemPath(label)});
    job.remove(QStringLiteral("Program"));
    tw::Error plistError;
    const QByteArray plist = tw::dataFromPropertyList(job, tw::PropertyListFormat::Xml, &plistError);
    if (plist.isEmpty())
        return fail(error, kSMErrorInvalidPlist, plistError.localizedDescription);
    const QString plistPath = jobPlistPath(domain, label);
    // A service whose socket cannot be bound would leave a daemon that never
    // listens (started again and again by its supervisor): nothing is
    // installed for it.
    const QVariantMap services = job.value(QStringLiteral("MachServices")).toMap();
    for (auto it = services.constBegin(); it != services.constEnd(); ++it) {
        const QString socket = tw::xpc::servicePath(it.key());
        // Counted in encoded bytes, not characters, because that is how a socket address stores
        // the path: in UTF-8 an é takes two.
        if (QFile::encodeName(socket).size() > tw::xpc::kLongestSocketPath)
            return fail(error, kSMErrorServiceUnavailable,
                        QStringLiteral("The helper tool cannot listen: its socket %1.")
                            .arg(tw::xpc::socketPathTooLong(socket).localizedDescription));
    }

    // The root process started by pkexec goes through blessHelper from the top, so the checks
    // above are made again there and do not rest on this process.
    if (!authorization->isRoot())
        return blessWithPkexec(label, bundlePath, job, error);

    const bool systemd = usesSystemd();
    // Without systemd a supervisor program of ours keeps the daemon; its
    // root-owned copy lies beside the installed helper.
    const QString supervisorSource = bundledSupervisorPath(bundlePath);
    if (!systemd) {
        // Checked before the running daemon is stopped, so a bundle without a supervisor leaves
        // the old daemon at work.
        if (!QFileInfo(supervisorSource).isFile() || !QFileInfo(supervisorSource).isExecutable())
            return fail(error, kSMErrorToolNotValid, QStringLiteral("The bundle carries no daemon supervisor."));
        DaemonSupervisor::stop(daemonPidFilePath(label));
    }
    if (!makeInstallationFolders(label, error))
        return false;
    // Mode 0544 lets the owner, root, read and run the file, while others may only read it.
    if (!systemd && !installFile(privilegedSupervisorPath(label), {}, supervisorSource, 0544, error))
        return false;
    // The actions the helper asks polkit about are known before it starts.
    QFile policy(bundledPolkitPolicyPath(bundlePath));
    // A bundle without a policy file is no error; one that is there but cannot be read is.
    if (policy.exists()) {
        if (!policy.open(QIODevice::ReadOnly))
            return fail(error, kSMErrorInternalFailure, QStringLiteral("Cannot read %1.").arg(policy.fileName()));
        if (!installFile(polkitPolicyPath(), polkitPolicyForBundle(policy.readAll(), bundlePath), {}, 0644, error))
            return false;
    }
    // The helper goes last: its version stands for everything installed
    // beside it, so an installation cut short never looks current.
    if (!installFile(plistPath, plist, {}, 0644, error) || !installFile(installed, {}, source, 0544, error))
        return false;

    if (systemd) {
        if (!startWithSystemd(label, job, error))
            return false;
    } else {
        const QString pidFile = daemonPidFilePath(label);
        QDir().mkpath(QFileInfo(pidFile).absolutePath());
        DaemonSupervisor::Job daemon;
        daemon.supervisorPath = privilegedSupervisorPath(label);
        // The copy under the system root is started, not the path in the job, which is only right
        // as seen from inside that root.
        daemon.programArguments = QStringList{installed};
        daemon.keepAlive = job.value(QStringLiteral("KeepAlive")).toBool();
        daemon.standardOutPath = job.value(QStringLiteral("StandardOutPath")).toString();
        daemon.standardErrorPath = job.value(QStringLiteral("StandardErrorPath")).toString();
        tw::Error startError;
        // A negative result means the daemon was not started, and `startError` holds the reason.
        if (DaemonSupervisor::start(daemon, pidFile, &startError) < 0)
            return fail(error, kSMErrorInternalFailure, startError.localizedDescription);
    }
    return waitForServices(job, error);
}

// The root side of blessWithPkexec. It takes the install argument and an absolute bundle path,
// optionally followed by the root argument and an absolute system root, and returns the process's
// exit status, 0 or 1.
int installHelperFromArguments(const QString &label, const QStringList &arguments)
{
    const bool withRoot = arguments.size() == 4 && arguments.at(2) == kRootArgument;
    // value(0) gives an empty string for an empty list, and at(1) is reached only once the count
    // is known to be 2 or 4.
    if (arguments.value(0) != kInstallArgument || (arguments.size() != 2 && !withRoot)
        || !arguments.at(1).startsWith(QLatin1Char('/')) || (withRoot && !arguments.at(3).startsWith(QLatin1Char('/')))) {
        std::fprintf(stderr, "Usage: %s <bundle> [%s <system root>]\n", qPrintable(kInstallArgument),
                     qPrintable(kRootArgument));
        return 1;
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "Only root can install the helper tool.\n");
        return 1;
    }
    // Must come before blessHelper, which works out its paths from the system root. The variable
    // is removed, not emptied, because usesSystemd() only asks whether it is set.
    if (withRoot)
        qputenv("TIDEWELL_ROOT", QFile::encodeName(arguments.at(3)));
    else
        qunsetenv("TIDEWELL_ROOT");
    OSStatus status = errAuthorizationSuccess;
    const AuthorizationRef authorization = Authorization::create(
        {kSMRightBlessPrivilegedHelper}, kAuthorizationFlagExtendRights, &status);
    Error error;
    // Without an authorisation blessHelper is not called, `error` stays unfilled, and the message
    // gives the status instead.
    if (!authorization || !blessHelper(Domain::System, label, arguments.at(1), authorization, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(authorization ? error.localizedDescription
                                                              : QStringLiteral("No authorisation (%1).").arg(status)));
        return 1;
    }
    return 0;
}

} // namespace tw::sm
