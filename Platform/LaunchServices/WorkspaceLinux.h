#pragma once
// The Linux desktop's workspace. The applications for a file and its default
// one are the handler store's answers (HandlerStore::shared()): desktop
// entries and application bundles. Files open
// through xdg-open (or gio open); an application opens a file by the Exec
// line of its entry, expanded into an argument vector, or a bundle by its
// executable with the file as its argument; files are revealed
// through the file manager's org.freedesktop.FileManager1 ShowItems call on
// the session bus, else by opening their folder.

#include "Platform/LaunchServices/Workspace.h"

#include <QHash>

#include <optional>

namespace tw {

class WorkspaceLinux : public Workspace {
public:
    bool openFile(const QString &path) override;
    bool openFile(const QString &path, const QString &applicationPath) override;
    bool activateFileViewerSelectingFiles(const QStringList &paths) override;
    QStringList applicationsForFile(const QString &path) const override;
    QString defaultApplicationForFile(const QString &path) const override;
    QString localizedNameForApplication(const QString &applicationPath) const override;
    QString iconNameForApplication(const QString &applicationPath) const override;
    bool launchApplication(const QString &bundlePath, const std::optional<QStringList> &arguments) override;

    // The argument vector an (unescaped) Exec value gives for opening `file`
    // (program first), or for a start with no file at all (nullopt: the file
    // codes give nothing and nothing is added); empty when the line cannot
    // be parsed. `entry` is the [Desktop Entry] group, for %i and %c.
    static QStringList expandExec(const QString &exec, const std::optional<QString> &file,
                                  const QHash<QString, QString> &entry, const QString &entryPath);
};

} // namespace tw
