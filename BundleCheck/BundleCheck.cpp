/*
 * Walks a bundle's regular files in name order and returns the first reason why the bundle could
 * bring in code from elsewhere, or an empty string. One BundleJudge serves the whole walk: it
 * takes the loader, class and machine of /bin/sh as its measure, tells each file's kind by its
 * first bytes, and notes the folders that hold executable programs. The qt.conf files are judged
 * last, since they are looked for in those folders. Of the two path walkers, onlyRootMayChange
 * asks who owns each step, while resolved only works out where a path leads.
 */
#include "BundleCheck/BundleCheck.h"

#include "BundleCheck/ProgramLoading.h"
#include "BundleCheck/QtConf.h"
#include "BundleCheck/ScriptLine.h"
#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/ServiceManagement/ServedClients.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::bundlecheck {

namespace {

// Links followed on one path before giving up, as the kernel does (MAXSYMLINKS).
constexpr int kMostLinks = 40;

// "/opt/app" gives "/opt"; "/opt" and "/" both give "/", so climbing past the root stays there, as
// in the kernel.
QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The root needs its own case: "//opt" would not match a bundle path compared as a string.
QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder == "/" ? "/" + name : folder + '/' + name;
}

std::optional<QByteArray> linkTarget(const QByteArray &path)
{
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
    // readlink neither ends the text with a zero nor says that it was cut, so a target that fills
    // all 4096 bytes may be incomplete and counts as a failure.
    if (length <= 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    return target;
}

// Whether only root can change what the absolute `path` names (see the
// header): a file (`wantsFile`) or a folder, which may not exist yet.
bool onlyRootMayChange(const QByteArray &path, const QByteArray &bundle, bool wantsFile)
{
    // A relative path would depend on the current folder of whoever uses it.
    if (!path.startsWith('/'))
        return false;
    QByteArray current; // the folder reached, a path without links
    bool inBundle = false;
    QList<QByteArray> rest; // the names still to walk
    int links = 0;
    // Walks on from the start of the absolute path `from`.
    const auto startAt = [&](const QByteArray &from) {
        // The added slash keeps "/opt/app2" from passing as part of the bundle "/opt/app".
        inBundle = from == bundle || from.startsWith(bundle + '/');
        current = inBundle ? bundle : QByteArray("/");
        // The names of `from` go before those still to walk, so a link in mid-path continues with
        // what followed it. For the bundle "/opt/app", "/opt/app/bin/x" starts at "/opt/app" with
        // "", "bin" and "x"; the empty name is skipped.
        rest = from.mid(inBundle ? bundle.size() : 0).split('/') + rest;
        // The loop judges only the folders it steps into, so "/" itself has to be judged here.
        return inBundle || tw::sm::isRootOwnedAndProtected(QStringLiteral("/"), false);
    };
    if (!startAt(path))
        return false;
    while (!rest.isEmpty()) {
        const QByteArray name = rest.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            // Out of the bundle: from its parent, judged from "/" again.
            if (inBundle && current == bundle) {
                // With the bundle "/opt/app", "../lib" from its top becomes the names "opt" and
                // "lib", walked from "/" with the ownership checks on.
                if (!startAt(parentOf(bundle)))
                    return false;
            } else {
                // The textual parent is the true one because `current` never holds a link.
                current = parentOf(current);
            }
            continue;
        }
        const QByteArray next = joined(current, name);
        struct stat info {};
        // Any other error, such as EACCES, is a no for folders as well.
        if (::lstat(next.constData(), &info) != 0)
            return errno == ENOENT && !wantsFile; // only who may change `current` could make it
        if (S_ISLNK(info.st_mode)) {
            const std::optional<QByteArray> target = linkTarget(next);
            // The count runs over the whole path and startAt does not reset it, so two links that
            // name each other end the walk at the 41st.
            if (++links > kMostLinks || !target)
                return false;
            if (target->startsWith('/')) {
                if (!startAt(*target))
                    return false;
            } else {
                // `current` has not moved on to the link, so a relative target is walked from the
                // folder that holds the link.
                rest = target->split('/') + rest;
            }
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // Inside the bundle the owner is not asked for: the files are still the builder's and
            // become root's only with the copy.
            if (!inBundle && !tw::sm::isRootOwnedAndProtected(QFile::decodeName(next), false))
                return false;
            current = next;
            continue;
        }
        // A file ends the path; anything after it, a trailing "/" too, is not found.
        if (!S_ISREG(info.st_mode) || !rest.isEmpty())
            return false;
        return inBundle || tw::sm::isRootOwnedAndProtected(QFile::decodeName(next), true);
    }
    // The names ran out on a folder, or on "/" itself, which answers only a caller that wants a
    // folder.
    return !wantsFile;
}

