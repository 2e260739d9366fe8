#pragma once
// Watches the size of a folder: the user's Trash or Downloads. A change
// below the folder (OPXDirectoryWatcher) starts a count (one at a time;
// requests meanwhile are dropped); the row shows the size (base 1000) and
// the number of entries directly in the folder ("%lu items"). While
// notifying and at or over the threshold it is red with a badge
// ("Overfilled (%@ threshold)"); the Trash then tells the user at most once
// a day, the Downloads folder never. Button 2 opens Quick Cleanup's junk
// cleaner (Trash) or Disk Usage on the Downloads folder; it shows only for a
// non-empty folder while the main application does not run.
//
// create() answers nullptr when the folder does not exist. Main thread.

#include "LoginHelper/OPXDirectorySizeCalculator.h"
#include "LoginHelper/OPXDirectoryWatcher.h"
#include "LoginHelper/OPXMonitor.h"
#include "LoginHelper/OPXUserNotification.h"

#include <functional>
#include <memory>
#include <optional>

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

    // The folder of the kind; empty when there is none.
    static QString folderForDirectory(Directory kind);
    // Where the folder of the kind would appear when it is made (the
    // freedesktop Trash's files/ folder and ~/.Trash; the Downloads folder).
    static QStringList expectedFolders(Directory kind);
    // Tests and the platform's trash answer: where the user's Trash is.
    static void setTrashFolderResolver(std::function<QString()> resolver);

    static std::unique_ptr<OPXDirectoryMonitor> create(Directory kind, OPXUserNotificationCenter *gateway = nullptr,
                                                       int watcherLatencyMilliseconds = 3000);
    ~OPXDirectoryMonitor() override;

    bool start() override;
    bool stop() override;
    bool isStarted() const override { return m_watcher && m_watcher->isStarted(); }
    void unload() override { m_watcher.reset(); }
    QString preferencesKey() const override { return m_type->preferencesKey(); }

    void buttonHovered(int button) override;
    void buttonUnhovered(int button) override;
    void buttonAction(int button) override;

    void update();
    QString path() const { return m_path; }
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
    OPXDirectoryMonitor(Directory kind, const QString &path, OPXUserNotificationCenter *gateway, int latency);
    void updateWithSize(quint64 size);
    void updateView(quint64 size);
    void checkNotification();
    void applyMainApplicationRunning(bool running);

    Directory m_kind;
    QString m_path;
    std::unique_ptr<DirectoryMonitor> m_type;
    OPXUserNotificationCenter *m_gateway;
    OPXDirectorySizeCalculator m_calculator;
    std::unique_ptr<OPXDirectoryWatcher> m_watcher;
    quint64 m_directorySize = 0;
};
