#include "Common/LUNLoginItems.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/LaunchServices/LoginItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <spdlog/spdlog.h>

const QString LUNLoginItemsNameKey = QStringLiteral("Name");
const QString LUNLoginItemsPathKey = QStringLiteral("Path");
const QString LUNLoginItemsHiddenKey = QStringLiteral("Hide");

namespace {

const QString kBundlePathKey = QStringLiteral("X-Tidewell-BundlePath");
const QString kHideKey = QStringLiteral("X-Tidewell-Hide");

QString unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            out += next;
    }
    return out;
}

QString escapeValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// One Exec argument, quoted; characters reserved inside quotes are escaped
// and field codes ('%') doubled.
QString quoteExecArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// The program of an Exec line: its first argument, unquoted.
QString execProgram(const QString &exec)
{
    const QString line = exec.trimmed();
    QString program;
    if (line.startsWith(QLatin1Char('"'))) {
        for (qsizetype i = 1; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                program += line.at(++i);
                continue;
            }
            if (c == QLatin1Char('"'))
                break;
            program += c;
        }
    } else {
        program = line.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
    }
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// The keys of the [Desktop Entry] group.
QHash<QString, QString> readDesktopEntry(const QString &path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key))
            keys.insert(key, unescapeValue(line.mid(equals + 1).trimmed()));
    }
    return keys;
}

QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString cleanPath(const QString &path)
{
    return QDir::cleanPath(tw::expandTilde(path));
}

// The Exec line that starts the item: a bundle's executable, an executable
// file itself, anything else through the desktop's opener.
QString execLineForPath(const QString &path)
{
    const tw::Bundle bundle(path);
    const QFileInfo info(path);
    if (info.isDir() && !bundle.executablePath().isEmpty())
        return quoteExecArgument(bundle.executablePath());
    if (info.isFile() && info.isExecutable())
        return quoteExecArgument(path);
    return QStringLiteral("xdg-open ") + quoteExecArgument(path);
}

// A file name in the list folder that no entry uses yet.
QString freeEntryPath(const QString &folder, const QString &displayName)
{
    QString stem = withoutExtension(displayName);
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("-"));
    if (stem.isEmpty() || stem.startsWith(QLatin1Char('.')))
        stem.prepend(QStringLiteral("item"));
    QString candidate = folder + QLatin1Char('/') + stem + QStringLiteral(".desktop");
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder + QLatin1Char('/') + stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".desktop");
    return candidate;
}

bool removeEntry(const LUNLoginItemEntry &entry)
{
    if (QFile::remove(entry.entryPath))
        return true;
    spdlog::warn("Login items: cannot remove '{}'", entry.entryPath.toStdString());
    return false;
}

} // namespace

QString LUNLoginItems::loginItemsFileListRef()
{
    return tw::XdgAutostartLoginItemService::autostartDirectory();
}

std::optional<QList<LUNLoginItemEntry>> LUNLoginItems::loginItemsForFileListRef()
{
    const QString folder = loginItemsFileListRef();
    const QFileInfo info(folder);
    QList<LUNLoginItemEntry> entries;
    if (!info.exists())
        return entries; // an empty list: nothing has been added yet
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return std::nullopt;

    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        const auto keys = readDesktopEntry(path);
        if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true"))
            continue;
        LUNLoginItemEntry entry;
        entry.entryPath = path;
        entry.displayName = keys.value(QStringLiteral("Name"));
        entry.targetPath = keys.value(kBundlePathKey);
        if (entry.targetPath.isEmpty())
            entry.targetPath = execProgram(keys.value(QStringLiteral("Exec")));
        entry.hidden = keys.value(kHideKey) == QLatin1String("true");
        entries.append(entry);
    }
    return entries;
}

QVariantMap LUNLoginItems::loginItemFromItemRef(const LUNLoginItemEntry &entry)
{
    QVariantMap item;
    if (!entry.displayName.isEmpty())
        item.insert(LUNLoginItemsNameKey, withoutExtension(entry.displayName));
    // An item resolves only to something that still exists.
    if (QDir::isAbsolutePath(entry.targetPath) && QFileInfo::exists(entry.targetPath))
        item.insert(LUNLoginItemsPathKey, QDir::cleanPath(entry.targetPath));
    if (entry.hidden)
        item.insert(LUNLoginItemsHiddenKey, true);
    return item;
}

std::optional<QVariantList> LUNLoginItems::loginItems(tw::Error *error)
{
    const auto entries = loginItemsForFileListRef();
    if (!entries) {
        if (error)
            *error = tw::Error(kErrorDomain, -1);
        return std::nullopt;
    }
    QVariantList items;
    for (const LUNLoginItemEntry &entry : *entries)
        items.append(loginItemFromItemRef(entry));
    return items;
}

qint64 LUNLoginItems::indexOfLoginItemWithValue(const QVariant &value, const QString &key, const QVariantList &items)
{
    if (!value.isValid() || key.isEmpty())
        return kNotFound;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QVariant candidate = items.at(i).toMap().value(key);
        if (candidate.isValid() && candidate == value)
            return i;
    }
    return kNotFound;
}

bool LUNLoginItems::pathInLoginItems(const QString &path)
{
    const auto items = loginItems();
    if (!items || path.isEmpty())
        return false;
    return indexOfLoginItemWithValue(cleanPath(path), LUNLoginItemsPathKey, *items) != kNotFound;
}

bool LUNLoginItems::itemWithNameInLoginItems(const QString &name)
{
    const auto items = loginItems();
    if (!items || name.isEmpty())
        return false;
    return indexOfLoginItemWithValue(name, LUNLoginItemsNameKey, *items) != kNotFound;
}

void LUNLoginItems::addPathToLoginItems(const QString &path, bool hide)
{
    if (path.isEmpty() || pathInLoginItems(path))
        return;
    const QString target = cleanPath(path);
    const QString folder = loginItemsFileListRef();
    if (!QDir().mkpath(folder)) {
        spdlog::warn("Login items: cannot create '{}'", folder.toStdString());
        return;
    }
    const QString displayName = QFileInfo(target).fileName();
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n"
                                        "%3=%4\n"
                                        "%5=%6\n")
                             .arg(escapeValue(displayName), escapeValue(execLineForPath(target)), kBundlePathKey,
                                  escapeValue(target), kHideKey,
                                  hide ? QStringLiteral("true") : QStringLiteral("false"));
    const QString entryPath = freeEntryPath(folder, displayName);
    QSaveFile file(entryPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        spdlog::warn("Login items: cannot write '{}'", entryPath.toStdString());
}

void LUNLoginItems::removePathFromLoginItems(const QString &path)
{
    if (path.isEmpty())
        return;
    const auto entries = loginItemsForFileListRef();
    if (!entries)
        return;
    const QString target = cleanPath(path);
    for (const LUNLoginItemEntry &entry : *entries) {
        if (loginItemFromItemRef(entry).value(LUNLoginItemsPathKey).toString() == target)
            removeEntry(entry);
    }
}

void LUNLoginItems::removeItemWithNameFromLoginItems(const QString &name)
{
    if (name.isEmpty())
        return;
    const auto entries = loginItemsForFileListRef();
    if (!entries)
        return;
    for (const LUNLoginItemEntry &entry : *entries) {
        if (!entry.displayName.isEmpty() && withoutExtension(entry.displayName) == name)
            removeEntry(entry);
    }
}
