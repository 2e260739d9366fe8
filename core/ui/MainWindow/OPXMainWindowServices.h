#pragma once
// What the main window's commands reach outside the window: analytics, the
// browser, the distributed notification centre, process start, the
// self-uninstaller's location, the preferences window and the quit request.
// defaults() wires the application's real services; tests replace members.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>

class QWidget;

struct OPXMainWindowServices {
    std::function<void(const QString &category, const QString &action, const QString &label, const QVariant &value)>
        trackEvent;
    std::function<void(const QUrl &url)> openURL;
    std::function<void(const QString &name, const QVariantMap &userInfo)> postDistributedNotification;
    // Starts a program detached, with an argument vector (no shell).
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    // The self-uninstaller bundle's executable; empty when the bundle lacks it.
    std::function<QString()> uninstallerExecutablePath;
    std::function<QString()> buildID;
    // Quick Cleanup's last scan result in bytes, 0 before any scan.
    std::function<quint64()> lastScanResult;
    std::function<QUrl()> helpURL;
    std::function<QUrl()> feedbackURL;
    std::function<QUrl()> answersURL;
    // The preferences window (may be null) and how to show it on a pane.
    std::function<QWidget *()> preferencesWindow;
    std::function<void(const QString &itemIdentifier)> showPreferences;
    // Asks the application to terminate (through its quit question).
    std::function<void()> terminate;
    std::function<void()> showAboutPanel;

    static OPXMainWindowServices defaults();
};