// The folder the absolute `path` leads to, each link followed, names that do
// not exist taken as they are (readlink -m).
QByteArray resolved(const QByteArray &path)
{
    QByteArray current("/");
    QList<QByteArray> rest = path.split('/');
    int links = 0;
    while (!rest.isEmpty()) {
        const QByteArray name = rest.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        // The links before it have been followed by now, so ".." leaves the folder a link leads
        // to. Cleaning the path as text would give another folder.
        if (name == "..") {
            current = parentOf(current);
            continue;
        }
        const QByteArray next = joined(current, name);
        struct stat info {};
        // A missing name, a plain file or folder, an unreadable link and the 41st link all leave
        // no target. The name is then kept as it stands, so this function always ends with a path
        // for the caller to compare.
        const std::optional<QByteArray> target =
            ::lstat(next.constData(), &info) == 0 && S_ISLNK(info.st_mode) && ++links <= kMostLinks ? linkTarget(next) : std::nullopt;
        if (!target) {
            current = next;
            continue;
        }
        if (target->startsWith('/'))
            current = "/";
        rest = target->split('/') + rest;
    }
    return current;
}

QString shown(const QByteArray &bytes)
{
    return QFile::decodeName(bytes);
}

// Made once for each bundle. The bundle path must be canonical and without a trailing slash, since
// the prefix comparisons and nameOf rely on it. Call fileRefusal for all files before
// qtConfRefusal, which reads the folders gathered on the way.
class BundleJudge {
public:
    explicit BundleJudge(const QByteArray &bundle) : m_bundle(bundle)
    {
        const long page = ::sysconf(_SC_PAGESIZE);
        // sysconf answers -1 on failure, and the page size must not be zero because the ELF reader
        // divides by it.
        m_page = page > 0 ? quint64(page) : 4096;
        // The system's own program loader and kind of program: /bin/sh's.
        const ProgramLoading shell = readProgramLoading(QStringLiteral("/bin/sh"), m_page);
        for (const LoaderString &string : shell.strings) {
            // m_loader stays empty when /bin/sh cannot be read or names no loader; loadingRefusal
            // has its own wording for that.
            if (string.tag == QLatin1String("INTERP"))
                m_loader = string.value;
        }
        m_class = shell.elfClass;
        m_machine = shell.machine;
    }

    QString fileRefusal(const QByteArray &path, mode_t mode);
    QString qtConfRefusal();

private:
    // The extra 1 drops the slash: "/opt/app/bin/x" in "/opt/app" is shown as "bin/x".
    QString nameOf(const QByteArray &path) const { return QFile::decodeName(path.mid(m_bundle.size() + 1)); }
    QString scriptRefusal(const QString &name, const QByteArray &head) const;
    QString loadingRefusal(const QString &name, const QByteArray &path, const ProgramLoading &loading) const;
    QString libraryPathRefusal(const QString &name, const QByteArray &path, const QByteArray &value) const;

    QByteArray m_bundle;
    quint64 m_page = 4096;
    QByteArray m_loader;
    quint8 m_class = 0;
    quint16 m_machine = 0;
    // Each folder stands here once, however many programs it holds.
    QList<QByteArray> m_programFolders; // folders holding a program that may be executed
};

// ELF files are judged whether or not they may be executed, since a library is loaded without an
// execute bit. Any other file matters only when one of the three execute bits is set.
QString BundleJudge::fileRefusal(const QByteArray &path, mode_t mode)
{
    const QString name = nameOf(path);
    const bool executable = mode & (S_IXUSR | S_IXGRP | S_IXOTH);
    // A file that cannot be read is taken for one of neither kind; in the
    // root-owned copy every file may be read by anyone.
    QFile file(QFile::decodeName(path));
    // An unreadable file gives an empty head, so it is refused when executable and passed over
    // otherwise.
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(kScriptHeadBytes) : QByteArray();
    if (!head.startsWith(ELFMAG)) {
        if (!executable)
            return {};
        if (!head.startsWith("#!")) {
            return QStringLiteral("%1 may be executed but is neither a program (ELF) nor a script (#!): execve "
                                  "refuses it, and a shell would run it as commands")
                .arg(name);
        }
        return scriptRefusal(name, head);
    }
    const ProgramLoading loading = readProgramLoading(QFile::decodeName(path), m_page);
    if (const QString why = loadingRefusal(name, path, loading); !why.isEmpty())
        return why;
    // The kernel starts only programs and shared objects of its own kind.
    const bool program = (loading.type == ET_EXEC || loading.type == ET_DYN) && loading.elfClass == m_class
        && loading.machine == m_machine;
    if (executable && !program) {
        return QStringLiteral("%1 may be executed but is not a program of this system's kind: execve refuses it, "
                              "and a shell would run it as commands")
            .arg(name);
    }
    // Scripts and libraries without an execute bit add no folder.
    if (executable && !m_programFolders.contains(parentOf(path)))
        m_programFolders.append(parentOf(path));
    return {};
}

