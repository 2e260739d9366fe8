#pragma once
// The search of one Duplicates Finder scan, queued on the shared background
// queue: it tells its delegate that the search begins (on the main thread,
// waiting for the answer), walks the search folder, then takes the size
// groups in ascending size and turns each into its duplicate groups (every set
// of files with equal contents, in walk order of its first file). Each group
// is kept complete (head with members) in foundedDuplicates, and a head
// without members goes to the delegate in batches: the first group alone,
// then 500 at a time, then the rest (always one final batch, empty when
// nothing was found; also after a cancellation).
//
// A group as built: the head mixed (-1) with its first member's URL and name
// and the sum of the sizes; the first member unchecked, the others checked.
//
// The size groups are compared by a few helper threads (at the operation's
// thread priority); the items are made and delivered on the operation's
// thread, in ascending size all the same.
//
// Memory: a member or head names its file by a key into the walk's names
// (made into a URL and a name when asked for), and each size group's list of
// files is given back once its groups are made.
//
// Progress: a registered, non-cancellable progress; once the walk is done its
// total is the number of size groups, and each size group taken raises the
// completed count by one on the main thread (steps taken before the main
// thread counted the last ones are counted together).

#include "Classes/Plugins/Duplicates/QVDuplicateItem.h"
#include "Classes/Plugins/Duplicates/Search/OPXDuplicatesFinderBaseOperation.h"
#include "Common/LUNProgress.h"

#include <QMutex>

class DuplicatesFinderProtocol {
public:
    virtual ~DuplicatesFinderProtocol() = default;
    // Main thread; the search waits for it.
    virtual void duplicatesWillBeginSearching() = 0;
    // The search's own thread: the delegate moves the heads to its thread.
    virtual void updateDuplicatesInfo(const QVDuplicateItem::List &heads) = 0;
};

class QVDuplicatesFindOperation : public OPXDuplicatesFinderBaseOperation {
public:
    explicit QVDuplicatesFindOperation(QVDuplicatesPreferencesData::Ptr settings = nullptr, QString supportFolder = {});

    // Not owned. The delegate must clear itself (setDelegate(nullptr), any
    // thread) before it goes; a batch being delivered finishes first.
    void setDelegate(DuplicatesFinderProtocol *delegate);

    static constexpr int kBatchSize = 500;
    // Helper threads that compare size groups side by side.
    static constexpr size_t kComparisonThreads = 4;

    QVDuplicateItem::List foundedDuplicates() const;
    // The size groups of the last walk (sizes held by at least two files).
    // The groups themselves go as the search turns them into items.
    qint64 numberOfSizeGroups() const;
    // Made with the operation; registered while the search runs.
    LUNProgress::Ptr progress() const;

    // One size group's duplicate groups, complete and with their states set.
    QVDuplicateItem::List findDuplicatesInArrayWithPathes(const SizeGroup &files) const;
    // A new member for a file of the last walk: its name, URL, size and facts.
    QVDuplicateItem::Ptr determineFileAndItParametersInThePath(const FileRef &file) const;

    void main() override;

private:
    // The groups of sets of indices into `files`, with their states set.
    QVDuplicateItem::List groupsOfSets(const SizeGroup &files, const std::vector<std::vector<int>> &sets) const;
    void deliver(const QVDuplicateItem::List &batch);

    mutable QMutex m_mutex; // guards the values below
    DuplicatesFinderProtocol *m_delegate = nullptr;
    QVDuplicateItem::List m_foundedDuplicates;
    qint64 m_numberOfSizeGroups = 0;
    LUNProgress::Ptr m_progress;
};
