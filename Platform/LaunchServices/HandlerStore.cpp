#include "Platform/LaunchServices/HandlerStore.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/InstalledApplications.h"
#include "Platform/LaunchServices/MimeApplications.h"
#include "Platform/LaunchServices/UniformTypes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>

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

bool isSameFile(const QString &a, const QString &b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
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
    // An entry whose Exec starts a bundle's executable stands for the bundle.
    const auto words = DesktopEntry::splitExec(entry->value(QStringLiteral("Exec")));
    if (bundle.isEmpty() && words && !words->isEmpty() && QDir::isAbsolutePath(words->first())) {
        const QString program = QDir::cleanPath(words->first());
        const qsizetype at = program.lastIndexOf(QLatin1String(".app/Contents/MacOS/"));
        if (at > 0) {
            const QString candidate = program.first(at + 4);
            if (isSameFile(Bundle(candidate).executablePath(), program))
                return candidate;
        }
    }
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

namespace {

void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

// Whether an entry already opens the bundle: it stands for the bundle, or its
// Exec starts the bundle's executable.
bool entryOpensBundle(const DesktopEntry &entry, const QString &bundlePath, const QString &executable)
{
    if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return false;
    const QString standsFor = entry.value(kBundlePathKey);
    if (!standsFor.isEmpty())
        return isSameFile(standsFor, bundlePath);
    const auto words = DesktopEntry::splitExec(entry.value(QStringLiteral("Exec")));
    return words && !words->isEmpty() && words->first().contains(QLatin1Char('/'))
        && isSameFile(words->first(), executable);
}

// The id of the first entry that stands for its id (the first folder's) and
// already opens the bundle; empty when none does.
QString entryOpeningBundle(const QString &bundlePath, const QString &executable)
{
    QSet<QString> seen;
    for (const QString &dir : MimeApplications::applicationDirectories()) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList found;
        while (it.hasNext())
            found.append(it.next());
        found.sort();
        for (const QString &path : std::as_const(found)) {
            QString id = QDir(dir).relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            seen.insert(id);
            const auto entry = DesktopEntry::read(path);
            if (entry && isPlainDesktopId(id) && entryOpensBundle(*entry, bundlePath, executable))
                return id;
        }
    }
    return {};
}

} // namespace

QString XdgHandlerStore::desktopIdForApplication(const QString &applicationPath, QString *reason)
{
    return desktopIdForApplication(applicationPath, reason, nullptr);
}

