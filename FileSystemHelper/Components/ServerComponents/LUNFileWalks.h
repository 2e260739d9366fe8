#pragma once
// The descriptor-relative walks under the helper's file operations
// (LUNFileOperations): removing a tree, copying one, and the helper's own
// staging folders that copies and moves pass through.
//
// Every entry is looked at with fstatat (no link followed), opened with
// O_NOFOLLOW and checked on its descriptor before anything inside it is
// touched; modes, owners and times are set through descriptors. A staging
// folder is made by root, mode 0700, beside the destination it serves:
// nobody else can enter it, so what lies inside cannot be swapped between
// two calls; the folder it lies in may be another user's, who can rename or
// exchange the staging folder itself, so it is known by its descriptor from
// the moment it is opened, and used only when it is as closed and empty as
// the one made.
//
// Run on the calling thread; no state but the step hook (set by tests only).

#include "LUNCopyJournal.h"
#include "LUNFileOperations.h"
#include "LUNItemIdentity.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/FolderListing.h"
#include "Platform/Foundation/ListedEntry.h"
#include "Platform/Foundation/SystemProtection.h"
#include "ScopedFd.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace LUNFileWalks {

// Calls the tests' step hook, when one is set.
void step(const char *name, int folderFd, const QByteArray &entry);
LUNFileOperations::StepHook &stepHook();

// Every open is non-blocking (a FIFO or device put in a file's place must
// not hang the helper).
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Whether fd is still the entry looked at (device, inode, type).
bool sameEntry(int fd, const struct stat &seen);
// The names in a folder, "." and ".." left out.
std::vector<QByteArray> entriesOf(int folderFd, int &error);
// The same, the folders' names after all others: a walk takes what a folder
// holds of its own before it goes down (so a file with other names is
// unlinked here before they are met in a folder below).
std::vector<QByteArray> entriesFoldersLast(int folderFd, int &error);
QString join(const QString &base, const char *name);

// The error of an entry found changed between the helper's check and its act
// (swapped, replaced or moved by someone else).
tw::Error changed(const QString &path);
tw::Error mountPoint(const QString &path);
// The error of a listed item that stayed whole (outcome.refused), naming
// what kept it and why.
tw::Error stayed(const QString &path, const tw::RemovalOutcome &outcome);

// The mount table a walk checks its entries against: the one it started
// from (`start`, one the caller has just read; nullptr to read it here), read
// again whenever the kernel marks a change, so a volume mounted while the
// walk runs is in it when the walk reaches the entry.
class WalkMounts {
public:
    explicit WalkMounts(const tw::SystemProtection::MountPoints *start = nullptr);
    // Known from the table by its place, before anything of it is looked at
    // (a mount that does not answer is never asked).
    bool namesMountPoint(int holder, const QByteArray &entry);
    // The entry as just looked at (folder: holder's status).
    bool isMountPoint(int holder, const QByteArray &entry, const struct stat &folder, const struct stat &info);

private:
    tw::SystemProtection::MountPoints m_mounts;
};

// The generation number of the regular file `name` of the folder open as
// holder, where its file system gives one (read on a descriptor checked to
// be the entry `as`); nothing otherwise.
std::optional<quint32> generationAt(int holder, const QByteArray &name, const struct stat &as);

// What a walk saw of a file with other names right after it unlinked one of
// them, read on a descriptor it held across the unlink: a later look at the
// file under another name is that file, untouched since, only while all of
// it is unchanged. An inode number alone is never trusted: the file's last
// name moved in (a rename changes its status-change time) or a new file that
// got the freed number shows other facts.
struct UnlinkedFile {
    quint64 device = 0;
    quint64 inode = 0;
    nlink_t links = 0;
    struct timespec changed {};
    std::optional<quint32> generation;

    // `after`: the file as it stands after the unlink.
    static UnlinkedFile of(const struct stat &after, std::optional<quint32> generation);
    // Whether the entry `name` of holder, looked at as `now`, is that file
    // still.
    bool isAt(int holder, const QByteArray &name, const struct stat &now) const;
};

// How a walk through a listed folder taken whole judges each entry it meets
// inside, at that moment, on the open folder: by tw::verdictInside against
// what the scan listed inside the folder, so that whatever the listing does
// not hold unchanged stays (a listing that holds nothing keeps everything).
// A file with other names that the walk itself unlinked shows, under its
// other names, the status change that unlink made, not one since the scan:
// noted as unlinked (UnlinkedFile), it still counts as listed while it is
// what the walk left. With `copied` (a move across volumes), an entry goes
// only while that listing (what the copy took, as it took it) holds it
// unchanged too. One per walk.
class InsideVerdicts {
public:
    explicit InsideVerdicts(const tw::ListedEntry &listed,
                            std::shared_ptr<const tw::FolderListing> copied = nullptr)
        : m_inside(listed.inside), m_copied(std::move(copied)), m_scanStarted(listed.scanStarted),
          m_volumes(m_inside ? m_inside->sealer() : tw::ListingSealer(0))
    {
    }
    // The entry `name` of the folder open as holder: Same while it is what
    // the listing took, else why it stays (Unreadable when its facts cannot
    // be read).
    tw::EntryVerdict at(int holder, const QByteArray &name) const;
    // The walk has unlinked a name of a file that has others (`after`, its
    // generation: as it stands after the unlink).
    void unlinked(const struct stat &after, std::optional<quint32> generation);
    // Whether the copy took this entry whole (always, outside a move across
    // volumes).
    bool copiedWhole(const tw::EntryIdentity &now) const;

private:
    std::shared_ptr<const tw::FolderListing> m_inside;
    std::shared_ptr<const tw::FolderListing> m_copied;
    qint64 m_scanStarted;
    // Which volumes' times are their own, asked once each (seals).
    mutable tw::ListingSealer m_volumes;
    QHash<std::pair<quint64, quint64>, UnlinkedFile> m_unlinked;
};

