#pragma once
// A metadata query: finds the files and folders under its search scopes whose
// attributes pass a predicate, computing the attributes from the file system
// as it walks (nothing is indexed beforehand).
//
// Attributes, by key:
//   kMDItemFSName, kMDItemDisplayName  the entry's name
//   kMDItemPath                        its path
//   kMDItemFSSize                      bytes; files and links only
//   kMDItemContentCreationDate         birth time (none when the file system
//                                      does not record it)
//   kMDItemContentModificationDate     modification time
//   kMDItemLastUsedDate                access time
//   kMDItemContentTypeTree             the uniform type of the name's
//                                      extension and every type it conforms
//                                      to; plain folders "public.folder",
//                                      links "public.symlink"
// An attribute the entry does not have passes no comparison.
//
// start() posts DidStartGathering and then GatheringProgress on the calling
// thread before it returns. Worker threads walk the scopes with
// tw::DirectoryEnumerator (hidden entries skipped, packages matched but not
// entered, links not followed, pseudo and network mounts not entered), test
// each entry and, for a match, run the replacement hook there; its answer is
// what the query keeps as the result. When every worker is done,
// DidFinishGathering is posted from the last worker's thread: an observer
// picks its own thread (a queued observer runs on its owner's). A query that
// was stopped posts nothing more.
//
// stop() ends the gathering (the workers stop at their next entry); results
// gathered so far stay readable. Results are read by index from any thread.
// The destructor stops the query and waits for its workers. A query runs
// once.

#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/Predicate.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace tw {

// One entry being tested; valid during the hook call only. The walk reads a
// file's lstat facts only when an attribute or the hook asks for them.
class MetadataItem {
public:
    explicit MetadataItem(const DirectoryEntry &entry) : m_entry(entry) {}

    // The entry with its lstat facts (hasFacts false when it is gone).
    const DirectoryEntry &entry() const;
    QString path() const { return m_entry.path; }
    QString name() const { return m_entry.name; }
    // A folder that is not shown as one file.
    bool isPlainFolder() const { return m_entry.isDirectory() && !m_entry.isPackage; }

    // The attribute's value; an invalid QVariant when the entry has none.
    QVariant valueForAttribute(const QString &key) const;

    // The type tree of an entry with this name (lower-cased extension
    // looked up in the type table), or of a folder.
    static QStringList contentTypeTree(const QString &name, bool isFolder, bool isPackage);

private:
    const DirectoryEntry &m_entry;
    mutable std::optional<DirectoryEntry> m_read; // m_entry with the facts read later
};

// What the query keeps for a match when no replacement hook is set.
struct MetadataResult {
    QString path;
    QString name;
};

class MetadataQuery : public QObject {
    Q_OBJECT

public:
    static const QString DidStartGatheringNotification;
    static const QString GatheringProgressNotification;
    static const QString DidFinishGatheringNotification;
    // The scope of every local disk: the system root.
    static const QString LocalComputerScope;

    using Result = std::shared_ptr<void>;
    // Runs on a worker thread; answering null drops the match.
    using ReplacementHook = std::function<Result(const MetadataItem &item)>;

    explicit MetadataQuery(QObject *parent = nullptr);
    ~MetadataQuery() override;

    Predicate predicate() const { return m_predicate; }
    void setPredicate(const Predicate &predicate) { m_predicate = predicate; }
    // Folders; LocalComputerScope stands for the system root.
    QStringList searchScopes() const { return m_scopes; }
    void setSearchScopes(const QStringList &scopes) { m_scopes = scopes; }
    void setReplacementHook(ReplacementHook hook) { m_hook = std::move(hook); }
    // Worker threads; 0 (the default) chooses from the processor count.
    void setWorkerCount(int count) { m_workerCount = count; }

    // False, posting nothing, when the query has started before or its
    // predicate is not valid.
    bool start();
    void stop();
    // Waits until every worker has ended (after stop(), or the gathering's
    // end). Never from a worker or an observer of the query.
    void waitForWorkers();
    bool isStarted() const;
    bool isGathering() const;
    bool isStopped() const;

    // The query has no live updates; these only record the wish.
    void disableUpdates();
    void enableUpdates();
    bool updatesEnabled() const;

    int resultCount() const;
    // Null outside 0..resultCount()-1. Without a hook, a MetadataResult.
    Result resultAtIndex(int index) const;
    QList<Result> results() const;

private:
    struct Shared;
    Predicate m_predicate;
    QStringList m_scopes;
    ReplacementHook m_hook;
    int m_workerCount = 0;
    std::shared_ptr<Shared> d;
};

} // namespace tw
