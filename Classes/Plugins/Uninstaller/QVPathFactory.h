#pragma once
// The folders the uninstaller lists: the computer's Applications, Widgets and
// PreferencePanes folders, and the nine kinds of plug-in folders, each looked
// for in the user's Library first and then in the computer's. Local-domain
// folders lie under the system root (tw::rootPath), never in a Linux system
// folder. Free of state; any thread.

#include <QList>
#include <QString>
#include <QUrl>

class QVPathFactory {
public:
    static QString applicationsDirectory();
    static QString widgetsLocalDirectory();
    static QString preferencesPanesDirectory();

    // For the user's Library and then the computer's: <Library>/name, kept
    // only when it exists.
    static QList<QUrl> contentAtDirectoryInLibrary(const QString &name);

    static QList<QUrl> addressBookPathes() { return contentAtDirectoryInLibrary(QStringLiteral("Address Book Plug-Ins")); }
    static QList<QUrl> contextualMenus() { return contentAtDirectoryInLibrary(QStringLiteral("Contextual Menu Items")); }
    static QList<QUrl> dictionaries() { return contentAtDirectoryInLibrary(QStringLiteral("Dictionaries")); }
    static QList<QUrl> iTunesPlugins() { return contentAtDirectoryInLibrary(QStringLiteral("iTunes")); }
    static QList<QUrl> quickLookPlugins() { return contentAtDirectoryInLibrary(QStringLiteral("QuickLook")); }
    static QList<QUrl> quickTimePLugins() { return contentAtDirectoryInLibrary(QStringLiteral("QuickTime")); }
    static QList<QUrl> screenSavers() { return contentAtDirectoryInLibrary(QStringLiteral("Screen Savers")); }
    static QList<QUrl> spotlightPlugins() { return contentAtDirectoryInLibrary(QStringLiteral("Spotlight")); }
    static QList<QUrl> webBrowserPlugins() { return contentAtDirectoryInLibrary(QStringLiteral("Internet Plug-Ins")); }
};
