#pragma once
// One secure removal of one path: runs the overwrite engine over the path on
// the calling thread and turns the engine's per-file progress into one
// fraction for the whole path, weighted by the sizes of the files below it,
// counted once the engine has checked the path (one it refuses, "/" or an
// item the system protects, is never counted). The count, like the engine,
// never enters a mount point nor looks at one the mount table names, so a
// mount that does not answer holds up no removal, and it stops when the
// removal is cancelled. Like the engine, it reaches the path through its folder
// opened without following a link a user could put on the way.
//
// main() runs on the removal's thread and ends by telling the delegate, once,
// with the removal's error (or none). progress() and cancel() may be called
// from any thread; progress() may be one report old. A removal cancelled
// before main() touches nothing and finishes with "The operation was canceled".
// Given what the user was shown of the path (a listed entry), the removal
// takes the path only while it is still that entry, and of a folder only
// what it held, unchanged, when it was listed: a folder holding more ends in
// an error naming what stays and why, with what went.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/ListedEntry.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class LUNSRMWrapper;
class LUNSecureRemoveOperation;

class LUNSecureRemoveOperationDelegate {
public:
    virtual ~LUNSecureRemoveOperationDelegate() = default;
    virtual void removeOperationDidFinish(LUNSecureRemoveOperation *operation,
                                          const tw::OptionalError &error) = 0;
};

class LUNSecureRemoveOperation {
public:
    using Callback = std::function<void(const tw::OptionalError &error, const QVariantMap &userInfo)>;
    using SizesDictionary = QHash<QString, qint64>;

    LUNSecureRemoveOperation(QString path, uint secureLevel, Callback callback,
                             LUNSecureRemoveOperationDelegate *delegate,
                             std::optional<tw::ListedEntry> listed = std::nullopt);
    ~LUNSecureRemoveOperation();
    LUNSecureRemoveOperation(const LUNSecureRemoveOperation &) = delete;
    LUNSecureRemoveOperation &operator=(const LUNSecureRemoveOperation &) = delete;

    const QString &path() const { return m_path; }
    uint secureLevel() const { return m_secureLevel; }
    const Callback &callback() const { return m_callback; }
    QUrl url() const { return QUrl::fromLocalFile(m_path); }
    double progress() const { return m_progress.load(std::memory_order_relaxed); }
    // Once main() has ended: what the removal says of what it removed
    // without overwriting all of its data (files with another name or on a
    // file system that writes elsewhere, files still written to, a link
    // removed as a link); empty for none.
    const QString &note() const { return m_note; }
    // Once main() has ended, for a removal given a listed entry: what went
    // and what stayed, as every removal with a listing answers it.
    const std::optional<tw::RemovalOutcome> &outcome() const { return m_outcome; }

    void main();
    void cancel();
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    // Client level 0/1/2 → engine level 0 (Simple), 2 (US DoD), 4 (Gutmann);
    // a level above 2 gets the strongest mode.
    static int engineLevelForSecureLevel(uint secureLevel);

    void removeWithSecureLevel(int engineLevel);
    void createSizesDictionary();
    // Sizes of the regular files below the path and, under the path itself,
    // their total; nullopt when the path does not exist. Mount points below
    // it are neither looked at nor counted. `stop` (when given) is asked
    // before each entry: once it answers true, what was counted is answered.
    static std::optional<SizesDictionary> sizeDictionaryForPath(const QString &path,
                                                                const std::function<bool()> &stop = {});
    qint64 sizeForPath(const QString &path) const;
    qint64 totalSize() const { return sizeForPath(m_path); }
    void handleProgress(double fraction, const QString &item, qint64 completedSize, qint64 totalSize);

private:
    void removeOperationDidFinishWithError(const tw::OptionalError &error);

    const QString m_path;
    const uint m_secureLevel;
    const Callback m_callback;
    LUNSecureRemoveOperationDelegate *const m_delegate;
    const std::optional<tw::ListedEntry> m_listed;
    std::optional<tw::RemovalOutcome> m_outcome;
    std::atomic<double> m_progress{0.0};
    std::atomic<bool> m_cancelled{false};
    std::mutex m_wrapperMutex;
    std::unique_ptr<LUNSRMWrapper> m_wrapper;
    SizesDictionary m_sizes;
    QString m_note;
};
