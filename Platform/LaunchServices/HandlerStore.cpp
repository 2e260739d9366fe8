#include "Platform/LaunchServices/HandlerStore.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/InstalledApplications.h"
#include "Platform/LaunchServices/MimeApplications.h"
#include "Platform/LaunchServices/UniformTypes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <spdlog/spdlog.h>

#include <mutex>

namespace tw {
namespace {

const QString kDefaultsGroup = QStringLiteral("Default Applications");
const QString kBundlePathKey = QStringLiteral("X-Tidewell-BundlePath");

std::mutex g_sharedMutex;
std::shared_ptr<HandlerStore> &sharedSlot()
{
    static auto *slot = new std::shared_ptr<HandlerStore>();
    return *slot;
}

bool isPlainDesktopId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._+-]*\\.desktop$"));
    return pattern.match(id).hasMatch();
}

bool isMimeType(const QString &type)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*$"));
    return pattern.match(type).hasMatch();
}

bool isSafeComponent(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    return pattern.match(name).hasMatch() && name != QLatin1String("..");
}

bool bundleDeclaresExtension(const QVariantMap &info, const QString &extension, const QStringList &types)
{
    const QVariant documentTypes = info.value(QStringLiteral("CFBundleDocumentTypes"));
    if (documentTypes.metaType().id() != QMetaType::QVariantList)
        return false;
    for (const QVariant &element : documentTypes.toList()) {
        if (element.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap type = element.toMap();
        const QVariant extensions = type.value(QStringLiteral("CFBundleTypeExtensions"));
        if (extensions.metaType().id() == QMetaType::QVariantList) {
            for (const QVariant &value : extensions.toList())
                if (value.metaType().id() == QMetaType::QString
                    && value.toString().compare(extension, Qt::CaseInsensitive) == 0)
                    return true;
        }
        const QVariant contentTypes = type.value(QStringLiteral("LSItemContentTypes"));
        if (contentTypes.metaType().id() == QMetaType::QVariantList) {
            for (const QVariant &value : contentTypes.toList())
                if (value.metaType().id() == QMetaType::QString && types.contains(value.toString()))
                    return true;
        }
    }
    return false;
}

// The file's MIME type (by name, else by contents) with its aliases.
QStringList mimeTypesOfFile(const QString &path)
{
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(path);
    if (!type.isValid())
        return {};
    return QStringList{type.name()} + type.aliases();
}

// The installed bundles that declare the extension, except those listed.
void appendBundlesDeclaring(const QString &extension, QStringList &applications)
{
    if (extension.isEmpty())
        return;
    const QStringList types = UniformTypes::allIdentifiersForExtension(extension);
    const InstalledApplications installed = InstalledApplications::scan();
    for (const QString &bundlePath : installed.bundlePaths()) {
        const QString path = QDir::cleanPath(bundlePath);
        if (!applications.contains(path) && bundleDeclaresExtension(Bundle(path).infoDictionary(), extension, types))
            applications.append(path);
    }
}

// The first installed bundle that declares the extension, or an empty string.
QString firstBundleDeclaring(const QString &extension)
{
    QStringList bundles;
    appendBundlesDeclaring(extension, bundles);
    return bundles.value(0);
}

} // namespace

std::shared_ptr<HandlerStore> HandlerStore::shared()
{
    std::lock_guard lock(g_sharedMutex);
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<XdgHandlerStore>();
    return slot;
}

void HandlerStore::setShared(std::shared_ptr<HandlerStore> store)
{
    std::lock_guard lock(g_sharedMutex);
    sharedSlot() = std::move(store);
}

QString HandlerStore::defaultApplicationForFile(const QString &path) const
{
    const QString extension = QFileInfo(path).suffix();
    return extension.isEmpty() ? QString() : defaultApplicationForExtension(extension);
}

QStringList HandlerStore::applicationsForFile(const QString &path) const
{
    const QString extension = QFileInfo(path).suffix();
    return extension.isEmpty() ? QStringList() : applicationsForExtension(extension);
}

QString XdgHandlerStore::userMimeAppsList()
{
    return MimeApplications::configHome() + QStringLiteral("/mimeapps.list");
}

QStringList XdgHandlerStore::mimeAppsLists()
{
    return MimeApplications::listFiles();
}

QHash<QString, QString> XdgHandlerStore::desktopEntriesById()
{
    QHash<QString, QString> entries;
    for (const QString &dir : MimeApplications::applicationDirectories()) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = QDir(dir).relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (!entries.contains(id))
                entries.insert(id, path);
        }
    }
    return entries;
}

QString XdgHandlerStore::applicationForEntry(const QString &entryPath)
{
    const auto entry = DesktopEntry::read(entryPath);
    if (!entry)
        return entryPath;
    const QString bundle = entry->value(kBundlePathKey);
    if (!bundle.isEmpty() && QFileInfo(bundle).isDir())
        return QDir::cleanPath(bundle);
    return entryPath;
}

QString XdgHandlerStore::defaultApplicationForMimeTypes(const QStringList &mimeTypes) const
{
    if (mimeTypes.isEmpty())
        return {};
    const QString entry = MimeApplications().defaultEntry(mimeTypes);
    return entry.isEmpty() ? QString() : applicationForEntry(entry);
}

QStringList XdgHandlerStore::applicationsForMimeTypes(const QStringList &mimeTypes) const
{
    if (mimeTypes.isEmpty())
        return {};
    QStringList applications;
    for (const QString &entry : MimeApplications().entries(mimeTypes)) {
        const QString application = applicationForEntry(entry);
        if (!applications.contains(application))
            applications.append(application);
    }
    return applications;
}