// The interpreter and its argument are judged like a program loader: an
// interpreter that runs or reads a file its argument names (a shell given a
// script, env, nice or nohup given a program) runs that file's code too.
QString BundleJudge::scriptRefusal(const QString &name, const QByteArray &head) const
{
    const ScriptLine line = readScriptLine(head);
    if (!line.refused.isEmpty()) {
        return QStringLiteral("%1 may be executed but the kernel does not take its \"#!\" line (%2): execve refuses "
                              "it, and a shell would run it as commands")
            .arg(name, line.refused);
    }
    const QString interpreter = shown(line.interpreter);
    // env's options and relative names find the program through the PATH.
    const bool env = line.interpreter == "env" || line.interpreter.endsWith("/env");
    // "/usr/bin/env python3" is refused here, while "/usr/bin/env /usr/bin/python3" goes on to
    // have both paths judged below.
    if (env && !(line.argument && line.argument->startsWith('/')))
        return QStringLiteral("%1 is run by %2, which runs whatever program the PATH names").arg(name, interpreter);
    if (!onlyRootMayChange(line.interpreter, m_bundle, true)) {
        // Both texts go into one arg call, so a "%2" within a file name is not taken for a place
        // to fill.
        return QStringLiteral("%1 is run by %2, not by a program of the system's that only root can change")
            .arg(name, interpreter);
    }
    if (!line.argument)
        return {};
    const QString argument = shown(*line.argument);
    if (line.argument->startsWith('-')) {
        // Options without a slash, such as "-e", name no path and pass; "--rcfile=/etc/x" does
        // not.
        if (!line.argument->contains('/'))
            return {};
        return QStringLiteral("%1 is run by %2 with the options \"%3\", which name a path that cannot be judged "
                              "apart from %2")
            .arg(name, interpreter, argument);
    }
    if (!line.argument->startsWith('/')) {
        return QStringLiteral("%1 is run by %2 %3, which runs or reads %3 wherever the current folder or the PATH "
                              "finds it")
            .arg(name, interpreter, argument);
    }
    if (!onlyRootMayChange(*line.argument, m_bundle, true)) {
        return QStringLiteral("%1 is run by %2 %3, and %3 is not a file of the system's that only root can change")
            .arg(name, interpreter, argument);
    }
    return {};
}

QString BundleJudge::loadingRefusal(const QString &name, const QByteArray &path, const ProgramLoading &loading) const
{
    // This must come first: an unreadable file has its strings cleared, so the loop below would
    // find nothing to refuse.
    if (!loading.unreadable.isEmpty())
        return QStringLiteral("%1 cannot be read as the dynamic loader reads it: %2").arg(name, loading.unreadable);
    // The tags are told apart by elimination: what reaches the last branch is a RUNPATH or RPATH.
    // A tag added to the reader's tagName needs a branch of its own here, or its value is judged
    // as a list of folders.
    for (const LoaderString &string : loading.strings) {
        const QString value = shown(string.value);
        if (string.tag == QLatin1String("INTERP")) {
            // The names are compared byte for byte, so another path to the same loader is refused.
            if (string.value != m_loader) {
                return QStringLiteral("%1 is started by %2, not by the system's dynamic loader (%3)")
                    .arg(name, value, m_loader.isEmpty() ? QStringLiteral("which /bin/sh does not name") : shown(m_loader));
            }
        } else if (string.tag == QLatin1String("NEEDED") || string.tag == QLatin1String("AUXILIARY")
                   || string.tag == QLatin1String("FILTER")) {
            // "libfoo.so.1" passes, "./libfoo.so.1" does not.
            if (string.value.contains('/'))
                return QStringLiteral("%1 loads the library %2 by its path, past the bundle's library paths").arg(name, value);
        } else if (string.tag == QLatin1String("AUDIT") || string.tag == QLatin1String("DEPAUDIT")) {
            return QStringLiteral("%1 has the dynamic loader run the audit library %2 (%3)").arg(name, value, string.tag);
        } else if (const QString why = libraryPathRefusal(name, path, string.value); !why.isEmpty()) {
            return why;
        }
    }
    return {};
}

