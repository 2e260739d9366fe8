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
// A chosen entry whose kind changed since the scan (a file now a folder, or
// the reverse) stays too, like a folder. An entry gone since the scan is
// still sent (its removal fails and its node stays, as for any failure).
//
// Sizes are the logical sizes read on disk while deciding (a file with
// several hard links counts once per plan, as the scan counts it), so the
// space reported, and what a restore point holds, is that of what goes.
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

    // What goes, in tree order.
    QList<Item> items;
    // Chosen entries that stay (each once, in tree order): folders holding
    // something not listed, and entries whose kind changed.
    QList<QVDiskUsageFileNode::Ptr> kept;

    static QVDiskUsageRemovalPlan make(const QList<QVDiskUsageFileNode::Ptr> &chosen);

    QList<QVDiskUsageFileNode::Ptr> nodes() const;
    quint64 bytes() const;
};

// The kept entries' sentence, for the confirmation and the closing line:
// "Music was kept: it holds items that were not listed." Empty without any.
QString QVDiskUsageKeptText(const QList<QVDiskUsageFileNode::Ptr> &kept);
// The confirmation's text: how many items go, which, and the space they take,
// then the kept sentence.
QString QVDiskUsageConfirmationText(const QVDiskUsageRemovalPlan &plan);
// The closing line, in sentences: how many items went and which (`names`, in
// the plan's order, listed as the confirmation lists them), the space that
// came back, then the kept sentence. "2 items removed: F, a. Amount of hard
// disk space recovered: 400 bytes. G was kept: it holds items that were not
// listed."
QString QVDiskUsageClosingText(quint64 removedCount, quint64 freedBytes, const QStringList &names,
                               const QList<QVDiskUsageFileNode::Ptr> &kept);
// After a removal, the kept entries still in the tree (in tree order), with
// what each kept folder now holds on disk (nullopt for a kept file, whose
// size stands): a folder shows that size, and an entry that lists nothing
// any more is unchecked (another's state follows what it still lists). Main
// thread.
void QVDiskUsageSettleKept(const QList<QVDiskUsageFileNode::Ptr> &kept, const QList<std::optional<quint64>> &held);
