/*
 * Supplies the pkexec options and the advice shown when polkit gets no consent; only the systemd
 * test looks at the machine.
 */
#include "Platform/ServiceManagement/PolkitHints.h"

#include <QFileInfo>

namespace tw::sm {

QStringList pkexecOptions()
{
    return {QStringLiteral("--disable-internal-agent")};
}

bool systemdRunsTheMachine(const QString &runRoot)
{
    // A missing path and a plain file both answer false.
    return QFileInfo(runRoot + QStringLiteral("/systemd/system")).isDir();
}

// The default argument is evaluated at each call, so the machine is looked at afresh.
QString startPolkitServicesHint(bool systemd)
{
    if (systemd)
        return QStringLiteral("(\"sudo systemctl start dbus polkit\")");
    return QStringLiteral("(\"sudo service dbus start\"; the system bus starts polkit when it is asked)");
}

// For pid 4321 the command reads "pkttyagent --process 4321", so the pid must be that of the
// process needing the authorisation.
QString noAuthenticationAgentText(qint64 pid)
{
    return QStringLiteral("No polkit authentication agent is running in this session, so the password cannot be "
                          "asked for. Start your desktop's polkit agent (most desktops start one at login; in a bare "
                          "session, for example \"lxpolkit &\"), or run \"pkttyagent --process %1\" in a terminal "
                          "and answer there, then try again.")
        .arg(pid);
}

QString cancelledAuthenticationText()
{
    return QStringLiteral("The password question was cancelled. Try again, and give an administrator's password "
                          "when polkit asks.");
}

} // namespace tw::sm
