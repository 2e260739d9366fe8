#pragma once
// The localisation folders of one language in one application: the
// application's URL and identifier, the folder paths and their summed size,
// and what the scan's walk saw of each folder (its listing), so that a
// removal takes only that. Two entries are equal when their application URLs
// are.
//
// The scan thread adds folders while the main thread may already read the
// entry; every accessor takes the entry's lock. Shared (Ptr).

#include "Platform/Foundation/ListedEntry.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QVApplicationLocalizationFile {
public:
    using Ptr = std::shared_ptr<QVApplicationLocalizationFile>;

    explicit QVApplicationLocalizationFile(const QUrl &urlToApp = QUrl());

    QUrl urlToApp() const;
    void setUrlToApp(const QUrl &url);
    // The application's file name ("Example.app").
    QString appName() const;
    QString bundleIdentifier() const;
    void setBundleIdentifier(const QString &identifier);
    QString languageName() const;
    void setLanguageName(const QString &name);
    bool isSelected() const;
    void setSelected(bool selected);

    QSet<QString> pathsToLPROJDirectoriesOfLocalizationStringsOfApp() const;
    quint64 lprojDirectoriesSize() const;
    // Adds a folder and its size, with what the scan that sized it listed
    // (a folder already listed is not counted again).
    void addLocalizationFolder(const QString &path, quint64 size,
                               const std::optional<tw::ListedEntry> &listed = std::nullopt);
    // The size the scan gave a folder (0 for one it does not hold).
    quint64 folderSize(const QString &path) const;
    // What the scan listed of a folder; nothing when it listed none.
    std::optional<tw::ListedEntry> listedEntryFor(const QString &path) const;
    // Drops a folder and its size; answers whether any folder is left.
    bool removeLocalizationFolder(const QString &path);

    // "<appName> - <size>".
    QString description() const;

    bool operator==(const QVApplicationLocalizationFile &other) const { return urlToApp() == other.urlToApp(); }

private:
    mutable QMutex m_mutex;
    QUrl m_urlToApp;
    QString m_bundleIdentifier;
    QString m_languageName;
    bool m_selected = true;
    QHash<QString, quint64> m_folders; // path → size
    QHash<QString, tw::ListedEntry> m_listed; // path → what the scan listed
    quint64 m_size = 0;
};
