#pragma once
// Decides, once per connection, whether the helper serves it. Root (and the
// helper's own user) are served at once. Any other peer is served only after
// an administrator's consent for its process, given to polkit for kActionId;
// the answer holds for the connection's life, while that process (pid and
// start time) runs and writes every request itself, and nothing the peer
// sent is handed on before it. Without polkit (no system bus) only root is
// served, and the refusal says so.
//
// One consent per process. A process that was authorised is remembered for
// as long as it runs, by boot, pid, start time, uid and the device and inode
// of its executable (the program it ran when it was authorised: a process
// that has since executed another program is a new one here). Its later
// connections (every tool of the main application opens its own, and a
// connection closed by a restarted helper opens again) are served without a
// question: polkit is asked once more, without user interaction, and only a
// refusal of its own (a rule that says no) turns them away; a wish to
// authenticate first is answered by the consent already given. Connections
// of one process that arrive while its question is open wait for that one
// answer instead of asking again.
//
// The remembered processes are also kept in a root-only file beside the
// service socket (recordsPath(): <root>/var/run/<label>.authorised, mode
// 0600, one process a line), so that a restarted helper remembers them and
// the installation can add one: the helper's installation runs through
// pkexec, whose consent (an administrator's, to run the bundled helper as
// root; the product's policy declares its action to imply kActionId) polkit
// gives for pkexec's caller, the process that asked for the installation;
// rememberInstallingClient() notes that caller, so its first connection asks
// nothing more. Entries of processes that have ended
// are dropped whenever the file is written. A file that is not a plain file
// of the helper's user, writable by nobody else, is ignored.
//
// The executable check (LUNPeerValidator) runs first and stays a filter:
// this decision is what a program that swaps itself for an authorised one
// after connecting cannot get around.
//
// Lives on the listener's thread; the static functions are thread-safe.

#include "Platform/ServiceManagement/PolkitAuthority.h"
#include "Platform/XPC/XPCConnection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class LUNConnectionAuthorizer {
public:
    static inline const QString kActionId = QStringLiteral("com.zavrin.Tidewell.FileSystemHelper");

    // One process as the helper remembers it.
    struct Process {
        QByteArray bootId;
        qint64 pid = -1;
        quint64 startTime = 0;
        quint32 uid = 0;
        quint64 device = 0; // of its executable
        quint64 inode = 0;

        bool operator==(const Process &other) const = default;
        QByteArray line() const;
        static std::optional<Process> fromLine(const QByteArray &line);
    };

    // The authority is not owned; it must outlive this object. recordsFile:
    // where remembered processes are kept (recordsPath() by default).
    explicit LUNConnectionAuthorizer(tw::PolkitAuthority *authority, QString recordsFile = recordsPath(),
                                     QString procRoot = QStringLiteral("/proc"));

    void authorize(const tw::xpc::PeerCredentials &peer, const tw::xpc::Listener::AuthorizationDone &done);

    // <root>/var/run/com.zavrin.Tidewell.FileSystemHelper.authorised
    static QString recordsPath();
    // The process `pid` now, run by `uid`; none when it cannot be read (gone).
    static std::optional<Process> processOf(qint64 pid, quint32 uid, const QString &procRoot = QStringLiteral("/proc"));
    // The remembered processes in `file` (none when it is missing or not the
    // helper user's own, protected file).
    static QList<Process> rememberedIn(const QString &file);
    // Adds the process to `file`, dropping those that have ended.
    static bool remember(const QString &file, const Process &process, const QString &procRoot = QStringLiteral("/proc"));
    // The installation's side, run as root under pkexec: remembers pkexec's
    // caller, whose consent polkit has just given. Nothing (false) when
    // pkexec did not start this process or the caller is not pkexec's user.
    static bool rememberInstallingClient(QString *reason = nullptr);

    // What the peer is told when polkit did not authorise its process.
    static QString refusalFor(const tw::PolkitAuthority::Answer &answer, qint64 pid);

private:
    bool isRemembered(const Process &process) const;
    void finishQuestion(const Process &process, const tw::PolkitAuthority::Answer &answer);

    tw::PolkitAuthority *m_authority;
    QString m_recordsFile;
    QString m_procRoot;
    QList<Process> m_remembered;
    // Open interactive questions, by pid and start time, with the
    // connections waiting for each.
    std::map<std::pair<qint64, quint64>, std::vector<tw::xpc::Listener::AuthorizationDone>> m_asking;
};
