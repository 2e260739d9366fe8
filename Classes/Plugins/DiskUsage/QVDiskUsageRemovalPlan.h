#pragma once
// What a Disk Usage removal takes, decided against the disk as it is at that
// moment. The user chooses nodes (the topmost checked ones, nodesToRemove);
// everything listed below a checked node is checked too. A chosen folder goes
// whole only when every entry in it on disk, at any depth, is an entry the
// scan listed there, of the same kind (folder, or file and link). Otherwise
// the folder stays, with whatever was not listed, and its listed entries are
// taken one by one under the same rule. So a file made after the scan, or a
// folder that cannot be read, keeps its folder; nothing goes that the browser
// did not show checked.
//
// A chosen entry whose kind changed since the scan (a file now a folder, a
// folder now a link, or the reverse) stays too, and so does one whose facts
// cannot be read; each kept entry carries why it stays. An entry gone since
// the scan is still sent (its removal fails and its node stays, as for any
// failure). A mount point (another volume, or a folder bound there, whenever
// it was mounted) is never taken: it stays, and a folder holding one at any
// depth stays with it, its other entries taken under the same rule.
//
// Sizes are the logical sizes read on disk while deciding, so the space
// reported is that of what goes: a file with several hard links counts once,
// and only when the plan takes every one of its names (one that keeps a name
// elsewhere frees nothing).
//
// Any thread: reads the tree (which no scan changes during a removal) and the
// file system only; QVDiskUsageSettleKept alone changes the tree.

#include "Classes/Plugins/DiskUsage/Tree/QVDiskUsageFileNode.h"

#include <QList>
#include <QStringList>
#include <optional>

struct QVDiskUsageRemovalPlan {
    struct Item {
        QVDiskUsageFileNode::Ptr node;
        quint64 bytes = 0;
    };

    // Why a chosen entry stays.
    enum class Reason {
        NotListed,   // a folder holding something the scan did not list there
        HoldsVolume, // a folder holding a mount point
        Volume,      // a mount point
        Changed,     // of another kind than listed (a folder now a link, …)
        Unreadable   // its facts cannot be read
    };
    struct Kept {
        QVDiskUsageFileNode::Ptr node;
        Reason reason = Reason::NotListed;
    };

    // What goes, in tree order.
    QList<Item> items;
    // Chosen entries that stay, each once, in tree order.
    QList<Kept> kept;

    static QVDiskUsageRemovalPlan make(const QList<QVDiskUsageFileNode::Ptr> &chosen);

    QList<QVDiskUsageFileNode::Ptr> nodes() const;
    quint64 bytes() const;
};

// The kept entries' sentences, one per reason, for the confirmation and the
// closing line: "Music was kept: it holds items that were not listed. Photos
// was kept: it changed since the scan." (a mount point and a folder holding
// one: "… holds another volume."). Empty without any.
QString QVDiskUsageKeptText(const QList<QVDiskUsageRemovalPlan::Kept> &kept);
// The confirmation's text: how many items go, which, and the space they take,
// then the kept sentences.
QString QVDiskUsageConfirmationText(const QVDiskUsageRemovalPlan &plan);
// The closing line, in sentences: how many items went and which (`names`, in
// the plan's order, listed as the confirmation lists them), the space that
// came back, then the kept sentences. "2 items removed: F, a. Amount of hard
// disk space recovered: 400 bytes. G was kept: it holds items that were not
// listed."
QString QVDiskUsageClosingText(quint64 removedCount, quint64 freedBytes, const QStringList &names,
                               const QList<QVDiskUsageRemovalPlan::Kept> &kept);
// What each kept entry holds on disk now, read without following links: a
// folder's contents, a file's or link's own size; nullopt where the entry
// could not be read (its size stands). Any thread; blocks while it reads.
QList<std::optional<quint64>> QVDiskUsageMeasureKept(const QList<QVDiskUsageRemovalPlan::Kept> &kept);
// After a removal, the kept entries still in the tree (in tree order), with
// `held` from QVDiskUsageMeasureKept: each shows that size and is unchecked
// where nothing of it went. A folder that held something not listed, or a
// mount point, keeps the state of what it still lists (a failed removal
// stays checked); a mount point is unchecked with what it lists; an entry
// that changed since the scan no longer lists what was listed in it, so it
// is unchecked with no children, as a new scan would show it; one that could
// not be read is unchecked with what it lists. Main thread.
void QVDiskUsageSettleKept(const QList<QVDiskUsageRemovalPlan::Kept> &kept,
                           const QList<std::optional<quint64>> &held);