QString XdgHandlerStore::desktopIdForApplication(const QString &applicationPath, QString *reason, QString *made)
{
    const QFileInfo info(applicationPath);
    if (applicationPath.endsWith(QStringLiteral(".desktop"))) {
        for (const QString &dir : MimeApplications::applicationDirectories()) {
            const QString relative = QDir(dir).relativeFilePath(info.absoluteFilePath());
            if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
                continue;
            QString id = relative;
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (isPlainDesktopId(id))
                return id;
            break;
        }
        setReason(reason, QStringLiteral("\"%1\" is not an application entry of this system.").arg(applicationPath));
        return {};
    }
    const Bundle bundle(applicationPath);
    const QString identifier = bundle.bundleIdentifier();
    if (identifier.isEmpty() || !isSafeComponent(identifier)) {
        spdlog::warn("Default applications: '{}' has no usable bundle identifier", applicationPath.toStdString());
        setReason(reason, QStringLiteral("\"%1\" has no usable bundle identifier.").arg(info.fileName()));
        return {};
    }
    const QString executable = bundle.executablePath();
    if (executable.isEmpty()) {
        spdlog::warn("Default applications: '{}' has no executable", applicationPath.toStdString());
        setReason(reason, QStringLiteral("\"%1\" has no program to start.").arg(info.fileName()));
        return {};
    }
    const QString bundlePath = QDir::cleanPath(info.absoluteFilePath());
    // An entry that opens the bundle already, the user's or the system's, is
    // used as it is.
    const QString existing = entryOpeningBundle(bundlePath, executable);
    if (!existing.isEmpty())
        return existing;

    // Else an entry of our own, under an id no other entry has: writing an
    // id that stands anywhere would replace or shadow someone else's entry.
    QString name = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    if (name.isEmpty())
        name = info.completeBaseName();
    DesktopEntry entry;
    entry.setValue(QStringLiteral("Type"), QStringLiteral("Application"));
    entry.setValue(QStringLiteral("Name"), name);
    entry.setValue(QStringLiteral("NoDisplay"), QStringLiteral("true"));
    entry.setValue(QStringLiteral("Exec"), DesktopEntry::quoteExecArgument(executable) + QStringLiteral(" %F"));
    entry.setValue(kBundlePathKey, bundlePath);
    entry.setValue(kOwnEntryKey, QStringLiteral("true"));
    const QString folder = MimeApplications::dataHome() + QStringLiteral("/applications");
    if (!QDir().mkpath(folder)) {
        setReason(reason, QStringLiteral("The folder \"%1\" couldn't be created.").arg(folder));
        return {};
    }
    const QHash<QString, QString> taken = desktopEntriesById();
    QString why;
    for (int number = 1; number <= 100; ++number) {
        const QString id = QStringLiteral("tidewell-") + identifier
            + (number > 1 ? QLatin1Char('-') + QString::number(number) : QString()) + QStringLiteral(".desktop");
        if (!isPlainDesktopId(id))
            break;
        if (taken.contains(id))
            continue;
        const QString path = folder + QLatin1Char('/') + id;
        if (entry.create(path, &why)) {
            if (made)
                *made = path;
            return id;
        }
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            break; // not taken meanwhile: the folder refuses it
    }
    spdlog::warn("Default applications: cannot make an entry for '{}': {}", identifier.toStdString(), why.toStdString());
    setReason(reason, why.isEmpty() ? QStringLiteral("No application entry could be made for \"%1\".").arg(info.fileName()) : why);
    return {};
}

bool XdgHandlerStore::setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                                        QString *reason)
{
    QStringList mimeTypes;
    for (const QString &type : UniformTypes::mimeTypesForExtension(extension))
        if (isMimeType(type))
            mimeTypes.append(type);
    if (mimeTypes.isEmpty() || applicationPath.isEmpty()) {
        setReason(reason, QStringLiteral("Files of the type \"%1\" have no type this system can assign.").arg(extension));
        return false;
    }

    const QString listPath = userMimeAppsList();
    DesktopEntry list;
    const QFileInfo listInfo(listPath);
    if (listInfo.exists()) {
        const auto read = DesktopEntry::read(listPath);
        if (!read || listInfo.isDir()) {
            spdlog::warn("Default applications: cannot read '{}'", listPath.toStdString());
            setReason(reason, QStringLiteral("The file \"%1\" couldn't be read.").arg(listPath));
            return false;
        }
        list = *read;
    }
    QString made;
    const QString id = desktopIdForApplication(applicationPath, reason, &made);
    if (id.isEmpty())
        return false;
    for (const QString &type : std::as_const(mimeTypes))
        list.setValue(type, id + QLatin1Char(';'), kDefaultsGroup);
    QDir().mkpath(listInfo.absolutePath());
    if (!list.write(listPath, reason)) {
        spdlog::warn("Default applications: cannot write '{}'", listPath.toStdString());
        if (!made.isEmpty())
            QFile::remove(made); // the entry made for this change alone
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

bool HandlerStoreFake::setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                                         QString *reason)
{
    if (!refusal.isEmpty()) {
        setReason(reason, refusal);
        return false;
    }
    if (Bundle(applicationPath).bundleIdentifier().isEmpty() && !applicationPath.endsWith(QStringLiteral(".desktop")))
        return false;
    changes.append(extension + QLatin1Char('=') + applicationPath);
    m_defaults.insert(extension.toLower(), applicationPath);
    return true;
}

} // namespace tw
