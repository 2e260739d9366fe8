#pragma once
// One run of the free-space wipe of a volume: runs "/usr/sbin/diskutil"
// "secureErase" "freespace" <level> <path> (answered by a user-run row of the
// command table, Platform/Foundation/CommandTable.h) as the logged-in user on a
// pseudo-terminal, reads what it prints, and turns it into a percentage done
// and a time left.
//
// Threads: create, start, stop, pause and resume on the main thread. The run
// itself (start()) takes a worker thread of its own for the whole run; the
// progress and completion blocks and the two notifications
// ("OPXFreeSpaceCleanerDidStart", "OPXFreeSpaceCleanerDidFinish", object =
// the engine) come on the main thread, the finish notification before the
// completion. Properties may be read from any thread.
// Ownership: engines are shared (create()); the worker holds the engine until
// the completion has run. An engine runs once.
// Errors: "OPXErrorDomain" 1 when the command reports "diskutil:
// interrupted" (a stop), 2 for every other failure.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/CommandTable.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

extern const QString OPXFreeSpaceCleanerDidStartNotification;  // "OPXFreeSpaceCleanerDidStart"
extern const QString OPXFreeSpaceCleanerDidFinishNotification; // "OPXFreeSpaceCleanerDidFinish"

class OPXFreeSpaceCleaner : public QObject, public std::enable_shared_from_this<OPXFreeSpaceCleaner> {
    Q_OBJECT

public:
    using Ptr = std::shared_ptr<OPXFreeSpaceCleaner>;
    using ProgressBlock = std::function<void(qint64 percent, double secondsLeft)>;
    using CompletionBlock = std::function<void(const tw::OptionalError &error)>;
    static constexpr qint64 NSNotFound = std::numeric_limits<qint64>::max();
    static inline const QString kLaunchPath = QStringLiteral("/usr/sbin/diskutil");

    // The volume "/" at level 0 unless told otherwise.
    OPXFreeSpaceCleaner(const QUrl &url = QUrl::fromLocalFile(QStringLiteral("/")), quint64 level = 0);
    ~OPXFreeSpaceCleaner() override;
    static Ptr create(const QUrl &url, quint64 level) { return std::make_shared<OPXFreeSpaceCleaner>(url, level); }

    QUrl URL() const { return m_url; }
    quint64 level() const { return m_level; }
    QString path() const { return m_url.toLocalFile(); }
    // "secureErase", "freespace", the level in decimal, the path.
    QStringList arguments() const;

    // Returns at once; the run goes on on a worker thread.
    virtual void startWithProgressBlock(ProgressBlock progressBlock, CompletionBlock completionBlock);
    // Runs the command and waits for it; the worker thread's part.
    tw::OptionalError start();
    // Resumes a paused command, then asks it to end (SIGTERM). A stop before
    // the command has been launched keeps it from being launched.
    virtual void stop();
    void pause();
    void resume();

    virtual bool isRunning() const { return m_running.load(); }
    bool isPaused() const { return m_paused.load(); }
    qint64 percent() const { return m_percent.load(); }
    double time() const { return m_time.load(); }
    QString output() const;

    // The output path: each chunk read from the terminal.
    void updateWithString(const QString &chunk);
    // The last "NN%" of the chunk (0 to 100), or NSNotFound.
    static qint64 percentFromString(const QString &chunk);
    // The first "H:MM:SS" of the chunk in seconds, or 0.
    static double timeFromString(const QString &chunk);
    // A chunk as text: UTF-8, or a null string when it is not valid UTF-8.
    static QString decodeChunk(const QByteArray &data);

protected:
    // The program that answers the command; tests put a script in its place.
    virtual std::optional<tw::CommandStep> resolveCommand() const;

private:
    void dataAvailable(const QByteArray &data);
    void signalTask(int signal, bool *sent);

    const QUrl m_url;
    const quint64 m_level;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<qint64> m_percent{0};
    std::atomic<double> m_time{0};
    mutable std::mutex m_mutex; // guards the members below
    ProgressBlock m_progressBlock;
    CompletionBlock m_completionBlock;
    QString m_output;
    pid_t m_pid = 0; // the running command; 0 before launch and once reaped
};
