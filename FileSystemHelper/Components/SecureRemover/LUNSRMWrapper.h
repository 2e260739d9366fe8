#pragma once
// Front of the secure overwrite engine for one removal. It picks the engine's
// flag word from a level (0 Simple, 1 OpenBSD, 2 US DoD, 3 US DoE, above 3
// Gutmann), carries the progress and completion callbacks and what the user
// was shown of each path (a listed entry, when the request carried one),
// keeps the first error of the removal, the files it removed without
// overwriting all of their data (each kind apart: see NotOverwritten) and
// what it left inside a listed folder as not listed (keptInside), and
// holds the cancelled flag that the engine checks between buffers, at each
// pass and before each rename.
//
// removeItems() runs synchronously on the caller's thread and calls both
// callbacks on that thread. setCancelled() may be called from any thread; the
// rest belongs to the removal's thread. One wrapper serves one removal.

#include "FileSystemHelper/Components/ServerComponents/LUNFileWalks.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/ListedEntry.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <functional>

class LUNSRMWrapper {
public:
    // (path of the file being written, fraction of that file done)
    using ProgressBlock = std::function<void(const QString &path, double fraction)>;
    // (path of a finished entry, the removal's error so far or none)
    using CompletionBlock = std::function<void(const QString &path, const tw::OptionalError &error)>;
    // (path given) once that path's entry has passed the checks that refuse
    // it (nothing named, protected by the system, a mount point), before
    // anything in it is read or written
    using StartBlock = std::function<void(const QString &path)>;

    LUNSRMWrapper() = default;
    LUNSRMWrapper(const LUNSRMWrapper &) = delete;
    LUNSRMWrapper &operator=(const LUNSRMWrapper &) = delete;

    void removeItems(const QStringList &paths, int secureLevel, ProgressBlock progressBlock,
                     CompletionBlock completionBlock, StartBlock startBlock = {});

    void reportStart(const QString &path);
    void reportProgress(const QString &path, double progress);
    // Calls the completion block with the path and the current error.
    void reportCompletion(const QString &path);
    // Replaces the error, then reports.
    void reportCompletionWithError(const QString &path, const tw::OptionalError &error);
    void reportCompletionWithErrorCode(const QString &path, int code);
    // Sets the domain's error for the code unless an error is already kept.
    void setErrorWithCode(int code);
    // Why a removed entry's data was not (all) overwritten.
    enum class NotOverwritten {
        OtherName,     // a regular file with another name (a hard link), which keeps the data
        FileSystem,    // its file system writes elsewhere than the data (fileSystem() names it)
        WrittenMeanwhile, // still written to after the last round of passes
        Link,          // the path itself was a link when it was removed: only the link went
        NowLink,       // the path was listed as a file or folder and is a link now: only the link went
    };
    void reportNotOverwritten(NotOverwritten why, const QString &path);
    // A regular file whose name was removed without its data being
    // overwritten: it has another name, which keeps the data.
    void reportUnlinked(const QString &path) { reportNotOverwritten(NotOverwritten::OtherName, path); }
    // The other name of a file reported unlinked turned out to be its last,
    // and the walk overwrote it there: the data can be read under no name.
    void retractUnlinked(const QString &path) { m_notOverwritten[int(NotOverwritten::OtherName)].take(path); }
    const LUNFileWalks::Removed &unlinked() const { return notOverwritten(NotOverwritten::OtherName); }
    const LUNFileWalks::Removed &notOverwritten(NotOverwritten why) const;
    // The file system that FileSystem names ("an overlay", "btrfs" …).
    const QString &fileSystem() const { return m_fileSystem; }
    void setFileSystem(const QString &name) { m_fileSystem = name; }

    // What the user was shown of a path (its `path` says which); the engine
    // removes that path only while it is still that entry.
    void setListedEntry(const tw::ListedEntry &listed) { m_listed.insert(listed.path, listed); }
    const tw::ListedEntry *listedEntry(const QString &path) const;
    // Why a listed path was left whole: it is no longer the entry listed.
    void setStayed(tw::EntryVerdict why) { m_stayed = why; }
    const std::optional<tw::EntryVerdict> &stayed() const { return m_stayed; }
    // An entry inside a listed folder left as it is, and why (made or changed
    // since the list showed the folder); the folders holding it stay too.
    void keepInside(const QString &path, tw::EntryVerdict why) { m_keptInside.keep(path, why); }
    const tw::RemovalOutcome &keptInside() const { return m_keptInside; }

    const tw::OptionalError &error() const { return m_error; }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    void setCancelled(bool cancelled) { m_cancelled.store(cancelled, std::memory_order_relaxed); }

    static quint32 flagsForLevel(int secureLevel);

private:
    ProgressBlock m_progressBlock;
    CompletionBlock m_completionBlock;
    StartBlock m_startBlock;
    tw::OptionalError m_error;
    QHash<int, LUNFileWalks::Removed> m_notOverwritten;
    QString m_fileSystem;
    QHash<QString, tw::ListedEntry> m_listed;
    std::optional<tw::EntryVerdict> m_stayed;
    tw::RemovalOutcome m_keptInside;
    std::atomic<bool> m_cancelled{false};
};
