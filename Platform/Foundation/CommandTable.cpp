#include "Platform/Foundation/CommandTable.h"

#include "Platform/Foundation/Bundle.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <vector>

namespace tw::CommandTable {

namespace {

using Steps = QList<CommandStep>;
// Answers the command for the request's arguments, or nullopt when the row
// does not take them; programFolders for rows that choose their program.
using Matcher = std::function<std::optional<MappedCommand>(const QStringList &arguments, const QStringList &programFolders)>;

struct Row {
    QString requestedPath;
    MappedCommand::Runner runner;
    Matcher match;
};

// The steps a request maps to whatever the machine has.
Matcher fixed(std::function<std::optional<Steps>(const QStringList &arguments)> steps)
{
    return [steps = std::move(steps)](const QStringList &arguments, const QStringList &) -> std::optional<MappedCommand> {
        auto answer = steps(arguments);
        if (!answer)
            return std::nullopt;
        return MappedCommand{MappedCommand::Runner::Root, *answer, {}, {}};
    };
}

Matcher exactly(const QStringList &expected, const Steps &steps)
{
    return fixed([expected, steps](const QStringList &arguments) -> std::optional<Steps> {
        if (arguments != expected)
            return std::nullopt;
        return steps;
    });
}

// The DNS cache of the resolver that runs here: systemd-resolved's (its
// resolvectl is installed with it), else the name service cache daemon's
// hosts table; a machine with neither keeps no DNS cache to flush.
Matcher flushDNS(const QStringList &expected)
{
    return [expected](const QStringList &arguments, const QStringList &folders) -> std::optional<MappedCommand> {
        if (arguments != expected)
            return std::nullopt;
        MappedCommand command;
        if (!findProgram(QStringLiteral("resolvectl"), folders).isEmpty())
            command.steps = {{QStringLiteral("resolvectl"), {QStringLiteral("flush-caches")}}};
        else if (!findProgram(QStringLiteral("nscd"), folders).isEmpty())
            command.steps = {{QStringLiteral("nscd"), {QStringLiteral("--invalidate=hosts")}}};
        else
            command.skipReason = QStringLiteral("This system keeps no DNS cache");
        return command;
    };
}

// The application and MIME databases, each rebuilt by its own program where
// that is installed; a machine with one of them rebuilds that database alone
// and says so; a machine with neither has nothing to rebuild.
Matcher rebuildDatabases(const QStringList &expected)
{
    return [expected](const QStringList &arguments, const QStringList &folders) -> std::optional<MappedCommand> {
        if (arguments != expected)
            return std::nullopt;
        MappedCommand command;
        const QString desktop = QStringLiteral("update-desktop-database");
        const QString mime = QStringLiteral("update-mime-database");
        const bool hasDesktop = !findProgram(desktop, folders).isEmpty();
        const bool hasMime = !findProgram(mime, folders).isEmpty();
        if (hasDesktop)
            command.steps.append({desktop, {}});
        if (hasMime)
            command.steps.append({mime, {QStringLiteral("/usr/share/mime")}});
        if (!hasDesktop && !hasMime)
            command.skipReason = QStringLiteral("Neither %1 nor %2 is installed on this computer.").arg(desktop, mime);
        else if (!hasDesktop)
            command.note = QStringLiteral("only the MIME database: %1 is not installed on this computer").arg(desktop);
        else if (!hasMime)
            command.note = QStringLiteral("only the application database: %1 is not installed on this computer").arg(mime);
        return command;
    };
}

const QStringList kPeriodicNames = {QStringLiteral("daily"), QStringLiteral("weekly"), QStringLiteral("monthly")};

// A non-empty subset of daily, weekly, monthly in that order, each once:
// the scripts of /etc/cron.<name>, one folder after another.
std::optional<Steps> periodicSteps(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return std::nullopt;
    Steps steps;
    qsizetype next = 0;
    for (const QString &name : arguments) {
        const qsizetype index = kPeriodicNames.indexOf(name);
        if (index < next)
            return std::nullopt; // unknown, repeated or out of order
        next = index + 1;
        steps.append({QStringLiteral("run-parts"), {QStringLiteral("--report"), QStringLiteral("/etc/cron.") + name}});
    }
    return steps;
}

// "load" "-w" "-F" of a periodic job's plist: the scheduler that runs the
// cron folders is enabled and started.
std::optional<Steps> launchctlSteps(const QStringList &arguments)
{
    static const QString prefix = QStringLiteral("/System/Library/LaunchDaemons/com.apple.periodic-");
    if (arguments.size() != 4 || arguments.mid(0, 3) != QStringList{QStringLiteral("load"), QStringLiteral("-w"), QStringLiteral("-F")})
        return std::nullopt;
    const QString &plist = arguments.at(3);
    if (!plist.startsWith(prefix) || !plist.endsWith(QStringLiteral(".plist")))
        return std::nullopt;
    const QString name = plist.mid(prefix.size(), plist.size() - prefix.size() - 6);
    if (!kPeriodicNames.contains(name))
        return std::nullopt;
    return Steps{{QStringLiteral("systemctl"), {QStringLiteral("enable"), QStringLiteral("--now"), QStringLiteral("cron.service")}}};
}

// "secureErase" "freespace" and what follows: the free-space wipe, run by the
// bundle's tool with the arguments unchanged.
std::optional<Steps> freeSpaceWipeSteps(const QStringList &arguments)
{
    if (arguments.mid(0, 2) != QStringList{QStringLiteral("secureErase"), QStringLiteral("freespace")})
        return std::nullopt;
    return Steps{{QStringLiteral("wipefreespace"), arguments}};
}

const std::vector<Row> &rows()
{
    using Runner = MappedCommand::Runner;
    static const std::vector<Row> table = {
        {QStringLiteral("/usr/bin/killall"), Runner::Root, flushDNS({QStringLiteral("-HUP"), QStringLiteral("mDNSResponder")})},
        {QStringLiteral("/usr/sbin/discoveryutil"), Runner::Root, flushDNS({QStringLiteral("mdnsflushcache")})},
        {QStringLiteral("/usr/sbin/periodic"), Runner::Root, fixed(periodicSteps)},
        {QStringLiteral("/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister"),
         Runner::Root,
         rebuildDatabases({QStringLiteral("-kill"), QStringLiteral("-r"), QStringLiteral("-domain"), QStringLiteral("local"),
                           QStringLiteral("-domain"), QStringLiteral("system"), QStringLiteral("-domain"),
                           QStringLiteral("user")})},
        {QStringLiteral("/usr/bin/mdutil"), Runner::Root,
         exactly({QStringLiteral("-E"), QStringLiteral("/")}, {{QStringLiteral("updatedb"), {}}})},
        {QStringLiteral("/bin/launchctl"), Runner::Root, fixed(launchctlSteps)},
        {QStringLiteral("/usr/sbin/diskutil"), Runner::User, fixed(freeSpaceWipeSteps)},
    };
    return table;
}

} // namespace

std::optional<MappedCommand> map(const QString &path, const QStringList &arguments, Error *error,
                                 const QStringList &programFolders)
{
    bool known = false;
    for (const Row &row : rows()) {
        if (row.requestedPath != path)
            continue;
        known = true;
        if (auto command = row.match(arguments, programFolders)) {
            command->runner = row.runner;
            return command;
        }
    }
    if (error) {
        *error = known ? Error(kErrorDomain, BadArguments,
                               QStringLiteral("The command “%1” does not take the arguments “%2”.")
                                   .arg(path, arguments.join(QLatin1Char(' '))))
                       : Error(kErrorDomain, NoRow, QStringLiteral("The command “%1” has no counterpart here.").arg(path));
    }
    return std::nullopt;
}

bool hasRow(const QString &path, MappedCommand::Runner runner)
{
    for (const Row &row : rows()) {
        if (row.requestedPath == path && row.runner == runner)
            return true;
    }
    return false;
}

std::optional<CommandStep> resolveUserRun(const QString &path, const QStringList &arguments)
{
    const auto mapped = map(path, arguments);
    if (!mapped || mapped->runner != MappedCommand::Runner::User || mapped->steps.size() != 1)
        return std::nullopt;
    const CommandStep &step = mapped->steps.constFirst();
    const QFileInfo program(Bundle::mainBundle().resourcePath() + QLatin1Char('/') + step.program);
    if (!program.isFile() || !program.isExecutable())
        return std::nullopt;
    return CommandStep{program.absoluteFilePath(), step.arguments};
}

QStringList defaultProgramFolders()
{
    return {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"), QStringLiteral("/bin")};
}

QString findProgram(const QString &program, const QStringList &folders)
{
    if (program.isEmpty())
        return {};
    if (program.startsWith(QLatin1Char('/')))
        return QFileInfo::exists(program) ? program : QString();
    if (program.contains(QLatin1Char('/')) || program == QLatin1String("..") || program == QLatin1String("."))
        return {};
    for (const QString &folder : folders) {
        if (!folder.startsWith(QLatin1Char('/')))
            continue;
        const QString candidate = folder + QLatin1Char('/') + program;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QString periodicSkipReason(const QString &name, const QString &etc)
{
    const QString folder = etc + QStringLiteral("/cron.") + name;
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("%1 does not exist").arg(folder);
    // run-parts' own rule: names of letters, digits, "_" and "-" only, of
    // files executable by root (a link counts as what it leads to).
    static const QRegularExpression runnable(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const auto executable = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (runnable.match(entry.fileName()).hasMatch() && (entry.permissions() & executable))
            return {};
    }
    return QStringLiteral("%1 holds no scripts").arg(folder);
}

Error notInstalledError(const QString &program)
{
    return Error(kErrorDomain, NotInstalled,
                 QStringLiteral("%1 is not installed on this computer.").arg(QFileInfo(program).fileName()));
}

} // namespace tw::CommandTable
