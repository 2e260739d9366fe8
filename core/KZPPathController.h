#pragma once
// Where the product keeps its files, where the programs inside its bundle
// lie and which web addresses it uses. Class operations only; every call
// computes its value afresh from the standard folders (HOME for the user
// domain, the system root for /Applications and /Library) and the main
// bundle; nothing is cached. Any thread.
//
// Web-address formats hold "%@" placeholders that OPXServerGateway fills in
// order (see fillURLFormat).

#include <QString>
#include <QUrl>
#include <optional>

class KZPPathController {
public:
    static QString applicationSupportDirectoryPath();   // ~/Library/Application Support
    static QString applicationDirectoryPath();          // <root>/Applications
    static QString mainAppDirectoryPath();              // <root>/Applications
    static QString libraryDirectoryPath();              // ~/Library
    static QString preferencesDirectoryPath();          // ~/Library/Preferences
    // ~/Library/Application Support/Tidewell, created (without intermediate
    // folders) whenever it is not a folder; a failed creation is not
    // reported and the path is returned all the same.
    static QString supportDirectoryPath();
    static QString generalPreferencesPath();            // support + generalPreferences.plist
    static QString filesFinderPreferencesPath();        // support + filesFinder.plist
    static QString batteryOptimizationPreferencesPath(); // support + accountProfile.plist
    static QString mainAppPath();                       // <root>/Applications/Tidewell.app
    static QString bundleContentsDirectoryPath();       // <main bundle>/Contents
    static QString bundleLibraryDirectoryPath();        // …/Contents/Library
    static QString bundleLoginItemsDirectoryPath();     // …/Contents/Library/LoginItems
    static QString loginHelperPath();                   // …/LoginItems/TidewellLoginHelper.app
    static QUrl loginHelperURL();
    // The main bundle's "Tidewell Uninstaller.app" resource, or nullopt.
    static std::optional<QUrl> uninstallerURL();

    // The anti-theft agent's locations (the tool is never registered).
    static QString antiTheftAppName();
    static QString antiTheftAppPath();
    static QString antiTheftLaunchdPath();
    static QString antiTheftLaunchdPlistName();
    static QString antiTheftAppOldPath();
    static QString antiTheftOldLaunchdPath();
    static QString antiTheftRegistrationPath();
    static QString antiTheftRegistrationCheckPath();
    static QUrl antiTheftSendURL();
    static QUrl antiTheftCheckStatusURL();
    static QUrl antiTheftPage();

    static QUrl IPMURL();
    static QUrl updateURL();
    // The product's download page, opened when an update is offered.
    static QUrl downloadPageURL();
    static QString helpURLFormat();          // language
    static QString postInstallURLFormat();   // language
    static QString uninstallURLFormat();     // product code, language
    static QString feedbackURLFormat();
    static QString answersURLFormat();
    static QString shredderBlogURLFormat();

    // True when the path contains the support folder, the installed
    // application's path or the running application bundle's path anywhere;
    // false for an empty path.
    static bool isPathOfOurApplication(const QString &path);

    // Replaces each "%@" of the format, in order, by the next argument;
    // placeholders without an argument become empty.
    static QString fillURLFormat(const QString &format, const QStringList &arguments);
};
