#pragma once
// The helper's secure-removal service: removes files and folders with
// overwrite passes, four removals at a time, answers the progress of a queued
// removal and cancels one path or everything.
//
// Every call may come from any thread and returns at once; replies may be
// called on any thread (a removal's reply on its worker thread, a query's on
// the caller's). Every removal is answered exactly once: when it ends, when it
// is cancelled while running, or at once when it is cancelled while waiting.
// The shared instance lives until the process ends.

#include "FileSystemHelper/Components/SecureRemover/LUNSecureRemoveOperation.h"

#include "Platform/Foundation/Error.h"

#include <QString>
#include <QVariantMap>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LUNSecureRemover : private LUNSecureRemoveOperationDelegate {
public:
    using Reply = std::function<void(const tw::OptionalError &error, const QVariantMap &userInfo)>;

    static LUNSecureRemover &sharedRemover();

    explicit LUNSecureRemover(int maxConcurrentRemovals = 4);
    // Cancels everything (waiting removals are answered) and waits for the
    // running removals to stop.
    ~LUNSecureRemover() override;
    LUNSecureRemover(const LUNSecureRemover &) = delete;
    LUNSecureRemover &operator=(const LUNSecureRemover &) = delete;

    // level 0, 1, 2 → Simple, US DoD, Gutmann (any other level → Gutmann).
    // Replies when the removal ends. `listed`: what the user was shown of the
    // path, which the removal then takes only while it is still that entry.
    void removeItemAtPath(const QString &path, int level, Reply completion,
                          std::optional<tw::ListedEntry> listed = std::nullopt);
    // Replies at once with {"progress": fraction} of the last queued removal of
    // that path, or 0 when none is queued.
    void progressForPath(const QString &path, Reply completion);
    // Replies (empty) after every queued removal of that path was told to cancel.
    void cancelItem(const QString &path, Reply completion);
    // Replies (empty) after every queued removal was told to cancel.
    void cancelAll(Reply completion);

private:
    struct Entry {
        std::shared_ptr<LUNSecureRemoveOperation> operation;
        bool started = false;
    };

    void removeOperationDidFinish(LUNSecureRemoveOperation *operation, const tw::OptionalError &error) override;
    void workerLoop();
    // Cancels the matching removals; those still waiting are returned to be
    // finished by the caller outside the lock.
    std::vector<std::shared_ptr<LUNSecureRemoveOperation>> cancelMatching(const QString *path);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Entry> m_entries; // queue order: running and waiting removals
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};
