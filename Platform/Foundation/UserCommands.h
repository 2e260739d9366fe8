#pragma once
// Commands of the macOS tools that run as the logged-in user, never through
// the root helper (which refuses them): each row maps the requested program
// and its leading arguments to a program of ours, the arguments passed on
// unchanged.
//  - "/usr/sbin/diskutil" "secureErase" "freespace" <level> <path> runs the
//    wipe tool in the main bundle's Resources folder ("wipefreespace").
//
// Stateless; any thread.

#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

struct UserCommand {
    QString executable; // absolute path
    QStringList arguments;
};

// True when a row of the table answers the request, whether or not its
// program is present.
bool isUserRunCommand(const QString &path, const QStringList &arguments);

// The program to run for the request; nothing when no row answers it or the
// row's program is missing or not executable.
std::optional<UserCommand> resolveUserCommand(const QString &path, const QStringList &arguments);

} // namespace tw
