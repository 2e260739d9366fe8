#pragma once
// The uninstall flow: after a 1 s pause (on a timer, the event loop keeps
// running) read the configuration and close every running main application
// ("Applications"[0]); then, on a worker, run the removal tool as root with
// "-config <plist> -keepUserData 1|0". Only after the tool succeeded is the
// product's Dock tile removed (the first tile with the configured label) and
// "com.orlanex.willUninstall" posted (the status-menu helper drops its
// scheduled reminders on it): before the administrator's consent nothing of
// the product changes. One report, on the main thread: none, "KVUErrorDomain"
// 1 (not closed in time), or "LUNUninstaller" with the launch status (-60006
// cancelled: the description is the launcher's sentence; -60005 refused) or
// the tool's exit status, its user-info's kFailureReasonKey holding what the
// launcher or the tool said about it (the tool's standard error). A missing or unreadable plist, or one without
// "Applications", ends the flow at once with "LUNUninstaller" -1. After a
// success, unremovableKeptFolders() holds the folders of the kept user data
// that the tool reported the user cannot remove.
//
// The user's own files keep lines that name what goes: the lines of the
// user's lists of which application opens each file type (mimeapps.list and
// the desktop's own <desktop>-mimeapps.list) naming the entries Default Apps
// made, and the hide flags Login Items wrote into autostart entries. The
// removal tool runs as root and leaves them; after it succeeded they are
// taken out here, as the user, each file rewritten in those lines only
// (XdgHandlerStore, SessionLoginItems), and userLinesChanged() answers what
// changed and what could not. userLinesGoing() says beforehand what will.
// Main thread.

#include "Platform/Foundation/Error.h"
#include "Platform/LaunchServices/HandlerStore.h"
#include "SelfUninstaller/KVUPrivilegedLauncher.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class KVUCloseController;

// The lines of the user's files the uninstall takes out (or would), file by
// file, and the files that name such lines but cannot be edited.
struct KVUUserLines {
    QList<tw::XdgHandlerStore::ListChange> lists, listsRefused;         // association lists
    QList<tw::XdgHandlerStore::ListChange> autostart, autostartRefused; // autostart entries
    bool isEmpty() const
    {
        return lists.isEmpty() && listsRefused.isEmpty() && autostart.isEmpty() && autostartRefused.isEmpty();
    }
};

QString optionArgument(const QString &name);

inline const QString kFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");

class LUNUninstaller : public QObject {
    Q_OBJECT
public:
    explicit LUNUninstaller(std::shared_ptr<KVUPrivilegedLauncher> launcher = {}, QObject *parent = nullptr);
    ~LUNUninstaller() override;

    bool keepsUserData() const { return m_keepsUserData; }
    void setKeepsUserData(bool keep) { m_keepsUserData = keep; }
    QStringList unremovableKeptFolders() const { return m_unremovableKeptFolders; }
    // After a success: the lines taken out of the user's files.
    const KVUUserLines &userLinesChanged() const { return m_userLines; }
    // What an uninstall now would take out of the user's files.
    static KVUUserLines userLinesGoing();
    // The desktop ids of the entries Default Apps made that go with the
    // product (no other applications folder provides the id).
    static QStringList ownDesktopIdsGoing();
    // The product's bundle ("X.app" holding this uninstaller in its
    // Contents/Resources); empty when the uninstaller lies elsewhere.
    static QString productBundlePath();
    // Tests: the pause after the notice and the wait for the application.
    void setTimings(int pauseMilliseconds, int closeTimeoutMilliseconds);

    void uninstall();
    static QString configurationFile();
    static QString uninstallerToolPath();
    static QStringList toolArguments(const QString &configuration, bool keepUserData);
    // Removes the first persistent-apps tile with the label from the Dock
    // domain; false when there was none.
    static bool removeDockIcon(const QString &label);

signals:
    void didFinish(std::optional<tw::Error> error);

private:
    void close();
    void remove();
    void report(std::optional<tw::Error> error, const QStringList &unremovableKeptFolders = {},
                const KVUUserLines &userLines = {});
    // Takes the lines out after the tool removed the entries of `ids`.
    static KVUUserLines forgetUserLines(const QStringList &ids, const QString &productBundle);

    std::shared_ptr<KVUPrivilegedLauncher> m_launcher;
    bool m_keepsUserData = false;
    QStringList m_unremovableKeptFolders;
    KVUUserLines m_userLines;
    int m_pause = 1000;
    int m_closeTimeout = 5000;
    std::unique_ptr<KVUCloseController> m_closeController;
};

Q_DECLARE_METATYPE(std::optional<tw::Error>)
