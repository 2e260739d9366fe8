/*
 * Keeps the localisation folders that one application has for one language, with their sizes, the
 * listing the scan made of them and a running total. Adding and removing a folder keep m_size
 * equal to the sum of the sizes in m_folders, and a folder's listing goes with it. One mutex
 * guards the fields and the getters return copies, so one thread can read while another adds
 * folders.
 */
#include "QVApplicationLocalizationFile.h"

#include "Common/LUNByteCountFormatter.h"

#include <QFileInfo>

QVApplicationLocalizationFile::QVApplicationLocalizationFile(const QUrl &urlToApp) : m_urlToApp(urlToApp) {}

QUrl QVApplicationLocalizationFile::urlToApp() const
{
    QMutexLocker lock(&m_mutex);
    return m_urlToApp;
}

void QVApplicationLocalizationFile::setUrlToApp(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    m_urlToApp = url;
}

QString QVApplicationLocalizationFile::appName() const
{
    // The extension stays: "/Applications/Notes.app" gives "Notes.app".
    return QFileInfo(urlToApp().toLocalFile()).fileName();
}

QString QVApplicationLocalizationFile::bundleIdentifier() const
{
    QMutexLocker lock(&m_mutex);
    return m_bundleIdentifier;
}

void QVApplicationLocalizationFile::setBundleIdentifier(const QString &identifier)
{
    QMutexLocker lock(&m_mutex);
    m_bundleIdentifier = identifier;
}

QString QVApplicationLocalizationFile::languageName() const
{
    QMutexLocker lock(&m_mutex);
    return m_languageName;
}

void QVApplicationLocalizationFile::setLanguageName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_languageName = name;
}

bool QVApplicationLocalizationFile::isSelected() const
{
    QMutexLocker lock(&m_mutex);
    return m_selected;
}

void QVApplicationLocalizationFile::setSelected(bool selected)
{
    QMutexLocker lock(&m_mutex);
    m_selected = selected;
}

QSet<QString> QVApplicationLocalizationFile::pathsToLPROJDirectoriesOfLocalizationStringsOfApp() const
{
    QMutexLocker lock(&m_mutex);
    // The caller gets a set of its own and can walk it while folders are removed from the entry.
    const QList<QString> paths = m_folders.keys();
    return QSet<QString>(paths.cbegin(), paths.cend());
}

quint64 QVApplicationLocalizationFile::lprojDirectoriesSize() const
{
    QMutexLocker lock(&m_mutex);
    return m_size;
}

void QVApplicationLocalizationFile::addLocalizationFolder(const QString &path, quint64 size,
                                                          const std::optional<tw::ListedEntry> &listed)
{
    QMutexLocker lock(&m_mutex);
    // A path counts once: adding a folder of 300 bytes again leaves the total at 300, and the
    // first size and listing stand.
    if (m_folders.contains(path))
        return;
    m_folders.insert(path, size);
    // Without a listing the folder still counts, but listedEntryFor has nothing to answer for it.
    if (listed)
        m_listed.insert(path, *listed);
    m_size += size;
}

quint64 QVApplicationLocalizationFile::folderSize(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    // An unknown or already removed path gives 0.
    return m_folders.value(path);
}

std::optional<tw::ListedEntry> QVApplicationLocalizationFile::listedEntryFor(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_listed.constFind(path);
    if (found == m_listed.cend())
        return std::nullopt;
    return *found;
}

bool QVApplicationLocalizationFile::removeLocalizationFolder(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_folders.constFind(path);
    if (it != m_folders.constEnd()) {
        // Subtracted before the erase, which invalidates the iterator. With folders of 300 and 200
        // bytes, removing the first leaves 200 and answers true; removing the second leaves 0 and
        // answers false.
        m_size -= it.value();
        m_folders.erase(it);
    }
    m_listed.remove(path);
    // An unknown path changes no size and still learns whether folders remain.
    return !m_folders.isEmpty();
}

QString QVApplicationLocalizationFile::description() const
{
    // Each getter takes the lock by itself, so no lock is held here and the two values may stem
    // from different moments.
    return QStringLiteral("%1 - %2").arg(appName(), LUNByteCountFormatter::stringFromByteCount(lprojDirectoriesSize(), 0));
}
