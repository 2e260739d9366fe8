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
// Main thread.

#include "Platform/Foundation/Error.h"
#include "SelfUninstaller/KVUPrivilegedLauncher.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class KVUCloseController;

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
    void report(std::optional<tw::Error> error, const QStringList &unremovableKeptFolders = {});

    std::shared_ptr<KVUPrivilegedLauncher> m_launcher;
    bool m_keepsUserData = false;
    QStringList m_unremovableKeptFolders;
    int m_pause = 1000;
    int m_closeTimeout = 5000;
    std::unique_ptr<KVUCloseController> m_closeController;
};

Q_DECLARE_METATYPE(std::optional<tw::Error>)
