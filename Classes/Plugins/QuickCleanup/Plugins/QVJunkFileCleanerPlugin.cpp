#include "QVJunkFileCleanerPlugin.h"

#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXQuickCleanupListOperation.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/LaunchServices/Trash.h"
#include "core/Extensions/OPXTrashPaths.h"
#include "core/OPXConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every entry of the temporary folder is removed as root, so the folder is
// emptied only when it is this user's own: never a shared one (TMPDIR set to
// /var/tmp or /: owned by root, or writable by everyone), and never the home
// folder or a folder above it.
bool isOwnTemporaryFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid() || (status.st_mode & S_IWOTH))
        return false;
    const auto contains = [](const QString &folder, const QString &inner) {
        return folder == QLatin1String("/") || inner == folder || inner.startsWith(folder + QLatin1Char('/'));
    };
    const QString home = QDir::cleanPath(tw::homeDirectory());
    const QString folder = QDir::cleanPath(path);
    if (contains(folder, home))
        return false;
    const QString realHome = QFileInfo(home).canonicalFilePath();
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    return realHome.isEmpty() || realFolder.isEmpty() || !contains(realFolder, realHome);
}

} // namespace

QVJunkFileCleanerPlugin::QVJunkFileCleanerPlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString QVJunkFileCleanerPlugin::identifier() const
{
    return kOPXJunkFilesCleanerIdentifier;
}

QString QVJunkFileCleanerPlugin::name() const
{
    return tw::localizedString(QStringLiteral("1515xx00xx1515-name"));
}

QString QVJunkFileCleanerPlugin::iconName() const
{
    return QStringLiteral("Trash128\u0445128");
}

QString QVJunkFileCleanerPlugin::info() const
{
    return tw::localizedString(QStringLiteral("JunkFileCleaner.Tooltip"));
}

QString QVJunkFileCleanerPlugin::description() const
{
    return tw::localizedString(QStringLiteral("Securely empty your trash and temporary files folders"));
}

bool QVJunkFileCleanerPlugin::doesBackup() const
{
    return false;
}

void QVJunkFileCleanerPlugin::setDoesBackup(bool doesBackup)
{
    OPXQuickCleanupPlugin::setDoesBackup(doesBackup);
}

std::shared_ptr<OPXQuickCleanupOperation> QVJunkFileCleanerPlugin::createOperation() const
{
    QList<QUrl> folders;
    for (const tw::TrashFolder &trash : tw::userTrashFolders())
        folders.append(QUrl::fromLocalFile(trash.files));
    // Looked at, never made: a scan does not use it.
    const QString temporary = tw::existingTemporaryDirectory();
    if (isOwnTemporaryFolder(temporary))
        folders.append(QUrl::fromLocalFile(temporary));
    if (const std::optional<QList<QUrl>> volumes = systemTrashPathes())
        folders.append(*volumes);
    return std::make_shared<OPXQuickCleanupListOperation>(folders);
}

std::shared_ptr<OPXBaseRemovingOperation> QVJunkFileCleanerPlugin::createRemovingOperation() const
{
    auto removal = OPXQuickCleanupPlugin::createRemovingOperation();
    // An entry that left a freedesktop trash takes its info file with it, or
    // the file manager would go on listing it as trashed; one of which part
    // stayed (made or changed since the scan) keeps it.
    const OPXBaseRemovingOperation::RemovingHandler standard = removal->removingHandler();
    removal->setRemovingHandler([standard](const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo) {
        const std::optional<tw::RemovalOutcome> outcome = tw::RemovalOutcome::fromReply(userInfo);
        if (!error && !(outcome && outcome->keptAnything()))
            tw::removeTrashInfoForEntry(url.toLocalFile());
        if (standard)
            standard(url, error, userInfo);
    });
    return removal;
}
