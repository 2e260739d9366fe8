/*
 * Keeps an ordered list of distinct paths in memory and mirrors it to one defaults key. The
 * constructor reads nothing, so load() must run first: a change made before it would be saved over
 * the stored list. Additions and removals change the list in memory and then write it out whole.
 */
#include "OPXSearchFoldersList.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Extensions/LUNURLResource.h"

OPXSearchFoldersList::OPXSearchFoldersList(tw::UserDefaults &defaults, QString key)
    : m_defaults(defaults)
    , m_key(std::move(key))
{
}

void OPXSearchFoldersList::load()
{
    m_folders.clear();
    const QByteArray data = m_defaults.dataForKey(m_key);
    const QVariant value = data.isEmpty() ? QVariant() : tw::KeyedUnarchiver::unarchiveObject(data);
    // The presence of an array decides, not its length: a stored empty array returns below with no
    // folders, while missing data or another type falls through to the default.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant &entry : value.toList()) {
            if (entry.typeId() == QMetaType::QString && !m_folders.contains(entry.toString()))
                m_folders.append(entry.toString());
        }
        return;
    }
    m_folders.append(tw::rootPath(QStringLiteral("/Applications")));
}

void OPXSearchFoldersList::save()
{
    QVariantList paths;
    for (const QString &folder : std::as_const(m_folders))
        paths.append(folder);
    m_defaults.setObject(m_key, tw::KeyedArchiver::archivedData(QVariant(paths)));
    m_defaults.synchronize();
}

bool OPXSearchFoldersList::addFolder(const QString &path)
{
    const bool added = !path.isEmpty() && !m_folders.contains(path);
    if (added)
        m_folders.append(path);
    save();
    return added;
}

int OPXSearchFoldersList::removeFolderAt(int row)
{
    if (row < 0 || row >= m_folders.size())
        return -1;
    m_folders.removeAt(row);
    save();
    // The following folder has moved up into the freed row: removing row 1 of 3 leaves 2 folders
    // and answers 1, while removing row 2 of 3 answers -1.
    return row < m_folders.size() ? row : -1;
}

tw::OptionalError OPXSearchFoldersList::validateFolder(const QString &path)
{
    if (lun_isFolderAndLocatedOnMacHDD(path) && !lun_isAliasFile(path))
        return std::nullopt;
    return tw::Error(QStringLiteral("OPXErrorDomain"), 101,
                     tw::localizedString(QStringLiteral("Please select a disk that is located on your local hard drive.")),
                     {{QStringLiteral("NSLocalizedFailureReason"), QStringLiteral("The disk you have selected is not available")}});
}
