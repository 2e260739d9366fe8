/*
 * Opens files, starts applications, reveals files in the file manager and answers questions about
 * handlers. An application path takes one of two routes: a directory is run as a bundle through
 * its executable, and other paths are read as a desktop entry whose Exec line expandExec() turns
 * into the vector for startDetached(). Processes are started detached, so true means that a
 * program was started, not that it accepted the file. The class keeps no fields; desktop entries
 * are read again for each call.
 */
#include "Platform/LaunchServices/WorkspaceLinux.h"

#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/HandlerStore.h"
#include "Platform/Foundation/Bundle.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tw {

namespace {

// An application bundle rather than a desktop entry.
bool isBundle(const QString &applicationPath)
{
    // A directory named "x.desktop" is not taken as a bundle. A path that does not exist is none
    // either, so it goes the desktop entry way.
    return !applicationPath.endsWith(QStringLiteral(".desktop")) && QFileInfo(applicationPath).isDir();
}

// The [Desktop Entry] keys of a desktop file; none when it cannot be read.
QHash<QString, QString> desktopEntryKeys(const QString &path)
{
    const auto entry = DesktopEntry::read(path);
    return entry ? entry->group() : QHash<QString, QString>();
}

// Refuses an empty vector, which lets callers pass on expandExec()'s failure result unchecked.
bool startDetached(const QStringList &argv)
{
    if (argv.isEmpty())
        return false;
    // A bare name is looked up in PATH; the second test also accepts a path relative to the
    // current directory. The name is then used as it was written, not replaced by the path found.
    const QString program = QStandardPaths::findExecutable(argv.first()).isEmpty() &&
                                    !QFileInfo(argv.first()).isExecutable()
                                ? QString()
                                : argv.first();
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, argv.mid(1));
}

} // namespace

// Splits the line first and fills in values afterwards, so a value with spaces stays one argument.
// With Name "Photo Viewer" and the file "/tmp/a b.png", the line "viewer --title %c %f" gives four
// arguments: viewer, --title, Photo Viewer, /tmp/a b.png.
QStringList WorkspaceLinux::expandExec(const QString &exec, const std::optional<QString> &file,
                                       const QHash<QString, QString> &entry, const QString &entryPath)
{
    const std::optional<QStringList> words = DesktopEntry::splitExec(exec);
    if (!words)
        return {};

    QStringList argv;
    // Set by a file code even when there is no file; it decides whether the file is added at the
    // end.
    bool placedFile = false;
    for (const QString &word : *words) {
        // There is at most one file here, so the list codes %F and %U act like %f and %u.
        if (word == QLatin1String("%f") || word == QLatin1String("%F")) {
            if (file)
                argv.append(*file);
            placedFile = true;
        } else if (word == QLatin1String("%u") || word == QLatin1String("%U")) {
            if (file)
                argv.append(QUrl::fromLocalFile(*file).toString());
            placedFile = true;
        } else if (word == QLatin1String("%i")) {
            // Gives two arguments, or none when the entry has no icon.
            if (!entry.value(QStringLiteral("Icon")).isEmpty())
                argv << QStringLiteral("--icon") << entry.value(QStringLiteral("Icon"));
        } else {
            QString arg;
            for (qsizetype i = 0; i < word.size(); ++i) {
                // A '%' at the very end of a word has no code after it and is kept: "50%" stays
                // "50%", and "50%%" gives "50%" too.
                if (word[i] == QLatin1Char('%') && i + 1 < word.size()) {
                    const QChar code = word[++i];
                    if (code == QLatin1Char('%'))
                        arg += QLatin1Char('%');
                    else if (code == QLatin1Char('c'))
                        arg += entry.value(QStringLiteral("Name"));
                    else if (code == QLatin1Char('k'))
                        arg += entryPath;
                    // Other field codes are dropped.
                } else {
                    arg += word[i];
                }
            }
            // A code that gives nothing leaves no argument; an empty one
            // written as such ("") stays.
            if (!arg.isEmpty() || word.isEmpty())
                argv.append(arg);
        }
    }
    // This has to come before the file is appended: with no program word, the file would become
    // the first element and be run as the program.
    if (argv.isEmpty())
        return {};
    // A line without a file code still gets the file, as its last argument: "viewer" becomes
    // viewer /tmp/a.png.
    if (!placedFile && file)
        argv.append(*file);
    return argv;
}

