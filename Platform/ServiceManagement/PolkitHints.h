#pragma once
// What the user is told to do when polkit cannot ask for, or did not get, an
// administrator's consent: the same words wherever the product meets it
// (the main application's checks, pkexec, the root helper's refusals).
//
// Free functions; any thread.

#include <QString>
#include <QStringList>

namespace tw::sm {

// What every pkexec the product starts is given before the program: no
// text agent of its own. pkexec would otherwise ask in the caller's
// terminal when the session has no agent, where Debian 12's polkit cannot
// take the answer ("No session for cookie"); without one it says that no
// agent runs, and the caller names the agent to start
// (noAuthenticationAgentText).
QStringList pkexecOptions();

// Whether systemd runs this machine (its runtime folder <runRoot>/systemd/system
// exists), so that "systemctl" is the way to start a service.
bool systemdRunsTheMachine(const QString &runRoot = QStringLiteral("/run"));

// How to start the system's D-Bus and polkit services, as a parenthesis
// ready to go after "start the system's D-Bus and polkit services":
// systemctl where systemd runs the machine, the service command elsewhere.
QString startPolkitServicesHint(bool systemd = systemdRunsTheMachine());

// The text for a password that must be asked for while no polkit
// authentication agent runs in the session of the process `pid`, with what
// to start (the agent, nothing else: an administrator has nothing to change).
QString noAuthenticationAgentText(qint64 pid);

// The text for a password question its person cancelled: what happened and
// to try again.
QString cancelledAuthenticationText();

} // namespace tw::sm
