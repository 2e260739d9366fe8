/*
 * Answers questions about one file-name extension by looking up its default application and
 * reading that application's facts from its path. URL() is the centre: name, description, version,
 * icon and origin all start from the path it returns, and an empty path gives each its empty
 * answer. The static helpers take a path instead, and split between desktop entries, asked of the
 * workspace, and bundles, read from disk. Changes go the other way, through
 * setDefaultApplicationPath() into the handler store, and nothing is cached here, so no refresh is
 * needed afterwards.
 */
#include "Classes/Plugins/DefaultApps/QVDefaultAppObject.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/HandlerStore.h"
#include "Platform/LaunchServices/UniformTypes.h"
#include "Platform/LaunchServices/Workspace.h"
#include "core/Extensions/OPXBundleAdditions.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

bool QVDefaultAppObject::isDesktopApplication(const QString &applicationPath)
{
    return applicationPath.endsWith(QStringLiteral(".desktop"));
}

// A bundle loses its last suffix, whatever it is: "/Applications/Foo.app/" gives "Foo". A name
// whose only dot comes first is kept whole.
QString QVDefaultAppObject::nameForApplication(const QString &applicationPath)
{
    if (applicationPath.isEmpty())
        return {};
    if (isDesktopApplication(applicationPath)) {
        const QString name = tw::Workspace::shared()->localizedNameForApplication(applicationPath);
        // An entry without a name falls back to its file name: "org.example.Editor.desktop" gives
        // "org.example.Editor".
        return name.isEmpty() ? QFileInfo(applicationPath).completeBaseName() : name;
    }
    // cleanPath drops a trailing slash, with which fileName() would be empty.
    const QString last = QFileInfo(QDir::cleanPath(applicationPath)).fileName();
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? last.left(dot) : last;
}

QString QVDefaultAppObject::descriptionForApplication(const QString &applicationPath)
{
    return applicationDescriptionForBundlePath(applicationPath);
}

