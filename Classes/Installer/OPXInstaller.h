#pragma once
// Offers to move a copy of the application that runs from a disk image into
// the Applications folder: it asks (when "InstallerEnabled" is on, the
// application runs from a disk image and is newer than the copy installed),
// copies the bundle, replaces an older installed copy when the user agrees,
// starts the installed copy, removes the running one and quits.
//
// The running copy is removed only once the installed copy is in place; a
// failed copy, a failed replacement or a declined replacement leaves both
// where they are. Failures are logged, never shown.
//
// Class operations; main thread. The alerts, the launch of the installed copy
// and the quit go through replaceable functions (tests; the alert windows
// live in ui/).

#include "Platform/Foundation/Error.h"

#include <QString>
#include <QStringList>
#include <functional>

class OPXInstaller {
public:
    static inline const QString kInstallerEnabledKey = QStringLiteral("InstallerEnabled");
    static constexpr qint64 kFileWriteFileExistsError = 516;

    struct Alert {
        QString messageText;
        QString informativeText;
        QStringList buttons;
        bool showsSuppressionButton = false;
    };
    struct AlertAnswer {
        bool firstButton = false;
        bool suppressionChecked = false;
    };
    using AlertRunner = std::function<AlertAnswer(const Alert &)>;

    static void askToInstall();
    static bool shouldAsk();
    // False when the application runs from a disk image.
    static bool runLocationIsValid();
    // The running build version compares numerically greater than the installed one.
    static bool isLaterVersion();
    // True when the installed copy was started and the running copy let go.
    static bool installApp();
    // True when the installation path holds a fresh copy afterwards.
    static bool copyApp();
    static bool replaceApp();
    static Alert installAlert();
    static Alert replaceAlert();
    static bool isEnabled();
    static void disable();

    static QString currentPath();
    static QString applicationDirectory();
    static QString installationPath();
    static QString installedVersion();

    // A copy of a folder tree keeping symbolic links and permissions; a
    // partial copy is removed on failure. An existing destination is the
    // file-exists error (516).
    static bool copyItem(const QString &source, const QString &destination, tw::Error *error = nullptr);

    // Replaceable pieces (nullptr/empty restores the default).
    static void setAlertRunner(AlertRunner runner);
    static void setLauncher(std::function<bool(const QString &bundlePath)> launcher);
    static void setTerminator(std::function<void()> terminator);
    static void setUnmountableCheck(std::function<bool()> check);
};
