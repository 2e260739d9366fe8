#pragma once
// Runs the removal tool as root: directly when we are root, otherwise
// through pkexec (polkit asks for an administrator, through the session's
// agent only: PolkitHints' pkexecOptions). pkexec's 126 (the
// prompt was dismissed) becomes -60006 and 127 (refused, or nobody to ask)
// -60005, reported as a failed launch with a reason of ours that says what
// happened and what to do; the tool itself never exits with 126 or 127.
//
// Before any prompt, a user who is not root may only start a tool that, with
// its configuration file and every folder up to "/", is owned by root and
// not writable by group or others: otherwise whoever can write the bundle
// would get root (-60005, with the reason and what to run instead). The
// tool's standard error (its reasons for a failure) comes back as the reason,
// the kept folders it reports on its standard output (KVUKeptFolders.h) as
// keptFolders; its other output is passed on to ours once it ended. Blocks
// its caller while the tool runs; any thread.

#include <QString>
#include <QStringList>
#include <functional>

struct KVULaunchResult {
    int launchStatus = 0; // 0: the tool ran
    int exitStatus = 0;   // the tool's, when it ran
    QString reason;       // why it did not start, or what the tool said on its standard error
    QStringList keptFolders = {}; // the kept folders the user cannot remove, as the tool reported them
};

class KVUPrivilegedLauncher {
public:
    virtual ~KVUPrivilegedLauncher() = default;
    virtual KVULaunchResult run(const QString &toolPath, const QStringList &arguments) = 0;
};

class KVUPkexecLauncher : public KVUPrivilegedLauncher {
public:
    // Tests: another pkexec and another notion of "root".
    explicit KVUPkexecLauncher(QString pkexec = QStringLiteral("/usr/bin/pkexec"), bool runningAsRoot = false);
    KVULaunchResult run(const QString &toolPath, const QStringList &arguments) override;

    // Empty when the path and every folder above it are root-owned and not
    // group/other-writable; else the reason.
    static QString unprotectedReason(const QString &path);
    // The reasons given for pkexec's 126 and for its 127 with what it said.
    static QString cancelledText();
    static QString refusedText(const QString &pkexecSaid);

private:
    QString m_pkexec;
    bool m_root;
};