// The one way the helper unlinks an entry it judged (removal walks, moves'
// copies and staging folders, restore points' deletions): the entry, as
// looked at (`seen`) and judged, is first taken out of reach, renamed,
// replacing nothing, to a temporary name in its own folder that nothing
// else uses; what now stands under that name is judged again against `seen`
// (the same entry, size, modification time and names; the status change the
// rename itself made aside), and only then unlinked (a folder only while it
// is empty). An editor's save or any swap that lands after the look is what
// the rename takes, so it is what is judged, and it goes back under its own
// name (beside it, under a temporary name, when that is taken again by
// then). On an overlay, where a rename would copy a lower layer's file up,
// the entry is held by a descriptor and unlinked only while its name holds
// it.
struct TakeAway {
    enum class Result { Removed, PutBack, Failed };
    Result result = Result::Failed;
    int error = 0;                  // Failed: errno
    tw::EntryVerdict why = tw::EntryVerdict::Same; // PutBack: what stood there instead
    QByteArray givenAs;             // PutBack: the name it is under now
    struct stat after {};           // Removed, not a folder: as it stands after the unlink
    bool afterKnown = false;
    std::optional<quint32> generation; // Removed, a regular file with other names

    static TakeAway entry(int holder, const QByteArray &name, const struct stat &seen);
};

// What a removal took away, for a reply that must say so when it did not
// take everything.
struct Removed {
    qint64 count = 0;
    QStringList firstPaths; // the first few, in removal order
    void add(const QString &path);
    // Takes back one added (it turned out not to be so).
    void take(const QString &path);
};
// The error of a removal that took part of what it was asked, saying what is
// gone in a sentence of its own after the error's.
tw::Error partlyRemoved(const tw::Error &error, const Removed &removed);
// “a”, “b” and 3 more: the first paths of `count`, quoted.
QString quotedPaths(qint64 count, const QStringList &firstPaths);

// Removes name (inside parentFd) and everything below it, one level of an
// explicit stack per folder; continues past failures and keeps the first.
// A mount point met on the way is left alone, mounted volume and all, as an
// error: each entry, name included, is checked against the mount table as it
// is when the walk reaches it (mounts: the table to start from, one the
// caller has just read; nullptr to read it here). With expected, nothing is
// removed unless name is that entry.
//
// With a listing (what a list showed of name, and `outcome` to say what went
// and what stayed), name goes only while tw::verdict finds it still the entry
// listed, looked at on parentFd at that moment; otherwise it stays whole
// (outcome.refused), with its reason. Inside a listed folder, an entry made
// or changed since the scan began (InsideVerdicts) stays, and so does
// every mount point met, each with its reason, and the folders holding them:
// neither is an error then. With `copied` (a move across volumes: what the
// copy took of the source, as it took it), an entry goes only while that
// listing holds it unchanged as well; the rest stays, as changed.
//
// Every entry goes through TakeAway, so what is unlinked is what was
// judged; one found replaced or changed at that moment stays, under its own
// name, and is named.
void removeAt(int parentFd, const QByteArray &name, const QString &displayPath, tw::OptionalError &first,
              Removed *removed = nullptr, const tw::SystemProtection::MountPoints *mounts = nullptr,
              const LUNItemIdentity *expected = nullptr, const tw::ListedEntry *listed = nullptr,
              tw::RemovalOutcome *outcome = nullptr, std::shared_ptr<const tw::FolderListing> copied = nullptr);

// Looks through the folder `name` (in parentFd), which must be the entry
// `expected`, without changing anything, for what keeps it from being moved
// whole: every mount point in it (tw::EntryVerdict::HoldsVolume) and, with a
// listing, every entry made or changed since the scan began; each is noted in
// `outcome`. Errors (an unreadable or too deep folder) go to `first`.
void surveyAt(int parentFd, const QByteArray &name, const QString &displayPath, const LUNItemIdentity &expected,
              const tw::ListedEntry *listed, tw::RemovalOutcome &outcome, tw::OptionalError &first);

