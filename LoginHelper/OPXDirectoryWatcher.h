#pragma once
// Runs a block whenever something changes anywhere below a folder. Changes
// are gathered: the first event of a batch starts a single-shot timer of
// latency() (3 s), and the block runs once when it fires, however many
// events came meanwhile. A queue overflow counts as a change; a removed
// watched folder gives one more run.
//
// Linux: inotify, read through a QSocketNotifier; every folder below the
// watched one is watched as well, also folders made or moved in later. At
// the system's watch limit the watcher logs once and keeps the watches it
// has.
//
// create() refuses a path that is not a folder (logged "'%@' is not a
// directory.") and answers nullptr. start() makes the inotify instance and
// its watches; stop() drops them, so nothing is reported while stopped.
// Main thread (the block runs on it).

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QSocketNotifier;

class OPXDirectoryWatcher : public QObject {
    Q_OBJECT
public:
    using Block = std::function<void()>;
    static constexpr int kDefaultLatencyMilliseconds = 3000;

    static std::unique_ptr<OPXDirectoryWatcher> create(const QString &path, Block block,
                                                       int latencyMilliseconds = kDefaultLatencyMilliseconds);
    ~OPXDirectoryWatcher() override;

    // True when already started; else whether the start succeeded.
    bool start();
    // Always true.
    bool stop();
    bool isStarted() const { return m_started; }

    QString path() const { return m_path; }
    void setBlock(Block block) { m_block = std::move(block); }
    int latency() const { return m_timer.interval(); }
    QString description() const;

private:
    OPXDirectoryWatcher(const QString &path, Block block, int latencyMilliseconds);
    void addWatchesBelow(const QString &folder);
    void addWatch(const QString &folder);
    void readEvents();
    void noteChange();

    QString m_path;
    Block m_block;
    bool m_started = false;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, QString> m_watches; // watch descriptor → folder
    QTimer m_timer;
    bool m_loggedLimit = false;
};
