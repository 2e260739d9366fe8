// A stand-in for the main application in the polkit end-to-end test: run from
// a bundle's Contents/MacOS by a user who is not root, it does what the tools
// do through the root helper, each with its own client, as the application's
// tools have: the helper check (installing the helper, which asks polkit)
// and then the tool's request.
//   polkit_client <file>     Quick Cleanup's removal of <file>, then ends
//   polkit_client            prints "ready <pid>", then reads commands, one a line:
//     remove <file>          Quick Cleanup's removal (the file manager's client)
//     shred <file>           the shredder's removal (the secure remover's client)
//     run <program> [args]   a maintenance command (the task executor's client)
//     quit
// Each command prints one line: "removed", "ran: <output>", "refused: <what
// the alert would say>" (the check failed, exit 3 when run with <file>) or
// "failed: <the request's error>" (exit 4).
#include "Classes/Plugins/Shredder/OPXShredderEngine.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/PrivilegedHelper/OPXPrivilegedTaskExecutor.h"
#include "Platform/Foundation/ListedEntry.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

using Said = std::function<void(const QString &line, int status)>;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void removeFile(const QString &path, const Said &said)
{
    const QUrl file = QUrl::fromLocalFile(path);
    // What a scan would list of it now: the helper takes nothing without it.
    const auto listed = tw::ListedEntry::observe(path, tw::scanStartNow());
    OPXHelperCheck::run([file, listed, said](const tw::OptionalError &error) {
        if (error) {
            said(QStringLiteral("refused: ") + error->localizedDescription, 3);
            return;
        }
        OPXFileManager::defaultFileManager()->removeFile(
            file, [said](const QUrl &, const tw::OptionalError &error, const QVariantMap &) {
                said(error ? QStringLiteral("failed: ") + error->localizedDescription : QStringLiteral("removed"),
                     error ? 4 : 0);
            },
            {}, listed);
    });
}

void shred(const QString &path, const Said &said)
{
    OPXShredderEngine *engine = OPXShredderEngine::sharedEngine();
    const auto listed = tw::ListedEntry::observe(path, tw::scanStartNow()); // as the list showed it
    engine->isAvailable([engine, path, listed, said](const tw::OptionalError &unavailable) {
        if (unavailable) {
            said(QStringLiteral("refused: ") + unavailable->localizedDescription, 3);
            return;
        }
        engine->removeItemAtPath(
            path, 0, {},
            [said](const QString &, const tw::OptionalError &error, const QVariantMap &) {
                said(error ? QStringLiteral("failed: ") + error->localizedDescription : QStringLiteral("removed"),
                     error ? 4 : 0);
            },
            listed);
    });
}

void runCommand(const QStringList &command, const Said &said)
{
    OPXPrivilegedTaskExecutor *executor = OPXPrivilegedTaskExecutor::defaultTaskExecutor();
    executor->verifyConnectionAsync([executor, command, said](const tw::OptionalError &error) {
        if (error) {
            said(QStringLiteral("refused: ") + OPXHelperCheck::explained(*error).localizedDescription, 3);
            return;
        }
        executor->executeScript(command.value(0), command.mid(1), {},
                                [said](const std::optional<QString> &output, const tw::OptionalError &error) {
                                    said(error ? QStringLiteral("failed: ") + error->localizedDescription
                                               : QStringLiteral("ran: ") + output.value_or(QString()).trimmed(),
                                         error ? 4 : 0);
                                });
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() == 2) {
        removeFile(app.arguments().at(1), [](const QString &line, int status) {
            say(line);
            QCoreApplication::exit(status);
        });
        return app.exec();
    }
    if (app.arguments().size() != 1) {
        std::fprintf(stderr, "usage: polkit_client [<file>]\n");
        return 2;
    }
    say(QStringLiteral("ready %1").arg(::getpid()));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray buffered;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        buffered.append(chunk, got);
        qsizetype end;
        while ((end = buffered.indexOf('\n')) >= 0) {
            const QStringList words = QString::fromLocal8Bit(buffered.left(end)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            buffered.remove(0, end + 1);
            const Said said = [](const QString &line, int) { say(line); };
            const QString verb = words.value(0);
            if (verb == QLatin1String("remove"))
                removeFile(words.value(1), said);
            else if (verb == QLatin1String("shred"))
                shred(words.value(1), said);
            else if (verb == QLatin1String("run"))
                runCommand(words.mid(1), said);
            else if (verb == QLatin1String("quit"))
                QCoreApplication::exit(0);
            else
                say(QStringLiteral("unknown: ") + verb);
        }
    });
    return app.exec();
}