// Each entry of a RUNPATH or RPATH must be a folder of the bundle named
// relative to the file; an empty one is the current folder.
QString BundleJudge::libraryPathRefusal(const QString &name, const QByteArray &path, const QByteArray &value) const
{
    if (value.isEmpty() || value.startsWith(':') || value.endsWith(':') || value.contains("::"))
        return QStringLiteral("%1 loads libraries from the current folder (an empty entry of its library path)").arg(name);
    for (const QByteArray &entry : value.split(':')) {
        QByteArray rest;
        for (const QByteArray &origin : {QByteArray("$ORIGIN"), QByteArray("${ORIGIN}")}) {
            // The slash added at the end keeps `rest` from being empty for a bare "$ORIGIN", as
            // empty means no match below. "$ORIGIN/../lib" leaves "/../lib/", and "$ORIGINAL/lib"
            // does not match.
            if (entry == origin || entry.startsWith(origin + '/'))
                rest = entry.mid(origin.size()) + '/';
        }
        if (rest.isEmpty())
            return QStringLiteral("%1 loads libraries from %2, a folder outside the bundle").arg(name, shown(entry));
        // For "/opt/app/bin/tool" and "$ORIGIN/../lib" this resolves "/opt/app/bin/../lib/" to
        // "/opt/app/lib". Links are followed first, so a linked folder is judged by where it
        // leads.
        const QByteArray folder = resolved(parentOf(path) + rest);
        if (folder != m_bundle && !folder.startsWith(m_bundle + '/')) {
            return QStringLiteral("%1 loads libraries from %2 (%3), a folder outside the bundle")
                .arg(name, shown(entry), shown(folder));
        }
    }
    return {};
}

// A qt.conf beside a program may name only folders that only root can change.
QString BundleJudge::qtConfRefusal()
{
    for (const QByteArray &folder : std::as_const(m_programFolders)) {
        // When both names exist in a folder, both files are judged, whichever one Qt would read.
        for (const QString &confName : qtConfNames()) {
            const QString conf = QFile::decodeName(folder) + QLatin1Char('/') + confName;
            if (!QFileInfo::exists(conf))
                continue;
            const QString name = nameOf(QFile::encodeName(conf));
            const QtConfFolders named = qtConfFolders(conf, QFile::decodeName(folder));
            // Comes before the folders because qtConfFolders leaves that list empty once it finds
            // a variable.
            if (!named.environment.isEmpty()) {
                return QStringLiteral("%1 has Qt load plugins and other code from a folder named by %2, an "
                                      "environment variable that whoever starts the program sets")
                    .arg(name, named.environment);
            }
            for (const QString &place : named.folders) {
                // Asked as a folder, which may be missing: the list holds Qt's default places too,
                // and a bundle need not have them all.
                if (!onlyRootMayChange(QFile::encodeName(place), m_bundle, false)) {
                    return QStringLiteral("%1 has Qt load plugins and other code from %2, a folder not only root "
                                          "can change")
                        .arg(name, place);
                }
            }
        }
    }
    return {};
}

} // namespace

QString codeFromOutside(const QString &bundlePath)
{
    // Links are resolved here so that later string comparisons hold; the result is empty when the
    // path does not exist.
    const QByteArray bundle = QFile::encodeName(QFileInfo(bundlePath).canonicalFilePath());
    if (bundle.isEmpty())
        return QStringLiteral("%1 cannot be read").arg(bundlePath);
    BundleJudge judge(bundle);
    QString why;
    // Sorting makes the same bundle give the same reason each time.
    tw::DirectoryEnumerator walker(QFile::decodeName(bundle), tw::DirectoryEnumerator::SortsByName);
    walker.walk([&](const tw::DirectoryEntry &entry) {
        if (!entry.isRegularFile())
            return tw::DirectoryEnumerator::Action::Continue;
        why = judge.fileRefusal(entry.nativePath, entry.mode);
        // Stopping keeps the first reason, which the next file's answer would otherwise overwrite.
        return why.isEmpty() ? tw::DirectoryEnumerator::Action::Continue : tw::DirectoryEnumerator::Action::Stop;
    });
    return why.isEmpty() ? judge.qtConfRefusal() : why;
}

} // namespace tw::bundlecheck