bool WorkspaceLinux::openFile(const QString &path)
{
    // Without xdg-open the start is tried with gio; when that is missing too, startDetached()
    // answers false.
    if (!QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return startDetached({QStringLiteral("xdg-open"), path});
    return startDetached({QStringLiteral("gio"), QStringLiteral("open"), path});
}

bool WorkspaceLinux::openFile(const QString &path, const QString &applicationPath)
{
    if (isBundle(applicationPath))
        return launchApplication(applicationPath, QStringList{path});
    const QHash<QString, QString> entry = desktopEntryKeys(applicationPath);
    const QStringList argv =
        expandExec(entry.value(QStringLiteral("Exec")), path, entry, applicationPath);
    return startDetached(argv);
}

bool WorkspaceLinux::launchApplication(const QString &bundlePath, const std::optional<QStringList> &arguments)
{
    const QString executable = Bundle(bundlePath).executablePath();
    if (executable.isEmpty())
        return false;
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments.value_or(QStringList()));
    // Without this the application would inherit the current directory of this process.
    process.setWorkingDirectory(QDir::homePath());
    return process.startDetached();
}

bool WorkspaceLinux::activateFileViewerSelectingFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return false;
    QStringList uris;
    for (const QString &path : paths)
        uris.append(QUrl::fromLocalFile(path).toString());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << uris << QString();
        // Blocks the caller for up to 3 seconds. An error reply, which includes the timeout, goes
        // on to the fallback below.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // The fallback opens one folder and selects nothing: for /a/x.txt and /b/y.txt it opens /a.
    return openFile(QFileInfo(paths.first()).absolutePath());
}

QStringList WorkspaceLinux::applicationsForFile(const QString &path) const
{
    return HandlerStore::shared()->applicationsForFile(path);
}

QString WorkspaceLinux::defaultApplicationForFile(const QString &path) const
{
    return HandlerStore::shared()->defaultApplicationForFile(path);
}

QString WorkspaceLinux::localizedNameForApplication(const QString &applicationPath) const
{
    if (isBundle(applicationPath)) {
        const Bundle bundle(applicationPath);
        for (const QString &key : {QStringLiteral("CFBundleDisplayName"), QStringLiteral("CFBundleName")}) {
            const QString name = bundle.objectForInfoDictionaryKey(key).toString();
            if (!name.isEmpty())
                return name;
        }
        // Strips the last suffix only: "My.Tool.app" gives "My.Tool".
        return QFileInfo(applicationPath).completeBaseName();
    }
    const QHash<QString, QString> entry = desktopEntryKeys(applicationPath);
    const QLocale locale;
    const QString full = locale.name();                     // de_DE
    const QString language = full.section(QLatin1Char('_'), 0, 0); // de
    // From the most specific name to the plain one: Name[de_DE], Name[de], Name. An empty
    // translation counts as missing, and an entry with none of the three gives an empty string.
    for (const QString &key : {QStringLiteral("Name[%1]").arg(full), QStringLiteral("Name[%1]").arg(language),
                               QStringLiteral("Name")})
        if (!entry.value(key).isEmpty())
            return entry.value(key);
    return {};
}

QString WorkspaceLinux::iconNameForApplication(const QString &applicationPath) const
{
    // The value is handed on as written; by the desktop entry standard it may be an icon theme
    // name or an absolute path.
    return desktopEntryKeys(applicationPath).value(QStringLiteral("Icon"));
}

} // namespace tw
