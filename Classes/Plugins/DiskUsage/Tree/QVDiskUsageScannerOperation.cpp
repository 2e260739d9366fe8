#include "Classes/Plugins/DiskUsage/Tree/QVDiskUsageScannerOperation.h"

#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/ListedEntry.h"

#include <QFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QVDiskUsageScannerOperation::QVDiskUsageScannerOperation(const QVDiskUsageFileNode::Ptr &rootNode,
                                                         const QUrl &rootURL,
                                                         std::shared_ptr<QVDiskUsageInodeSet> inodes,
                                                         qint64 scanStarted)
    : m_rootNode(rootNode), m_rootURL(rootURL), m_inodes(std::move(inodes)), m_scanStarted(scanStarted)
{
}

void QVDiskUsageScannerOperation::main()
{
    const QVDiskUsageFileNode::Ptr folder = m_rootNode;
    if (!folder)
        return;
    QList<QVDiskUsageFileNode::Ptr> children;
    quint64 filesSum = 0;
    // What the listing shows of each entry, with when the scan began: a
    // removal takes an entry only while it is still that entry.
    const qint64 listingStarted = m_scanStarted ? m_scanStarted : tw::scanStartNow();
    // A file whose volume's times cannot tell a rewrite is listed with its
    // seal (EntryIdentity::sealNeeded), read through the folder; each volume
    // is asked once, and only such files are read.
    tw::ListingSealer sealer(listingStarted);
    const int folderFd = ::open(folder->nativePath().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    const auto closeFolder = qScopeGuard([folderFd] {
        if (folderFd >= 0)
            ::close(folderFd);
    });
    // The folder's own bytes, so a name that is not UTF-8 is listed as it is.
    // In name order, which the size sort keeps among equal sizes.
    tw::DirectoryEnumerator walker(QFile::decodeName(folder->nativePath()),
                                   tw::DirectoryEnumerator::SkipsSubdirectoryDescendants |
                                       tw::DirectoryEnumerator::NamesOnly | tw::DirectoryEnumerator::SortsByName);
    walker.setCancellationCheck([this] { return isCancelled(); });
    walker.walk([&](const tw::DirectoryEntry &entry) {
        auto node = QVDiskUsageFileNode::node();
        node->setNames(entry.nativeName, entry.name);
        if (auto identity = tw::EntryIdentity::fromEntry(entry)) {
            if (folderFd >= 0)
                sealer.seal(*identity, folderFd, entry.nativeName.constData());
            else if (identity->type == S_IFREG)
                identity->sealKind = tw::Seal::Content; // one no remover matches: it stays
            node->setListedEntry(*identity, listingStarted);
        }
        folder->addChild(node);
        if (!entry.isDirectory()) {
            node->setOwnSize(quint64(std::max<qint64>(entry.size, 0)));
            const bool counted =
                entry.links < 2 || !m_inodes || m_inodes->insert(quint64(entry.device), quint64(entry.inode));
            if (counted)
                filesSum += node->size();
            node->setScaningState(1);
        }
        node->setIsDirectory(entry.isDirectory());
        children.append(node);
        if (entry.isDirectory())
            m_subFolders.append(node);
        return tw::DirectoryEnumerator::Action::Continue;
    });
    folder->setChildObjects(children);
    if (filesSum)
        folder->addToSize(filesSum);
    if (isCancelled())
        return;
    if (m_subFolders.isEmpty())
        folder->setScaningState(1);
    folder->updateScanState();
}
