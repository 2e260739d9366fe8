#pragma once
// Lists one folder of a disk-usage scan, one level deep, hidden entries
// included: a node per entry, linked to the folder node; files and links
// (links are never followed, a link to a folder counts as a file of its own
// size) are sized and scanned at once, and their sum is added to the folder
// and every ancestor in one step. The children list is published once, also
// when the listing was cancelled; subfolders (packages included, which are
// listed and summed like any folder) are handed back in findedSubFolders.
// A folder without subfolders is scanned when its listing ends; a cancelled
// listing leaves it not scanned.
//
// With a shared inode set, a file with several hard links adds to the
// folders once per scan (the first entry met); other entries show their size
// and add nothing. Unreadable folders list nothing.
//
// Threads: main() on a worker of the tool's queue; the tool reads
// findedSubFolders in the completion.

#include "Classes/Plugins/DiskUsage/Tree/QVDiskUsageFileNode.h"
#include "Platform/Foundation/Operation.h"

#include <QMutex>
#include <QSet>
#include <QUrl>
#include <utility>

// The (device, inode) pairs of multiply linked files already counted.
class QVDiskUsageInodeSet {
public:
    // True the first time a pair is seen.
    bool insert(quint64 device, quint64 inode)
    {
        QMutexLocker lock(&m_mutex);
        const auto key = std::make_pair(device, inode);
        if (m_seen.contains(key))
            return false;
        m_seen.insert(key);
        return true;
    }

private:
    QMutex m_mutex;
    QSet<std::pair<quint64, quint64>> m_seen;
};

class QVDiskUsageScannerOperation : public tw::Operation {
public:
    // scanStarted: when the scan began (tw::scanStartNow), which every node
    // listed carries with its entry's identity; 0: when this listing began.
    QVDiskUsageScannerOperation(const QVDiskUsageFileNode::Ptr &rootNode, const QUrl &rootURL,
                                std::shared_ptr<QVDiskUsageInodeSet> inodes = {}, qint64 scanStarted = 0);

    QVDiskUsageFileNode::Ptr rootNode() const { return m_rootNode; }
    QUrl rootURL() const { return m_rootURL; }
    QList<QVDiskUsageFileNode::Ptr> findedSubFolders() const { return m_subFolders; }

    void main() override;

private:
    QVDiskUsageFileNode::Ptr m_rootNode;
    QUrl m_rootURL;
    std::shared_ptr<QVDiskUsageInodeSet> m_inodes;
    qint64 m_scanStarted = 0;
    QList<QVDiskUsageFileNode::Ptr> m_subFolders;
};
