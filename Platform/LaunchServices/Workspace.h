#pragma once
// The desktop workspace: opening files with their default application or a
// chosen one, revealing files in the desktop's file manager, and the
// applications able to open a file. Applications are named by the path of
// their desktop entry (a ".desktop" file) or of their application bundle.
//
// One implementation for the Linux desktop and a fake for tests; shared()
// answers the one in use. Launches never go through a shell: every program
// is started with an argument vector. Thread-safe for queries; launches may
// come from any thread but are normally made on the main thread.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tw {

class Workspace {
public:
    virtual ~Workspace() = default;

    // The workspace in use (the Linux desktop unless a test replaced it).
    static std::shared_ptr<Workspace> shared();
    // Replaces the shared workspace; nullptr restores the Linux desktop's.
    static void setShared(std::shared_ptr<Workspace> workspace);

    // Opens the file with its default application; false when nothing could be started.
    virtual bool openFile(const QString &path) = 0;
    // Opens the file with the application of the given desktop entry.
    virtual bool openFile(const QString &path, const QString &applicationPath) = 0;
    // Shows the file manager with these files selected.
    virtual bool activateFileViewerSelectingFiles(const QStringList &paths) = 0;

    // Every application able to open the file, in a stable order.
    virtual QStringList applicationsForFile(const QString &path) const = 0;
    // The default application for the file, or an empty string.
    virtual QString defaultApplicationForFile(const QString &path) const = 0;
    // The application's display name in the user's language, else its plain
    // name, else an empty string.
    virtual QString localizedNameForApplication(const QString &applicationPath) const = 0;
    // The application's icon name (a theme icon name or an image path), or "".
    virtual QString iconNameForApplication(const QString &applicationPath) const = 0;

    // Starts the program of an application bundle ("<bundle>/Contents/MacOS/
    // <CFBundleExecutable>") detached, with the launch arguments (none for
    // nullopt), each passed as one argument. False when the bundle has no
    // executable or it could not be started.
    virtual bool launchApplication(const QString &bundlePath, const std::optional<QStringList> &arguments) = 0;

    // The installed application with this bundle identifier, started the
    // same way without arguments and without activating it. False when none
    // is installed or it could not be started.
    bool launchApplicationWithBundleIdentifier(const QString &bundleIdentifier);
};

} // namespace tw
