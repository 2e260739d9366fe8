/*
 * Finds a bundle's folders, information dictionary, resources and translations on disk. Copies of
 * a Bundle share one Data, whose mutex guards values that are filled on first use. Localised
 * lookups go through preferredLocalizations(), which matches the locale's languages with the
 * .lproj folders present, and then through stringTable(), which loads and keeps one table per
 * language. The main bundle is held in a separate process-wide state with its own lock. A
 * default-constructed Bundle has no Data, so the methods test d before using it.
 */
#include "Platform/Foundation/Bundle.h"

#include "Platform/Foundation/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <optional>

#include <spdlog/spdlog.h>

namespace tw {

// path, flat and executableOverride are set before the bundle is handed out and are read without
// the lock. The fields after the mutex are read and written only while it is held.
struct Bundle::Data {
    QString path;
    bool flat = false;
    QString executableOverride; // a main "bundle" that is a plain folder

    // Not recursive: a method must let go of it before calling another that takes it, such as
    // infoDictionary(), or it deadlocks.
    QMutex mutex;
    // No value means not read yet. An empty map means read without a usable result, and the file
    // is not tried again.
    std::optional<QVariantMap> info;
    QHash<QString, StringTable> tables; // "<lang>/<table>"
    QStringList preferred;              // for the locale named in preferredFor
    QString preferredFor;
    bool hasPreferred = false;
};

namespace {

const QString kLproj = QStringLiteral(".lproj");

struct MainBundleState {
    QMutex mutex;
    QString overridePath;
    std::optional<Bundle> bundle;
};

MainBundleState &mainState()
{
    // Never deleted, so the main bundle can still be asked for while static objects are being
    // destroyed at exit.
    static auto *state = new MainBundleState;
    return *state;
}

bool isSafeComponent(const QString &name)
{
    // Names come from code, but a "/" or ".." must never walk out of the bundle.
    return !name.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

} // namespace

Bundle::Bundle(const QString &path) : d(std::make_shared<Data>())
{
    d->path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Decided once, here: a Contents folder created later does not change the layout of this
    // bundle or its copies. A folder that does not exist counts as flat.
    d->flat = !QFileInfo(d->path + QStringLiteral("/Contents")).isDir();
}

QString Bundle::bundlePathForExecutable(const QString &executablePath)
{
    const QString folder = QDir::cleanPath(QFileInfo(executablePath).absolutePath());
    static const QString suffix = QStringLiteral("/Contents/MacOS");
    // "/opt/X.app/Contents/MacOS/run" gives "/opt/X.app", and "/usr/bin/run" gives "/usr/bin". The
    // size test keeps a folder that is just "/Contents/MacOS" from becoming an empty path.
    if (folder.endsWith(suffix) && folder.size() > suffix.size())
        return folder.left(folder.size() - suffix.size());
    return folder;
}

Bundle Bundle::mainBundle()
{
    MainBundleState &state = mainState();
    QMutexLocker lock(&state.mutex);
    if (!state.bundle) {
        if (!state.overridePath.isEmpty()) {
            state.bundle = Bundle(state.overridePath);
        } else {
            // applicationFilePath() needs an application object, so before one exists the path
            // comes from the /proc link.
            const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                             : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
            Bundle bundle(bundlePathForExecutable(exe));
            // Outside a bundle the folder says nothing about which of its files is the program, so
            // executablePath() is given the running file itself.
            if (!exe.contains(QLatin1String("/Contents/MacOS/")))
                bundle.d->executableOverride = exe;
            state.bundle = bundle;
        }
    }
    return *state.bundle;
}

void Bundle::setMainBundlePath(const QString &path)
{
    MainBundleState &state = mainState();
    QMutexLocker lock(&state.mutex);
    state.overridePath = path;
    // The next mainBundle() call builds a new one. Bundles already handed out keep their old Data
    // and caches.
    state.bundle.reset();
}

bool Bundle::isValid() const
{
    return d && QFileInfo(d->path).isDir();
}

QString Bundle::bundlePath() const
{
    return d ? d->path : QString();
}

QString Bundle::contentsPath() const
{
    if (!d)
        return {};
    return d->flat ? d->path : d->path + QStringLiteral("/Contents");
}

QString Bundle::infoPlistPath() const
{
    return d ? contentsPath() + QStringLiteral("/Info.plist") : QString();
}

QVariantMap Bundle::infoDictionary() const
{
    if (!d)
        return {};
    // Held while the file is read, so threads asking at the same time wait for one read instead of
    // each doing their own.
    QMutexLocker lock(&d->mutex);
    if (!d->info) {
        Error error;
        const QVariant value = readPropertyListFile(infoPlistPath(), &error);
        // A damaged or hostile Info.plist leaves the bundle without an
        // identity, and whoever lists bundles skips it; the reason is logged.
        if (!value.isValid() && error.code != kFileReadNoSuchFileError)
            spdlog::warn("Bundle '{}': Info.plist not read: {}", QFile::encodeName(d->path).constData(),
                         error.localizedDescription.toStdString());
        // A list whose top object is not a dictionary also ends up as an empty map.
        d->info = value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
    }
    return *d->info;
}

QString Bundle::bundleIdentifier() const
{
    return infoDictionary().value(QStringLiteral("CFBundleIdentifier")).toString();
}

QVariant Bundle::objectForInfoDictionaryKey(const QString &key) const
{
    // The first language whose InfoPlist table has the key wins, even if its text is empty.
    for (const QString &lang : preferredLocalizations()) {
        const StringTable table = stringTable(QStringLiteral("InfoPlist"), lang);
        if (table.contains(key))
            return table.value(key);
    }
    return infoDictionary().value(key);
}

QString Bundle::executablePath() const
{
    if (!d)
        return {};
    if (!d->executableOverride.isEmpty())
        return d->executableOverride;
    QString name = infoDictionary().value(QStringLiteral("CFBundleExecutable")).toString();
    // Falls back to the folder's name without its last suffix: "/opt/My.Tool.app" gives "My.Tool".
    if (name.isEmpty())
        name = QFileInfo(d->path).completeBaseName();
    if (name.isEmpty() || !isSafeComponent(name))
        return {};
    const QString path = d->flat ? d->path + QLatin1Char('/') + name
                                 : contentsPath() + QStringLiteral("/MacOS/") + name;
    return QFileInfo(path).isFile() ? path : QString();
}

QString Bundle::resourcePath() const
{
    if (!d)
        return {};
    return d->flat ? d->path : contentsPath() + QStringLiteral("/Resources");
}

QString Bundle::sharedFrameworksPath() const
{
    return d ? contentsPath() + QStringLiteral("/SharedFrameworks") : QString();
}

QString Bundle::privateFrameworksPath() const
{
    return d ? contentsPath() + QStringLiteral("/Frameworks") : QString();
}

QString Bundle::builtInPlugInsPath() const
{
    return d ? contentsPath() + QStringLiteral("/PlugIns") : QString();
}

QString Bundle::pathForResource(const QString &name, const QString &type, const QString &subdirectory) const
{
    if (!d || name.isEmpty() || !isSafeComponent(name) || !isSafeComponent(type) || !isSafeComponent(subdirectory))
        return {};
    QString file = name;
    // The type may come with or without its dot: "png" and ".png" both make "icon.png".
    if (!type.isEmpty())
        file += (type.startsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + type;
    const QString sub = subdirectory.isEmpty() ? QString() : subdirectory + QLatin1Char('/');
    const QString resources = resourcePath();

    // The unlocalised file comes first and hides a localised one of the same name.
    QStringList candidates{resources + QLatin1Char('/') + sub + file};
    for (const QString &lang : preferredLocalizations())
        candidates.append(resources + QLatin1Char('/') + lang + kLproj + QLatin1Char('/') + sub + file);
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

QStringList Bundle::pathsForResourcesOfType(const QString &type, const QString &subdirectory) const
{
    if (!d || !isSafeComponent(subdirectory))
        return {};
    const QString ext = type.startsWith(QLatin1Char('.')) ? type.mid(1) : type;
    QStringList folders{resourcePath() + (subdirectory.isEmpty() ? QString() : QLatin1Char('/') + subdirectory)};
    // Unlike pathForResource(), this takes only the first preferred language. A file present in
    // both folders is listed twice, the unlocalised one first.
    if (!preferredLocalizations().isEmpty()) {
        folders.append(resourcePath() + QLatin1Char('/') + preferredLocalizations().constFirst() + kLproj
                       + (subdirectory.isEmpty() ? QString() : QLatin1Char('/') + subdirectory));
    }
    QStringList result;
    for (const QString &folder : std::as_const(folders)) {
        const QDir dir(folder);
        // An empty type means no filter, so every entry is listed. Folders count as well, since a
        // resource can itself be a folder.
        const QStringList filters = ext.isEmpty() ? QStringList() : QStringList{QStringLiteral("*.") + ext};
        for (const QString &entry : dir.entryList(filters, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            result.append(dir.filePath(entry));
    }
    return result;
}

QStringList Bundle::localizations() const
{
    if (!d)
        return {};
    QStringList result;
    const QDir dir(resourcePath());
    for (const QString &entry : dir.entryList({QStringLiteral("*.lproj")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        result.append(entry.left(entry.size() - kLproj.size()));
    return result;
}

QStringList Bundle::preferredLocalizations() const
{
    if (!d)
        return {};
    const QLocale locale;
    // The cached answer is tied to this list of languages, so a change of the default locale leads
    // to a new computation.
    const QString localeKey = locale.uiLanguages().join(QLatin1Char(','));
    {
        QMutexLocker lock(&d->mutex);
        if (d->hasPreferred && d->preferredFor == localeKey)
            return d->preferred;
    }
    // Runs without the lock, because infoDictionary() below takes the same mutex. Two threads may
    // both do the work, and the later one's result is kept.
    const QStringList available = localizations();
    QStringList result;
    // Keeps only languages the bundle has, each at its first and so highest place.
    auto add = [&](const QString &lang) {
        if (available.contains(lang) && !result.contains(lang))
            result.append(lang);
    };
    for (const QString &ui : locale.uiLanguages()) {
        // "pt-BR" may be present as pt-BR, pt_BR or just pt.
        QString name = ui;
        add(name);
        name.replace(QLatin1Char('-'), QLatin1Char('_'));
        add(name);
        add(name.section(QLatin1Char('_'), 0, 0));
    }
    const QString development = infoDictionary().value(QStringLiteral("CFBundleDevelopmentRegion")).toString();
    if (!development.isEmpty())
        add(development);
    // Added after the development region even when there is one. A bundle with fr, en and Base and
    // the region en gives fr, en, Base to a French user.
    add(QStringLiteral("en"));
    add(QStringLiteral("English"));
    add(QStringLiteral("Base"));

    QMutexLocker lock(&d->mutex);
    d->preferred = result;
    d->preferredFor = localeKey;
    d->hasPreferred = true;
    return result;
}

StringTable Bundle::stringTable(const QString &table, const QString &localization) const
{
    if (!d || !isSafeComponent(table) || !isSafeComponent(localization))
        return {};
    const QString cacheKey = localization + QLatin1Char('/') + table;
    {
        QMutexLocker lock(&d->mutex);
        auto it = d->tables.constFind(cacheKey);
        if (it != d->tables.constEnd())
            return it.value();
    }
    // Read without the lock, so two threads may load the same table, and the later insert replaces
    // the earlier one. Once stored, a table is not read from disk again.
    const StringTable loaded = StringTable::fromFile(resourcePath() + QLatin1Char('/') + localization + kLproj
                                                     + QLatin1Char('/') + table + QStringLiteral(".strings"));
    QMutexLocker lock(&d->mutex);
    d->tables.insert(cacheKey, loaded);
    return loaded;
}

QString Bundle::localizedString(const QString &key, const QString &table) const
{
    // With two arguments the second is the table, not the fallback text; a fallback needs the
    // three-argument form.
    return localizedString(key, QString(), table);
}

QString Bundle::localizedString(const QString &key, const QString &value, const QString &table) const
{
    const QString tableName = table.isEmpty() ? QStringLiteral("Localizable") : table;
    if (d) {
        for (const QString &lang : preferredLocalizations()) {
            const StringTable strings = stringTable(tableName, lang);
            // Asks whether the key is there rather than whether its text is empty, so an empty
            // translation is returned as it is and ends the search.
            if (strings.contains(key))
                return strings.value(key);
        }
    }
    return value.isEmpty() ? key : value;
}

} // namespace tw
