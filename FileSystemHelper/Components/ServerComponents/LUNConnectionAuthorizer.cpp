/*
 * Settles each connection from the peer's uid, from consent already recorded for its process, or
 * from a polkit answer that comes back through a callback. authorize() takes a snapshot of the
 * peer's process and looks it up among the remembered ones, then asks polkit quietly or opens an
 * interactive question. finishQuestion() ends that question, records the process in memory and in
 * the records file, and releases every waiting connection. The installation adds its caller to the
 * same file through rememberInstallingClient(). An empty string passed to a done callback means
 * the peer is served.
 */
#include "LUNConnectionAuthorizer.h"

#include "Platform/Foundation/SearchPaths.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "Platform/ServiceManagement/PolkitHints.h"
#include "core/XPC/LUNHelperProtocol.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A records file above this size reads as holding nothing, so the next remember() replaces it with
// the new process alone.
constexpr qint64 kMaximumRecordsSize = 256 * 1024;

QByteArray bootIdIn(const QString &procRoot)
{
    QFile file(procRoot + QStringLiteral("/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The kernel ends the id with a newline, which would break the one-line record. An empty
    // result makes processOf() fail.
    return file.read(64).trimmed();
}

// A plain file or folder of the helper's user that nobody else can write.
bool isOwnAndProtected(const struct stat &info)
{
    // Reading by others is no bar: mode 0644 passes, 0664 and 0646 do not.
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

// The field order is the file format and must match fromLine(), for example "<boot id> 412 98765
// 1000 2049 131" for pid, start time, uid, device and inode.
QByteArray LUNConnectionAuthorizer::Process::line() const
{
    return bootId + ' ' + QByteArray::number(pid) + ' ' + QByteArray::number(startTime) + ' '
        + QByteArray::number(uid) + ' ' + QByteArray::number(device) + ' ' + QByteArray::number(inode);
}

std::optional<LUNConnectionAuthorizer::Process> LUNConnectionAuthorizer::Process::fromLine(const QByteArray &line)
{
    // Two spaces in a row give an empty extra field, so such a line is refused, as is a blank one.
    const QList<QByteArray> fields = line.trimmed().split(' ');
    if (fields.size() != 6 || fields.at(0).isEmpty())
        return std::nullopt;
    Process process;
    // A failed conversion yields 0, which is a valid uid (root's), so success is tracked apart
    // from the values.
    bool ok[5] = {};
    process.bootId = fields.at(0);
    process.pid = fields.at(1).toLongLong(&ok[0]);
    process.startTime = fields.at(2).toULongLong(&ok[1]);
    process.uid = fields.at(3).toUInt(&ok[2]);
    process.device = fields.at(4).toULongLong(&ok[3]);
    process.inode = fields.at(5).toULongLong(&ok[4]);
    for (bool each : ok) {
        if (!each)
            return std::nullopt;
    }
    if (process.pid <= 0 || process.startTime == 0)
        return std::nullopt;
    return process;
}

LUNConnectionAuthorizer::LUNConnectionAuthorizer(tw::PolkitAuthority *authority, QString recordsFile, QString procRoot)
    : m_authority(authority), m_recordsFile(std::move(recordsFile)), m_procRoot(std::move(procRoot))
{
}

QString LUNConnectionAuthorizer::recordsPath()
{
    return tw::rootPath(QStringLiteral("/var/run/") + LUNHelperProtocol::kServiceName + QStringLiteral(".authorised"));
}

// The uid is copied from the argument, not read from procRoot. When a kept record is checked again
// with its own uid, only the boot id, start time and executable can differ.
std::optional<LUNConnectionAuthorizer::Process> LUNConnectionAuthorizer::processOf(qint64 pid, quint32 uid,
                                                                                    const QString &procRoot)
{
    if (pid <= 0)
        return std::nullopt;
    Process process;
    process.bootId = bootIdIn(procRoot);
    process.pid = pid;
    process.uid = uid;
    process.startTime = tw::xpc::processStartTime(pid_t(pid), procRoot);
    struct stat executable {};
    // stat() follows the exe link to the program's own file, whose device and inode change when
    // the process executes another program.
    if (process.bootId.isEmpty() || process.startTime == 0
        || ::stat(QFile::encodeName(QStringLiteral("%1/%2/exe").arg(procRoot).arg(pid)).constData(), &executable) != 0)
        return std::nullopt;
    process.device = quint64(executable.st_dev);
    process.inode = quint64(executable.st_ino);
    return process;
}

QList<LUNConnectionAuthorizer::Process> LUNConnectionAuthorizer::rememberedIn(const QString &file)
{
    QList<Process> processes;
    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps the open from hanging
    // on a FIFO before the type is checked.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return processes;
    struct stat info {};
    QByteArray text;
    // Checked on the descriptor that is then read. A link count above 1 means the file has another
    // name elsewhere, and it is ignored.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && isOwnAndProtected(info)
        && info.st_size <= kMaximumRecordsSize) {
        QFile reader;
        if (reader.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            text = reader.read(kMaximumRecordsSize);
    }
    ::close(fd);
    // Text left empty by a failed check splits into one blank line, which fromLine() refuses, so
    // the list stays empty.
    for (const QByteArray &line : text.split('\n')) {
        if (const auto process = Process::fromLine(line))
            processes << *process;
    }
    return processes;
}

// Rewrites the whole list under a temporary name in the same folder and renames it over the old
// file, so a reader finds either the old list or the new one.
bool LUNConnectionAuthorizer::remember(const QString &file, const Process &process, const QString &procRoot)
{
    // The folder as it resolves (/var/run is a link to /run on most systems),
    // checked and then used through one descriptor, so that what was checked
    // is where the note goes.
    const QFileInfo path(file);
    const int folder = ::open(QFile::encodeName(path.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    struct stat folderInfo {};
    if (::fstat(folder, &folderInfo) != 0 || !(folderInfo.st_uid == 0 || folderInfo.st_uid == ::geteuid())
        || (folderInfo.st_mode & (S_IWGRP | S_IWOTH))) {
        ::close(folder);
        return false;
    }
    // Those that still run as they were remembered, and the new one.
    QByteArray text;
    for (const Process &kept : rememberedIn(file)) {
        // The process is appended after the loop, so remembering it twice still leaves one line.
        if (kept == process)
            continue;
        const auto now = processOf(kept.pid, kept.uid, procRoot);
        if (now && *now == kept)
            text += kept.line() + '\n';
    }
    text += process.line() + '\n';

    const QByteArray name = QFile::encodeName(path.fileName());
    QByteArray temporary;
    int fd = -1;
    // Only a name already taken is worth another try; any other error would come back for a new
    // name too.
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        ::close(folder);
        return false;
    }
    // The umask can take bits from the mode given to openat(); this sets exactly 0600.
    bool written = ::fchmod(fd, 0600) == 0;
    // write() may take only part: of 300 bytes, a first call taking 200 leaves done at 200 and the
    // next asks for 100. An interrupted call is repeated, and a result of 0 ends the loop as a
    // failure.
    for (qsizetype done = 0; written && done < text.size();) {
        const ssize_t wrote = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        written = wrote > 0;
        done += wrote > 0 ? wrote : 0;
    }
    // close() stands first so that it runs even after a failed write; its own error counts as a
    // failure too.
    written = ::close(fd) == 0 && written;
    const bool placed = written && ::renameat(folder, temporary.constData(), folder, name.constData()) == 0;
    if (!placed)
        ::unlinkat(folder, temporary.constData(), 0);
    ::close(folder);
    return placed;
}

// The reason is set only on failure. The checks go from pkexec's variable to the parent's user,
// and only then is the parent's snapshot written.
bool LUNConnectionAuthorizer::rememberInstallingClient(QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // pkexec names its caller's user and runs this program in its own place,
    // so the parent is the caller polkit authorised.
    bool ok = false;
    const quint32 caller = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    if (!ok)
        return fail(QStringLiteral("pkexec did not start the installation"));
    const pid_t parent = ::getppid();
    // An orphaned process is usually handed to pid 1, so 1 here means the caller is gone.
    if (parent <= 1)
        return fail(QStringLiteral("the program that asked for the installation has ended"));
    // An orphan can also be adopted by a process other than pid 1, so the parent's user must still
    // match the one pkexec named.
    const std::optional<uid_t> uid = tw::userOfProcess(QStringLiteral("/proc/%1").arg(parent), tw::ProcessUser::Effective);
    if (!uid || *uid != caller)
        return fail(QStringLiteral("the parent process is not pkexec's caller"));
    const std::optional<Process> process = processOf(parent, *uid);
    if (!process)
        return fail(QStringLiteral("the program that asked for the installation cannot be read"));
    if (!remember(recordsPath(), *process))
        return fail(QStringLiteral("%1 cannot be written").arg(recordsPath()));
    return true;
}

bool LUNConnectionAuthorizer::isRemembered(const Process &process) const
{
    // The file is read again whenever memory has no match, which is how a process added by the
    // installation is found while the helper runs.
    return m_remembered.contains(process) || rememberedIn(m_recordsFile).contains(process);
}

QString LUNConnectionAuthorizer::refusalFor(const tw::PolkitAuthority::Answer &answer, qint64 pid)
{
    using Outcome = tw::PolkitAuthority::Outcome;
    switch (answer.outcome) {
    case Outcome::Authorized:
        return {};
    case Outcome::Cancelled:
        return QStringLiteral("Not authorised: ") + tw::sm::cancelledAuthenticationText();
    case Outcome::NoAgent:
        return QStringLiteral("Not authorised: ") + tw::sm::noAuthenticationAgentText(pid);
    case Outcome::NoAnswer:
        return QStringLiteral("Not authorised: %1. Start the system's D-Bus and polkit services %2, then try again, "
                              "or run Tidewell as root.")
            .arg(answer.reason, tw::sm::startPolkitServicesHint());
    case Outcome::Challenge:
    case Outcome::Refused:
        break;
    }
    // Both values go in through one arg() call, so a "%2" inside polkit's reason stays plain text.
    return QStringLiteral("Not authorised: polkit refused Tidewell the use of its helper tool (%1). If a password was "
                          "asked for, try again and give an administrator's; if none was, an administrator must allow "
                          "the action %2 in polkit, or run Tidewell as root.")
        .arg(answer.reason, kActionId);
}

void LUNConnectionAuthorizer::authorize(const tw::xpc::PeerCredentials &peer,
                                        const tw::xpc::Listener::AuthorizationDone &done)
{
    if (peer.uid == 0 || peer.uid == ::geteuid()) {
        done({});
        return;
    }
    // Without both values the process cannot be told from a later one given the same pid.
    if (peer.pid <= 0 || peer.startTime == 0) {
        done(QStringLiteral("Not authorised: the helper cannot tell which process is connecting."));
        return;
    }
    QString unavailable;
    if (!m_authority || !m_authority->isAvailable(&unavailable)) {
        done(QStringLiteral("Not authorised: %1, so the helper serves only root. "
                            "Start the system's D-Bus and polkit services, or run as root.")
                 .arg(m_authority ? unavailable : QStringLiteral("polkit cannot be asked")));
        return;
    }
    const std::optional<Process> process = processOf(peer.pid, peer.uid, m_procRoot);
    // The pid may have been reused since the peer connected: with 98765 in the credentials and
    // 120000 read now, this is another process.
    if (!process || process->startTime != peer.startTime) {
        done(QStringLiteral("Not authorised: the process that connected has ended."));
        return;
    }
    const tw::PolkitProcess subject{pid_t(peer.pid), peer.startTime, peer.uid};

    if (isRemembered(*process)) {
        // Consent was given for this process: only a refusal of polkit's own
        // (a rule that says no) counts now.
        const qint64 pid = peer.pid;
        // The false asks without user interaction. The callback holds copies of done and the pid,
        // as the peer reference may be gone when the answer comes.
        m_authority->checkAuthorization(subject, kActionId, false, [done, pid](const tw::PolkitAuthority::Answer &answer) {
            const bool served = answer.authorized || answer.outcome == tw::PolkitAuthority::Outcome::Challenge;
            done(served ? QString() : refusalFor(answer, pid));
        });
        return;
    }

    const auto key = std::make_pair(process->pid, process->startTime);
    auto asking = m_asking.find(key);
    if (asking != m_asking.end()) {
        asking->second.push_back(done);
        return;
    }
    // Queued before polkit is asked, so that finishQuestion() finds the connection even if the
    // answer comes at once.
    m_asking[key].push_back(done);
    const Process asked = *process;
    m_authority->checkAuthorization(subject, kActionId, true, [this, asked](const tw::PolkitAuthority::Answer &answer) {
        finishQuestion(asked, answer);
    });
}

void LUNConnectionAuthorizer::finishQuestion(const Process &process, const tw::PolkitAuthority::Answer &answer)
{
    // Taken out of the map before any callback runs, so a callback that leads back to authorize()
    // cannot join a question already answered.
    const auto waiting = m_asking.extract(std::make_pair(process.pid, process.startTime));
    // A refusal is not recorded, so the process's next connection asks again.
    const QString refusal = answer.authorized ? QString() : refusalFor(answer, process.pid);
    if (answer.authorized) {
        // Those that ended are forgotten as the list grows.
        QList<Process> live;
        for (const Process &kept : std::as_const(m_remembered)) {
            // An ended process gives nothing here, and a reused pid gives another start time, so
            // neither is kept.
            const auto now = processOf(kept.pid, kept.uid, m_procRoot);
            if (now && *now == kept)
                live << kept;
        }
        live << process;
        m_remembered = live;
        // A failed write costs only the record on disk; the process stays in m_remembered for this
        // helper's life.
        if (!remember(m_recordsFile, process, m_procRoot))
            qWarning("Cannot keep the authorised process %lld in %s", process.pid, qPrintable(m_recordsFile));
    }
    // An empty node has no mapped value to read.
    if (waiting.empty())
        return;
    for (const auto &done : waiting.mapped())
        done(refusal);
}
