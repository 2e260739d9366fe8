/*
 * Builds file paths and web addresses by extending shorter ones, so a change to a base path moves
 * everything derived from it. Most of these functions only put strings together, but
 * supportDirectoryPath() looks at the disk and may create a folder; the preference-file getters
 * and isPathOfOurApplication() call it and so can do the same. The address formats still hold
 * placeholders and must go through fillURLFormat() before use.
 */
#include "core/KZPPathController.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/SearchPaths.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
// Names both the support folder and the installed application, so changing it moves both paths and
// leaves saved preferences behind in the old folder.
const QString kProductDisplayName = QStringLiteral("Tidewell");
// Our hosts; the paths and queries are the ones the servers serve.
const QString kMessageHost = QStringLiteral("ipm.orlanex.io");
const QString kUpdateHost = QStringLiteral("update.orlanex.io");
const QString kSupportHost = QStringLiteral("support.orlanex.io");
const QString kWebHost = QStringLiteral("www.orlanex.io");
} // namespace

QString KZPPathController::applicationSupportDirectoryPath()
{
    return tw::userLibraryPath(QStringLiteral("Application Support"));
}

QString KZPPathController::applicationDirectoryPath()
{
    return tw::rootPath(QStringLiteral("/Applications"));
}

QString KZPPathController::mainAppDirectoryPath()
{
    return applicationDirectoryPath();
}

QString KZPPathController::libraryDirectoryPath()
{
    return tw::libraryDirectory(tw::SearchPathDomain::User);
}

QString KZPPathController::preferencesDirectoryPath()
{
    return libraryDirectoryPath() + QStringLiteral("/Preferences");
}

QString KZPPathController::supportDirectoryPath()
{
    const QString path = applicationSupportDirectoryPath() + QLatin1Char('/') + kProductDisplayName;
    // A link to a folder passes isDir() and is left alone. Otherwise mkdir makes a single level,
    // so the parent must already exist, and the umask may narrow the 0755 mode. If a plain file
    // holds the name, mkdir fails and the file stays untouched; callers learn of it only when they
    // use the path.
    if (!QFileInfo(path).isDir())
        ::mkdir(QFile::encodeName(path).constData(), 0755);
    return path;
}

QString KZPPathController::generalPreferencesPath()
{
    return supportDirectoryPath() + QStringLiteral("/generalPreferences.plist");
}

QString KZPPathController::filesFinderPreferencesPath()
{
    return supportDirectoryPath() + QStringLiteral("/filesFinder.plist");
}

QString KZPPathController::batteryOptimizationPreferencesPath()
{
    // The file name does not follow the method's name; changing the string would leave existing
    // data behind under accountProfile.plist.
    return supportDirectoryPath() + QStringLiteral("/accountProfile.plist");
}

QString KZPPathController::mainAppPath()
{
    // The installed location, whichever copy is running; the bundle paths below start from the
    // running copy instead.
    return mainAppDirectoryPath() + QLatin1Char('/') + kProductDisplayName + QStringLiteral(".app");
}

QString KZPPathController::bundleContentsDirectoryPath()
{
    // Based on the running bundle, so the login helper is looked for inside the copy that was
    // started, even when that copy lies outside the applications folder.
    return tw::Bundle::mainBundle().bundlePath() + QStringLiteral("/Contents");
}

QString KZPPathController::bundleLibraryDirectoryPath()
{
    return bundleContentsDirectoryPath() + QStringLiteral("/Library");
}

QString KZPPathController::bundleLoginItemsDirectoryPath()
{
    return bundleLibraryDirectoryPath() + QStringLiteral("/LoginItems");
}

QString KZPPathController::loginHelperPath()
{
    return bundleLoginItemsDirectoryPath() + QStringLiteral("/TidewellLoginHelper.app");
}

QUrl KZPPathController::loginHelperURL()
{
    return QUrl::fromLocalFile(loginHelperPath());
}

