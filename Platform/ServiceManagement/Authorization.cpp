#include "Platform/ServiceManagement/Authorization.h"

#include "Platform/Foundation/Task.h"
#include "Platform/ServiceManagement/PolkitHints.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <unistd.h>

namespace tw::sm {

namespace {

QMutex &overrideMutex()
{
    static QMutex mutex;
    return mutex;
}

Authorization::Override &overrideFunction()
{
    static Authorization::Override decide;
    return decide;
}

const QString kPkcheck = QStringLiteral("/usr/bin/pkcheck");

thread_local QString lastFailure;

// The first line pkcheck wrote to standard error, for a message (without
// its full stop).
QString firstLine(const QByteArray &output)
{
    QString line = QString::fromLocal8Bit(output).trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.endsWith(QLatin1Char('.')))
        line.chop(1);
    return line;
}

// pkcheck's exit statuses: 0 authorised, 1 not authorised, 2 no agent or no
// interaction allowed, 3 the dialog was dismissed; any other (126, 127)
// polkit could not be asked (no system bus, no polkitd, an action it does
// not know).
// *unregistered is set when polkit does not know the action yet.
OSStatus askPolkit(const QString &action, bool interactive, bool *unregistered, QString *reason)
{
    *unregistered = false;
    if (!QFileInfo(kPkcheck).isExecutable()) {
        *reason = QStringLiteral("polkit, which asks for an administrator's password, is not installed (%1 is "
                                 "missing). Install it with \"sudo apt-get install polkitd pkexec\" (scripts/setup "
                                 "does), or run Tidewell as root.")
                      .arg(kPkcheck);
        return errAuthorizationInternal;
    }
    QStringList arguments{QStringLiteral("--action-id"), action, QStringLiteral("--process"),
                          QString::number(QCoreApplication::applicationPid())};
    if (interactive)
        arguments << QStringLiteral("--allow-user-interaction");
    tw::Task task(kPkcheck, arguments);
    const tw::Task::Result result = task.run(5 * 60 * 1000);
    const QString said = firstLine(result.standardError);
    if (result.error || result.crashed) {
        *reason = QStringLiteral("polkit could not be asked: %1.")
                      .arg(result.error ? result.error->localizedDescription : QStringLiteral("pkcheck crashed"));
        return errAuthorizationInternal;
    }
    switch (result.exitStatus) {
    case 0: return errAuthorizationSuccess;
    case 1:
        *reason = QStringLiteral("polkit refused the action %1 (%2). An administrator must allow it, or run "
                                 "Tidewell as root.")
                      .arg(action, said.isEmpty() ? QStringLiteral("not authorised") : said);
        return errAuthorizationDenied;
    case 2:
        *reason = noAuthenticationAgentText(QCoreApplication::applicationPid());
        return interactive ? errAuthorizationDenied : errAuthorizationInteractionNotAllowed;
    case 3:
        *reason = cancelledAuthenticationText();
        return errAuthorizationCanceled;
    default:
        break;
    }
    if (said.contains(QLatin1String("is not registered"))) {
        *unregistered = true;
        return errAuthorizationInternal;
    }
    *reason = QStringLiteral("polkit does not answer (%1). Start the system's D-Bus and polkit services %2, or "
                             "run Tidewell as root.")
                  .arg(said.isEmpty() ? QStringLiteral("pkcheck exited with status %1").arg(result.exitStatus) : said,
                       startPolkitServicesHint());
    return errAuthorizationInternal;
}

} // namespace

QString Authorization::lastFailureReason()
{
    return lastFailure;
}

void Authorization::setOverride(Override decide)
{
    QMutexLocker lock(&overrideMutex());
    overrideFunction() = std::move(decide);
}

QString Authorization::polkitActionForRight(const QString &right)
{
    if (right == kSMRightBlessPrivilegedHelper)
        return QStringLiteral("com.zavrin.Tidewell.blesshelper");
    return {};
}

std::shared_ptr<Authorization> Authorization::create(const QStringList &rights, quint32 flags, OSStatus *status)
{
    auto answer = [status](OSStatus value) {
        if (status)
            *status = value;
    };
    lastFailure.clear();

    Override decide;
    {
        QMutexLocker lock(&overrideMutex());
        decide = overrideFunction();
    }
    const bool root = geteuid() == 0;
    if (decide) {
        const OSStatus decided = decide(rights, flags);
        answer(decided);
        if (decided != errAuthorizationSuccess)
            return nullptr;
        return std::shared_ptr<Authorization>(new Authorization(rights, root));
    }

    if (root || !(flags & kAuthorizationFlagExtendRights)) {
        answer(errAuthorizationSuccess);
        return std::shared_ptr<Authorization>(new Authorization(root ? rights : QStringList(), root));
    }

    for (const QString &right : rights) {
        const QString action = polkitActionForRight(right);
        if (action.isEmpty()) {
            answer(errAuthorizationDenied);
            return nullptr;
        }
        bool unregistered = false;
        QString reason;
        // The bless right is only ever used through pkexec, which puts
        // polkit's question itself when the step runs: asked here too, the
        // administrator would answer twice. So polkit is asked without
        // interaction, to learn of a refusal or of polkit missing before
        // anything runs, and a wish to authenticate is left to pkexec.
        const bool pkexecAsks = right == kSMRightBlessPrivilegedHelper;
        const bool interactive = (flags & kAuthorizationFlagInteractionAllowed) && !pkexecAsks;
        const OSStatus asked = askPolkit(action, interactive, &unregistered, &reason);
        if (pkexecAsks && asked == errAuthorizationInteractionNotAllowed
            && (flags & kAuthorizationFlagInteractionAllowed))
            continue;
        // Before the first installation polkit does not know the product's
        // actions (the installation brings them): the privileged step itself
        // then runs through pkexec, whose own action asks for the administrator.
        if (unregistered && right == kSMRightBlessPrivilegedHelper)
            continue;
        if (asked != errAuthorizationSuccess) {
            lastFailure = reason.isEmpty() ? QStringLiteral("polkit does not know the action %1.").arg(action) : reason;
            answer(asked);
            return nullptr;
        }
    }
    answer(errAuthorizationSuccess);
    return std::shared_ptr<Authorization>(new Authorization(rights, false));
}

} // namespace tw::sm