// Copies sourceName (in sourceParent), which must be the entry `checked`, to
// targetName (in targetParent, a staging folder), which must not exist; stops
// at the first failure, a mount point met on the way included (checked as
// removeAt does). Set-uid and set-gid bits of what is not a folder are kept
// only when keepSetIds (the caller's rule for where the copy goes), the
// source's volume honours them (no nosuid) and the copy has the source's
// owner (and group); device nodes, sockets and root's FIFOs are refused with
// an error naming them. `made` is what the copy made under targetName, as
// made, from the moment it was made (a copy cut short included).
//
// With a listing (what a list showed of the source), only the entries inside
// that it holds unchanged are copied; `copied` (when given) gets every source
// entry the copy took whole, as it stood before and still stands after its
// copy, so that a move removes from the source only what its copy holds.
tw::OptionalError copyAt(int sourceParent, const QByteArray &sourceName, const QString &sourcePath,
                         const LUNItemIdentity &checked, int targetParent, const QByteArray &targetName,
                         bool keepSetIds, std::optional<LUNItemIdentity> &made,
                         const tw::ListedEntry *listed = nullptr, tw::FolderListing::Builder *copied = nullptr);

// ".<name>.tidewell-<random>": the name of a staging folder or of anything
// put back beside where it was.
QByteArray temporaryName(const QByteArray &name);

// Renames without replacing anything (EEXIST when `to` is taken); where the
// file system has no such rename, a name seen free is taken (what is renamed
// is the helper's, from a staging folder, so at worst one name of the holder
// is replaced).
bool renameToFreeName(int fromFd, const QByteArray &from, int toFd, const QByteArray &to);

// For a move's staging folder: where its item is taken from (the entry
// `name` of the folder open as `folder`, whose path is folderPath), the item
// as checked, and what the destination held when checked.
struct Taking {
    int folder = -1;
    QByteArray folderPath;
    QByteArray name;
    LUNItemIdentity item;
    std::optional<LUNItemIdentity> replaced;
};

// A folder of the helper's own (mode 0700), made beside an entry to hold it
// (or its copy) while nobody else may reach it. It is used only when what
// stands under its name right after is a folder of root's as closed and
// empty as the one made (LUNSafeFolder::openNewFolder: it may be another
// such folder exchanged in, which serves as well and is never given away),
// is known from then on by its descriptor, and takes away only what the
// helper itself put there and noted as its own; anything else keeps it in
// place, and the reply names it. It is journalled (LUNCopyJournal) from
// before it is made until it is gone or left on purpose, so that what a
// helper killed meanwhile leaves is swept when it starts again.
struct Staging {
    int holder = -1;       // the folder it lies in (not owned)
    QString holderPath;    // that folder's path, for messages
    QByteArray name;
    ScopedFd fd;
    LUNItemIdentity identity;
    LUNCopyJournal::Entry journal; // its entry, from make() until remove()

    // Makes it in holderFd (the folder holderPath names) for the entry
    // `forName`, opens it and checks that it is the folder made. `taking`:
    // a move's, which the sweep empties by giving back; otherwise what is put
    // in it is the helper's own making, which the sweep takes away whole.
    tw::OptionalError make(int holderFd, const QByteArray &holderPath, const QByteArray &forName, const QString &path,
                           const Taking *taking = nullptr);
    // Notes `entry` inside as the helper's own to take away (a copy it made,
    // or a replaced destination it checked), as it stands now.
    void own(const QByteArray &entry, const LUNItemIdentity &as);
    // Puts `entry` (inside) back into holderFd under `as`, or under a new
    // temporary name beside it when `as` is taken; the name it went to is in
    // `givenAs`. False with errno set when it stayed inside (ENOENT: nothing
    // there).
    bool giveBack(const QByteArray &entry, int holderFd, const QByteArray &as, QByteArray *givenAs = nullptr);
    // Takes away what the helper noted as its own (each only while it is
    // still what was noted), then the folder itself when that leaves it
    // empty and its name still holds it (one renamed away by someone else
    // stays where it went, empty, with a warning), and ends its journal
    // entry. False when it stays holding what is not the helper's to take
    // away.
    bool remove(const QString &path);
    // The folder's path, for messages.
    QString path() const;

private:
    std::vector<std::pair<QByteArray, LUNItemIdentity>> m_own;
};

// Sweeps what the staging journal's entries name, as a helper killed while
// they stood left it (see LUNCopyJournal), each entry on a thread of its own
// given up to `bound` (a mount that does not answer holds only its entry),
// and ends the entries it settles. Answers those it kept: an entry whose
// folder or staging folder cannot be reached as recorded now (moved, under a
// user's mount, still holding a user's item), or whose sweep has not ended.
QList<LUNCopyJournal::Entry> sweepStagingLeftovers(const QList<LUNCopyJournal::Entry> &entries,
                                                   std::chrono::milliseconds bound);

// The helper's start: `leftovers` (the journal read before it listens, so
// its own entries are never among them) are swept on a thread of their own
// once it listens, each within kSweepBound, and those kept are tried again
// every kSweepRetry for as long as the helper runs, and at its next start.
inline constexpr std::chrono::seconds kSweepBound{10};
inline constexpr std::chrono::minutes kSweepRetry{5};
void sweepStagingLeftoversWhileServing(QList<LUNCopyJournal::Entry> leftovers);

// Sweeps the whole journal now, waiting for each entry (tests).
void removeStagingLeftovers();

} // namespace LUNFileWalks