// Where the MIME rules name no application, a bundle that declares the
// extension opens it: "no application" means that nothing can.
QString XdgHandlerStore::defaultApplicationForExtension(const QString &extension) const
{
    const QString found = defaultApplicationForMimeTypes(UniformTypes::mimeTypesForExtension(extension));
    return found.isEmpty() ? firstBundleDeclaring(extension) : found;
}

QStringList XdgHandlerStore::applicationsForExtension(const QString &extension) const
{
    QStringList applications = applicationsForMimeTypes(UniformTypes::mimeTypesForExtension(extension));
    appendBundlesDeclaring(extension, applications);
    return applications;
}

QString XdgHandlerStore::defaultApplicationForFile(const QString &path) const
{
    const QString found = defaultApplicationForMimeTypes(mimeTypesOfFile(path));
    return found.isEmpty() ? firstBundleDeclaring(QFileInfo(path).suffix()) : found;
}

QStringList XdgHandlerStore::applicationsForFile(const QString &path) const
{
    QStringList applications = applicationsForMimeTypes(mimeTypesOfFile(path));
    appendBundlesDeclaring(QFileInfo(path).suffix(), applications);
    return applications;
}

QString XdgHandlerStore::desktopIdForApplication(const QString &applicationPath)
{
    const QFileInfo info(applicationPath);
    if (applicationPath.endsWith(QStringLiteral(".desktop"))) {
        for (const QString &dir : MimeApplications::applicationDirectories()) {
            const QString relative = QDir(dir).relativeFilePath(info.absoluteFilePath());
            if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
                continue;
            QString id = relative;
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            return isPlainDesktopId(id) ? id : QString();
        }
        return {};
    }
    // A bundle: named by its identifier, with an entry of its own.
    const Bundle bundle(applicationPath);
    const QString identifier = bundle.bundleIdentifier();
    if (identifier.isEmpty() || !isSafeComponent(identifier)) {
        spdlog::warn("Default applications: '{}' has no usable bundle identifier", applicationPath.toStdString());
        return {};
    }
    const QString id = identifier + QStringLiteral(".desktop");
    if (!isPlainDesktopId(id))
        return {};
    const QString executable = bundle.executablePath();
    if (executable.isEmpty()) {
        spdlog::warn("Default applications: '{}' has no executable", applicationPath.toStdString());
        return {};
    }
    QString name = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    if (name.isEmpty())
        name = info.completeBaseName();
    DesktopEntry entry;
    entry.setValue(QStringLiteral("Type"), QStringLiteral("Application"));
    entry.setValue(QStringLiteral("Name"), name);
    entry.setValue(QStringLiteral("NoDisplay"), QStringLiteral("true"));
    entry.setValue(QStringLiteral("Exec"), DesktopEntry::quoteExecArgument(executable) + QStringLiteral(" %F"));
    entry.setValue(kBundlePathKey, QDir::cleanPath(info.absoluteFilePath()));
    const QString folder = MimeApplications::dataHome() + QStringLiteral("/applications");
    if (!QDir().mkpath(folder) || !entry.write(folder + QLatin1Char('/') + id)) {
        spdlog::warn("Default applications: cannot write the entry '{}'", id.toStdString());
        return {};
    }
    return id;
}

bool XdgHandlerStore::setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath)
{
    QStringList mimeTypes;
    for (const QString &type : UniformTypes::mimeTypesForExtension(extension))
        if (isMimeType(type))
            mimeTypes.append(type);
    if (mimeTypes.isEmpty() || applicationPath.isEmpty())
        return false;

    const QString listPath = userMimeAppsList();
    DesktopEntry list;
    const QFileInfo listInfo(listPath);
    if (listInfo.exists()) {
        const auto read = DesktopEntry::read(listPath);
        if (!read) {
            spdlog::warn("Default applications: cannot read '{}'", listPath.toStdString());
            return false;
        }
        list = *read;
    }
    const QString id = desktopIdForApplication(applicationPath);
    if (id.isEmpty())
        return false;
    for (const QString &type : std::as_const(mimeTypes))
        list.setValue(type, id + QLatin1Char(';'), kDefaultsGroup);
    QDir().mkpath(listInfo.absolutePath());
    if (!list.write(listPath)) {
        spdlog::warn("Default applications: cannot write '{}'", listPath.toStdString());
        return false;
    }
    return true;
}

void HandlerStoreFake::setApplications(const QString &extension, const QStringList &applications)
{
    m_applications.insert(extension.toLower(), applications);
}

void HandlerStoreFake::setDefault(const QString &extension, const QString &application)
{
    m_defaults.insert(extension.toLower(), application);
}

QString HandlerStoreFake::defaultApplicationForExtension(const QString &extension) const
{
    return m_defaults.value(extension.toLower());
}

QStringList HandlerStoreFake::applicationsForExtension(const QString &extension) const
{
    return m_applications.value(extension.toLower());
}

bool HandlerStoreFake::setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath)
{
    if (Bundle(applicationPath).bundleIdentifier().isEmpty() && !applicationPath.endsWith(QStringLiteral(".desktop")))
        return false;
    changes.append(extension + QLatin1Char('=') + applicationPath);
    m_defaults.insert(extension.toLower(), applicationPath);
    return true;
}

} // namespace tw
