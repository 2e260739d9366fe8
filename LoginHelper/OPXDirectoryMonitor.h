#pragma once
// Watches the size of a folder: the user's Trash or Downloads. The Trash is
// every trash folder of the user that Quick Cleanup empties
// (tw::allTrashFolders: the freedesktop trash's files/ folder, where its
// items are, ~/.Trash, and the user's trash on every other volume, looked
// for again by refreshFolders(), which the drop-down calls on every change of
// the mount table and every folder-refresh interval), each folder counted
// once however it is reached;
// its size, items, threshold and notification are the sum over them. A
// change below a watched folder (OPXDirectoryWatcher) starts a count (one at
// a time; requests meanwhile are dropped); the row shows the size (base
// 1000) and the number of entries directly in the folders ("%lu items"). While
// notifying and at or over the threshold it is red with a badge
// ("Overfilled (%@ threshold)"); the Trash then tells the user at most once
// a day, the Downloads folder never. Button 2 opens Quick Cleanup's junk
// cleaner (Trash) or Disk Usage on the Downloads folder; it shows only for a
// non-empty folder while the main application does not run.
//
// create() answers nullptr when no folder of the kind exists. Main thread.

#include "LoginHelper/OPXDirectorySizeCalculator.h"
#include "LoginHelper/OPXDirectoryWatcher.h"
#include "LoginHelper/OPXMonitor.h"
#include "LoginHelper/OPXUserNotification.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class OPXUserNotificationCenter;

// What tells the Trash and Downloads monitors apart.
class DirectoryMonitor {
public:
    virtual ~DirectoryMonitor() = default;
    virtual QString preferencesKey() const = 0;
    virtual QString buttonImage() const = 0;
    virtual QString buttonHint() const = 0;
    virtual std::optional<OPXUserNotification> userNotification() const = 0;
    virtual QStringList launchArguments() const = 0;
};

class TrashMonitor : public DirectoryMonitor {
public:
    QString preferencesKey() const override;
    QString buttonImage() const override { return QStringLiteral("TrashCan"); }
    QString buttonHint() const override;
    std::optional<OPXUserNotification> userNotification() const override;
    QStringList launchArguments() const override;
};

class DownloadsMonitor : public DirectoryMonitor {
public:
    explicit DownloadsMonitor(QString downloadsPath) : m_path(std::move(downloadsPath)) {}
    QString preferencesKey() const override;
    QString buttonImage() const override { return QStringLiteral("Disk"); }
    QString buttonHint() const override;
    std::optional<OPXUserNotification> userNotification() const override { return std::nullopt; }
    QStringList launchArguments() const override;

private:
    QString m_path;
};

class OPXDirectoryMonitor : public OPXMonitor {
    Q_OBJECT
public:
    enum Directory { TrashDirectory = 102, DownloadsDirectory = 15 };

    // The folders of the kind that exist, each once (the Trash: every trash
    // folder of the user; the Downloads folder); empty when there is none.
    static QStringList foldersForDirectory(Directory kind);
    // Where the folders of the kind would appear when they are made (the
    // freedesktop Trash's files/ folder and ~/.Trash; the Downloads folder).
    static QStringList expectedFolders(Directory kind);
    // Tests: where the user's trash folders are, instead of the platform's
    // answer.
    static void setTrashFolderResolver(std::function<QStringList()> resolver);

    static std::unique_ptr<OPXDirectoryMonitor> create(Directory kind, OPXUserNotificationCenter *gateway = nullptr,
                                                       int watcherLatencyMilliseconds = 3000);
    ~OPXDirectoryMonitor() override;

    bool start() override;
    bool stop() override;
    bool isStarted() const override { return m_started; }
    void unload() override;
    QString preferencesKey() const override { return m_type->preferencesKey(); }

    void buttonHovered(int button) override;
    void buttonUnhovered(int button) override;
    void buttonAction(int button) override;

    void update();
    // Takes up the folders of the kind made or removed since (the Trash's;
    // the drop-down calls it when an expected folder appears) and counts
    // again when they changed.
    void refreshFolders();
    // The first folder counted, and all of them.
    QString path() const { return m_paths.value(0); }
    QStringList paths() const { return m_paths; }
    Directory kind() const { return m_kind; }
    quint64 directorySize() const { return m_directorySize; }
    const DirectoryMonitor &type() const { return *m_type; }
    // The name shown: the folder's name without one leading ".".
    static QString nameForPath(const QString &path);
    // Entries directly in the folder, hidden ones included; 0 when unreadable.
    static quint64 entryCount(const QString &path);

protected:
    void preferencesDidApply() override { update(); }

private:
    OPXDirectoryMonitor(Directory kind, const QStringList &paths, OPXUserNotificationCenter *gateway, int latency);
    // One watcher per folder; false when a folder cannot be watched.
    bool makeWatchers();
    void updateWithSize(quint64 size);
    void updateView(quint64 size);
    void checkNotification();
    void applyMainApplicationRunning(bool running);

    Directory m_kind;
    QStringList m_paths;
    std::unique_ptr<DirectoryMonitor> m_type;
    OPXUserNotificationCenter *m_gateway;
    int m_latency;
    OPXDirectorySizeCalculator m_calculator;
    bool m_measureAgain = false; // a change came while a measure ran
    std::vector<std::unique_ptr<OPXDirectoryWatcher>> m_watchers;
    bool m_started = false;
    bool m_unloaded = false;
    quint64 m_directorySize = 0;
};
