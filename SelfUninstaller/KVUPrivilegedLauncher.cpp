/*
 * Starts the removal tool, directly for root and through pkexec otherwise, and turns its ending
 * into a KVULaunchResult. For a user who is not root, run() first checks the tool and its
 * configuration with unprotectedReason(), so a refusal comes before any password question.
 * Afterwards it sorts the tool's standard output into kept-folder reports and lines to pass on,
 * and maps pkexec's own exit codes to launch failures.
 */
#include "SelfUninstaller/KVUPrivilegedLauncher.h"

#include "Platform/ServiceManagement/PolkitHints.h"
#include "SelfUninstaller/KVUKeptFolders.h"

#include <QCoreApplication>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <sys/stat.h>

KVUPkexecLauncher::KVUPkexecLauncher(QString pkexec, bool runningAsRoot) : m_pkexec(std::move(pkexec)), m_root(runningAsRoot) {}

QString KVUPkexecLauncher::unprotectedReason(const QString &path)
{
    // The path as it resolves: each real folder on the way is checked.
    QString current = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, and also when the path given is
    // empty.
    if (current.isEmpty())
        return QStringLiteral("'%1' does not exist").arg(path);
    for (;;) {
        struct stat st {};
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0)
            return QStringLiteral("'%1' cannot be read").arg(current);
        if (st.st_uid != 0)
            return QStringLiteral("'%1' is not owned by root").arg(current);
        // Write permission on a folder is enough to swap what lies in it, so one loose folder on
        // the way up spoils the whole path.
        if (st.st_mode & (S_IWGRP | S_IWOTH))
            return QStringLiteral("'%1' is writable by others").arg(current);
        if (current == QLatin1String("/"))
            return {};
        // "/opt/a/tool" is followed by "/opt/a", "/opt" and "/", where the loop ends after
        // checking the root folder too.
        current = QFileInfo(current).path();
    }
}

QString KVUPkexecLauncher::cancelledText()
{
    return QStringLiteral("The uninstall was cancelled, and nothing was removed. To remove Tidewell, choose Uninstall "
                          "again and give an administrator's password when asked.");
}

QString KVUPkexecLauncher::refusedText(const QString &pkexecSaid)
{
    // pkexec ends with 127 for all of these; only its words tell them apart.
    if (pkexecSaid.contains(QLatin1String("No authentication agent"), Qt::CaseInsensitive)
        || pkexecSaid.contains(QLatin1String("textual authentication agent"), Qt::CaseInsensitive))
        return QStringLiteral("Tidewell was not uninstalled, and nothing was removed. ")
            + tw::sm::noAuthenticationAgentText(QCoreApplication::applicationPid());
    // Tested after the agent messages, so that a missing agent gets its own advice even if
    // pkexec's text also holds these words.
    if (pkexecSaid.contains(QLatin1String("Not authorized"), Qt::CaseInsensitive))
        return QStringLiteral("Tidewell was not uninstalled, and nothing was removed: polkit did not authorise it (the "
                              "password question was cancelled, or not answered with an administrator's password). "
                              "Choose Uninstall again and give an administrator's password; if none is asked for, an "
                              "administrator must allow the action com.zavrin.Tidewell.uninstall in polkit.");
    return QStringLiteral("Tidewell was not uninstalled, and nothing was removed: polkit could not be asked (%1). Start "
                          "the system's D-Bus and polkit services %2, then try again.")
        .arg(pkexecSaid.isEmpty() ? QStringLiteral("pkexec gave no reason") : pkexecSaid,
             tw::sm::startPolkitServicesHint());
}

KVULaunchResult KVUPkexecLauncher::run(const QString &toolPath, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (m_root) {
        process.start(toolPath, arguments);
    } else {
        // Index 1 is the configuration file, as LUNUninstaller::toolArguments() orders the list.
        // With fewer arguments value(1) is an empty string, which the check refuses as not
        // existing.
        for (const QString &path : {toolPath, arguments.value(1)}) {
            const QString reason = unprotectedReason(path);
            if (!reason.isEmpty())
                return {-60005, 0,
                        QStringLiteral("%1, so it cannot run as the administrator: only a copy of Tidewell that "
                                       "root owns may uninstall itself. Run the uninstaller of the copy in "
                                       "/Applications (scripts/run installs one), or this one as root.")
                            .arg(reason)};
        }
        process.start(m_pkexec, tw::sm::pkexecOptions() + QStringList{toolPath} + arguments);
    }
    // Both waits have no time limit: the user may take long over the password, and the removal
    // itself may be slow.
    if (!process.waitForStarted(-1))
        return {-60005, 0, process.errorString()};
    process.waitForFinished(-1);
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    QStringList kept;
    QByteArray passOn;
    QByteArrayList lines = process.readAllStandardOutput().split('\n');
    // Output that ends in a new line splits into one empty piece too many: "a\nb\n" gives "a", "b"
    // and "". Without this step an extra blank line would be passed on.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QByteArray &line : std::as_const(lines)) {
        if (const std::optional<QString> folder = KVUKeptFolders::pathOfLine(line))
            kept << *folder;
        else
            passOn += line + '\n';
    }
    if (!passOn.isEmpty()) {
        std::fwrite(passOn.constData(), 1, size_t(passOn.size()), stdout);
        std::fflush(stdout);
    }
    // A crashed process has no meaningful exit code, so it counts as a tool that ran and failed
    // with status 1.
    if (process.exitStatus() != QProcess::NormalExit)
        return {0, 1, said, kept};
    const int status = process.exitCode();
    // Only pkexec gives 126 and 127 these meanings; when root starts the tool directly, the code
    // is returned unchanged as the tool's exit status.
    if (!m_root && status == 126)
        return {-60006, 0, cancelledText()};
    if (!m_root && status == 127)
        return {-60005, 0, refusedText(said)};
    return {0, status, said, kept};
}