std::optional<QUrl> KZPPathController::uninstallerURL()
{
    const QString path =
        tw::Bundle::mainBundle().pathForResource(QStringLiteral("Tidewell Uninstaller"), QStringLiteral("app"));
    // An empty path means the resource was not found. Stopping here keeps an empty URL from
    // passing for an answer.
    if (path.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

QString KZPPathController::antiTheftAppName() { return QStringLiteral("Tidewell AntiTheft"); }
QString KZPPathController::antiTheftAppPath() { return tw::rootPath(QStringLiteral("/usr/local/libexec/Tidewell AntiTheft.app")); }
QString KZPPathController::antiTheftLaunchdPath() { return tw::rootPath(QStringLiteral("/Library/LaunchAgents/com.zavrin.Tidewell.AntiTheft.plist")); }
// Equals the file name in antiTheftLaunchdPath() without its ".plist" ending, so the two have to
// change together.
QString KZPPathController::antiTheftLaunchdPlistName() { return QStringLiteral("com.zavrin.Tidewell.AntiTheft"); }
QString KZPPathController::antiTheftAppOldPath() { return QString(); }
QString KZPPathController::antiTheftOldLaunchdPath() { return QString(); }
QString KZPPathController::antiTheftRegistrationPath() { return QString(); }
QString KZPPathController::antiTheftRegistrationCheckPath() { return QString(); }
QUrl KZPPathController::antiTheftSendURL() { return QUrl(QString()); }
QUrl KZPPathController::antiTheftCheckStatusURL() { return QUrl(QString()); }
QUrl KZPPathController::antiTheftPage() { return QUrl(QString()); }

QUrl KZPPathController::IPMURL()
{
    return QUrl(QStringLiteral("http://") + kMessageHost + QStringLiteral("/ipm"));
}

QUrl KZPPathController::updateURL()
{
    return QUrl(QStringLiteral("http://") + kUpdateHost);
}

QUrl KZPPathController::downloadPageURL()
{
    return QUrl(QStringLiteral("https://orlanex.io/tidewell/download"));
}

QString KZPPathController::helpURLFormat()
{
    return QStringLiteral("http://") + kSupportHost + QStringLiteral("/tidewell/?lang=%@");
}

QString KZPPathController::postInstallURLFormat()
{
    return QStringLiteral("http://") + kWebHost + QStringLiteral("/instcmplt.cgi?pid=QXMT&lang=%@&vid=tw34");
}

QString KZPPathController::uninstallURLFormat()
{
    // The second address is the value of the url parameter. The "&vid" after it ends that value
    // and belongs to the outer query.
    return QStringLiteral("http://") + kWebHost + QStringLiteral("/gateway.cgi?prod=%@&url=http://") + kWebHost
        + QStringLiteral("/%@/uninstalled.html&vid=tw34");
}

QString KZPPathController::feedbackURLFormat() { return QString(); }
QString KZPPathController::answersURLFormat() { return QString(); }
QString KZPPathController::shredderBlogURLFormat() { return QString(); }

bool KZPPathController::isPathOfOurApplication(const QString &path)
{
    // Leaving early also keeps an empty query from creating the support folder.
    if (path.isEmpty())
        return false;
    // These are substring tests, so files inside either location match as well as the location
    // itself.
    if (path.contains(supportDirectoryPath()) || path.contains(mainAppPath()))
        return true;
    // The copy that runs, wherever it was started from.
    const QString running = tw::Bundle::mainBundle().bundlePath();
    // The ".app" test matters when the program runs outside an application bundle: the bundle path
    // may then be an ordinary folder, and everything below it would count as ours. An empty bundle
    // path is ruled out too, since every string contains the empty one.
    return running.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive) && path.contains(running);
}

// Copies the format in one pass from left to right, so a "%@" inside an argument is not filled
// again. "/%@/a?l=%@" with "x" and "en" gives "/x/a?l=en". Arguments go in as they are, so one
// that needs percent-encoding must already have it; surplus arguments are ignored.
QString KZPPathController::fillURLFormat(const QString &format, const QStringList &arguments)
{
    QString result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('%') && i + 1 < format.size() && format.at(i + 1) == QLatin1Char('@')) {
            // value() answers an index past the end with an empty string, where at() would assert.
            result += arguments.value(next++);
            ++i;
            continue;
        }
        result += format.at(i);
    }
    return result;
}