// Gives an absolute image path or a theme icon name, and OPXIconForName() in the cells accepts
// both. A path with no usable icon gets the generic executable icon, so only an empty path gives
// an empty result.
QString QVDefaultAppObject::iconForApplication(const QString &applicationPath)
{
    if (applicationPath.isEmpty())
        return {};
    if (isDesktopApplication(applicationPath)) {
        const QString icon = tw::Workspace::shared()->iconNameForApplication(applicationPath);
        return icon.isEmpty() ? QStringLiteral("application-x-executable") : icon;
    }
    const tw::Bundle bundle(applicationPath);
    const QString file = bundle.infoDictionary().value(QStringLiteral("CFBundleIconFile")).toString();
    // CFBundleIconFile may be written with or without its suffix, so the name is tried as it
    // stands, then with ".png", then with ".icns". A value with a slash is not looked up.
    if (!file.isEmpty() && !file.contains(QLatin1Char('/'))) {
        for (const QString &candidate : {file, file + QStringLiteral(".png"), file + QStringLiteral(".icns")}) {
            const QString path = bundle.resourcePath() + QLatin1Char('/') + candidate;
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return QStringLiteral("application-x-executable");
}

// Each call asks the store again. Callers that need the path more than once within a step keep it
// in a local, so that their tests and their result speak of the same application.
QString QVDefaultAppObject::URL() const
{
    if (m_extension.isEmpty())
        return {};
    return tw::HandlerStore::shared()->defaultApplicationForExtension(m_extension);
}

QString QVDefaultAppObject::defaultAppName() const
{
    const QString path = URL();
    if (path.isEmpty())
        return {};
    if (isDesktopApplication(path))
        return nameForApplication(path);
    // Unlike nameForApplication(), this removes only ".app", in any letter case: "Foo.APP" gives
    // "Foo", but "Foo.bundle" stays whole.
    const QString last = QFileInfo(QDir::cleanPath(path)).fileName();
    if (last.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive))
        return last.left(last.size() - 4);
    return last;
}

QString QVDefaultAppObject::description() const
{
    const QString path = URL();
    return path.isEmpty() ? QString() : descriptionForApplication(path);
}

// No value here can mean that there is no default application; applicationCompany() relies on it
// and then gives no company.
std::optional<QString> QVDefaultAppObject::applicationVersion() const
{
    const QString path = URL();
    if (path.isEmpty())
        return std::nullopt;
    return bundleVersionForBundlePath(path);
}

QString QVDefaultAppObject::applicationCompany() const
{
    if (!applicationVersion())
        return {};
    return companyNameForBundlePath(URL()).value_or(QString());
}

QString QVDefaultAppObject::defaultIcon() const
{
    return iconForApplication(URL());
}

QString QVDefaultAppObject::utiType() const
{
    return tw::UniformTypes::preferredIdentifierForExtension(m_extension);
}

std::optional<QString> QVDefaultAppObject::utiTypeReadableDescription() const
{
    return tw::UniformTypes::description(utiType());
}

// The default is put in first because the store's candidate list need not hold it or begin with
// it. Duplicates are found by comparing the path strings exactly.
QStringList QVDefaultAppObject::supportedApplications() const
{
    QStringList applications;
    const QString defaultPath = URL();
    if (!defaultPath.isEmpty())
        applications.append(defaultPath);
    if (m_extension.isEmpty())
        return applications;
    // Asked of the store by extension: no probe file is written.
    for (const QString &path : tw::HandlerStore::shared()->applicationsForExtension(m_extension)) {
        if (!applications.contains(path))
            applications.append(path);
    }
    return applications;
}

// Looks at the candidates too, so an extension that has some application able to open it but no
// default does not count.
bool QVDefaultAppObject::extensionWithoutDefaultApp() const
{
    return supportedApplications().isEmpty();
}

// The presence of the receipt file decides; its contents are not read.
bool QVDefaultAppObject::defaultAppFromAppStore() const
{
    const QString path = URL();
    return !path.isEmpty() && !isDesktopApplication(path)
        && QFileInfo(path + QStringLiteral("/Contents/_MASReceipt/receipt")).isFile();
}

bool QVDefaultAppObject::defaultAppFromApple() const
{
    const QString path = URL();
    if (path.isEmpty() || isDesktopApplication(path))
        return false;
    // The closing dot is part of the prefix, so "com.applesauce.Editor" does not match. A bundle
    // without an identifier counts as not from Apple.
    return bundleIdentifierForBundleUrl(QUrl::fromLocalFile(path))
        .value_or(QString())
        .startsWith(QStringLiteral("com.apple."), Qt::CaseSensitive);
}

bool QVDefaultAppObject::setDefaultApplicationPath(const QString &applicationPath, QString *reason) const
{
    tw::UserFileChange change;
    const bool made = setDefaultApplicationPath(applicationPath, change);
    if (!made && reason)
        *reason = change.reason;
    return made;
}

// Both result fields are reset first, so a change object used before carries nothing over. An
// empty extension or path then fails with an empty reason. A desktop entry skips the identifier
// test, as it has no bundle to read one from.
bool QVDefaultAppObject::setDefaultApplicationPath(const QString &applicationPath, tw::UserFileChange &change) const
{
    change.needsOwnCopy = false;
    change.reason.clear();
    if (m_extension.isEmpty() || applicationPath.isEmpty())
        return false;
    if (!isDesktopApplication(applicationPath)
        && !bundleIdentifierForBundleUrl(QUrl::fromLocalFile(applicationPath)).has_value()) {
        change.reason = tw::localizedString(QStringLiteral("The application has no bundle identifier."));
        return false;
    }
    return tw::HandlerStore::shared()->setDefaultApplicationForExtension(m_extension, applicationPath, change);
}

QStringList QVDefaultAppObject::extensionsChangedWith() const
{
    return m_extension.isEmpty() ? QStringList() : tw::HandlerStore::shared()->extensionsChangedWith(m_extension);
}

QVDefaultAppObject QVDefaultAppObject::copy() const
{
    QVDefaultAppObject object(m_extension);
    object.setIsEditingNow(m_isEditingNow);
    return object;
}

// An object with an empty extension equals nothing, not even itself, so a lookup by value in a
// list or set cannot find it.
bool QVDefaultAppObject::operator==(const QVDefaultAppObject &other) const
{
    if (m_extension.isEmpty() || other.m_extension.isEmpty())
        return false;
    return m_extension.toLower() == other.m_extension.toLower();
}

// Must fold case just as operator== does: "JPG" and "jpg" are equal and so need the same hash.
size_t qHash(const QVDefaultAppObject &object, size_t seed)
{
    return qHash(object.extension().toLower(), seed);
}
