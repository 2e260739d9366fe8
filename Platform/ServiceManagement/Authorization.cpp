#include "Platform/ServiceManagement/Authorization.h"

#include "Platform/Foundation/Task.h"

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

// pkcheck's exit statuses: 0 authorised, 1 not authorised, 2 no agent or no
// interaction allowed, 3 the dialog was dismissed.
OSStatus askPolkit(const QString &action, bool interactive)
{
    if (!QFileInfo(kPkcheck).isExecutable())
        return errAuthorizationInternal;
    QStringList arguments{QStringLiteral("--action-id"), action, QStringLiteral("--process"),
                          QString::number(QCoreApplication::applicationPid())};
    if (interactive)
        arguments << QStringLiteral("--allow-user-interaction");
    tw::Task task(kPkcheck, arguments);
    const tw::Task::Result result = task.run(5 * 60 * 1000);
    if (result.error || result.crashed)
        return errAuthorizationInternal;
    switch (result.exitStatus) {
    case 0: return errAuthorizationSuccess;
    case 1: return errAuthorizationDenied;
    case 2: return interactive ? errAuthorizationDenied : errAuthorizationInteractionNotAllowed;
    case 3: return errAuthorizationCanceled;
    default: return errAuthorizationInternal;
    }
}

} // namespace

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
        const OSStatus asked = askPolkit(action, flags & kAuthorizationFlagInteractionAllowed);
        if (asked != errAuthorizationSuccess) {
            answer(asked);
            return nullptr;
        }
    }
    answer(errAuthorizationSuccess);
    return std::shared_ptr<Authorization>(new Authorization(rights, false));
}

} // namespace tw::sm
