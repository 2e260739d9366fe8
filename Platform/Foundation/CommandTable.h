#pragma once
// The one table of the macOS command lines the tools ask for and the Linux
// programs that stand for them. A request names a command the way the tools
// do ("/usr/sbin/periodic" "daily"); a row that takes the request answers the
// steps to run, in order, each a program with an argument vector (never a
// shell line), and who runs them:
//  - root rows run in the root helper (it refuses every other row);
//  - user-run rows run in the application, as the user; their programs are
//    the application's own, in the main bundle's Resources folder
//    ("/usr/sbin/diskutil" "secureErase" "freespace" <level> <path> runs
//    "wipefreespace" with the same arguments).
// A row refuses arguments it was not written for with an error. A row may
// pick its program by what the machine has (the DNS flush: resolvectl, else
// nscd), and may find nothing to run at all: it then answers no steps and a
// reason to skip ("This system keeps no DNS cache"), never a success. A row
// that can do only part of its work here answers the steps it can run and a
// note naming what they do and why the rest is left.
//
// Programs are named by their file name and looked up in program folders
// (by default /usr/sbin, /usr/bin, /sbin, /bin; the helper may be given
// others), or by an absolute path. Finding a file here checks nothing about
// who owns it: the caller that runs it makes those checks.
//
// Pure functions over a fixed table; any thread.

#include "Platform/Foundation/Error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

struct CommandStep {
    QString program; // a file name to look up, or an absolute path
    QStringList arguments;
    bool operator==(const CommandStep &other) const = default;
};

struct MappedCommand {
    enum class Runner { Root, User };
    Runner runner = Runner::Root;
    QList<CommandStep> steps;
    // Set when the request has nothing to act on here (steps then empty).
    QString skipReason;
    // Set when the steps do only part of the request's work: what they do,
    // and why the rest is left ("only the MIME database: … is not installed
    // on this computer").
    QString note;
};

namespace CommandTable {

// The error domain of the table's refusals ("not in the table", "arguments
// the row does not take", "not installed"), and of a request that was
// skipped: nothing ran because the machine has nothing for it to act on (its
// program is not installed, or the row's skipReason); the description says
// why. The helper answers a skipped request with Skipped, never success.
inline const QString kErrorDomain = QStringLiteral("TWCommandTableErrorDomain");
enum Code : qint64 { NoRow = 1, BadArguments = 2, NotInstalled = 3, Skipped = 4 };

QStringList defaultProgramFolders();

// The row that takes the request, or nullopt with *error. Rows that choose
// among programs look them up in programFolders.
std::optional<MappedCommand> map(const QString &path, const QStringList &arguments, Error *error = nullptr,
                                 const QStringList &programFolders = defaultProgramFolders());

// True when some row of that runner is written for this requested path
// (whatever the arguments).
bool hasRow(const QString &path, MappedCommand::Runner runner);

// The program a user-run row answers the request with, as an absolute path,
// and its arguments; nothing when no user-run row takes the request or its
// program is missing from the bundle or not executable.
std::optional<CommandStep> resolveUserRun(const QString &path, const QStringList &arguments);

// The absolute path of the program: itself when absolute and present, else
// the first folder's entry of that name that exists. Empty when none does.
QString findProgram(const QString &program, const QStringList &folders = defaultProgramFolders());

// Why a period's scripts ("daily", "weekly", "monthly", run from
// <etc>/cron.<name>) have nothing to run here: "<folder> does not exist", or
// "<folder> holds no scripts" when no entry is one run-parts runs (an
// executable file whose name is letters, digits, "_" and "-" only). Empty
// when there is a script to run.
QString periodicSkipReason(const QString &name, const QString &etc = QStringLiteral("/etc"));

// "<program> is not installed on this computer." (the program's file name).
Error notInstalledError(const QString &program);

} // namespace CommandTable

} // namespace tw
