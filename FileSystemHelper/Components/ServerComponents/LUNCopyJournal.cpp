#include "LUNCopyJournal.h"

#include "LUNHelperStateFolder.h"
#include "Platform/Foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace LUNCopyJournal {
namespace {

const QString kFolderKey = QStringLiteral("folder");
const QString kDeviceKey = QStringLiteral("device");
const QString kInodeKey = QStringLiteral("inode");
const QString kNameKey = QStringLiteral("name");
const QString kMadePrefix = QStringLiteral("made");

QString journalFolder()
{
    return LUNHelperStateFolder::filePath(QStringLiteral("CopyJournal"));
}

void flush(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool isTemporaryName(const QByteArray &name)
{
    return name.startsWith('.') && name.contains(".tidewell-") && !name.contains('/') && name != "." && name != "..";
}

bool begin(Entry &entry)
{
    const QString folder = journalFolder();
    if (!LUNHelperStateFolder::ensure() || !QDir().mkpath(folder)
        || !LUNHelperStateFolder::isOwn(folder, false)) {
        qWarning("Copy journal: %s cannot be used; copies are refused", qPrintable(folder));
        return false;
    }
    entry.file = folder + QLatin1Char('/') + QString::number(QRandomGenerator::global()->generate64(), 36)
        + QStringLiteral(".plist");
    QVariantMap map{{kFolderKey, entry.folder},
                    {kDeviceKey, qint64(entry.device)},
                    {kInodeKey, qint64(entry.inode)},
                    {kNameKey, entry.name}};
    if (entry.made)
        entry.made->write(map, kMadePrefix);
    tw::Error error;
    if (!tw::writePropertyListFile(entry.file, map, tw::PropertyListFormat::Binary, &error)) {
        qWarning("Copy journal: %s; copies are refused", qPrintable(error.localizedDescription));
        return false;
    }
    flush(entry.file, O_RDONLY);
    flush(folder, O_RDONLY | O_DIRECTORY);
    return true;
}

void end(const Entry &entry)
{
    if (!entry.file.isEmpty())
        QFile::remove(entry.file);
}

QList<Entry> entries()
{
    QList<Entry> result;
    const QString folder = journalFolder();
    if (!LUNHelperStateFolder::isTrusted() || !LUNHelperStateFolder::isOwn(folder, false))
        return result;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        Entry entry;
        entry.file = folder + QLatin1Char('/') + name;
        if (!LUNHelperStateFolder::isOwn(entry.file, true))
            continue;
        const QVariantMap map = tw::readPropertyListFile(entry.file).toMap();
        entry.folder = map.value(kFolderKey).toByteArray();
        entry.device = map.value(kDeviceKey).toULongLong();
        entry.inode = map.value(kInodeKey).toULongLong();
        entry.name = map.value(kNameKey).toByteArray();
        entry.made = LUNItemIdentity::read(map, kMadePrefix);
        // Unusable (an entry from before what a copy made was journalled
        // among them): only its journal file goes.
        if (!entry.folder.startsWith('/') || !isTemporaryName(entry.name) || !entry.made)
            entry.name.clear();
        result.append(entry);
    }
    return result;
}

} // namespace LUNCopyJournal
