#include "QVDuplicatesFindOperation.h"

#include "Platform/Foundation/Dispatch.h"

QVDuplicatesFindOperation::QVDuplicatesFindOperation(QVDuplicatesPreferencesData::Ptr settings, QString supportFolder)
    : OPXDuplicatesFinderBaseOperation(std::move(settings), std::move(supportFolder))
    , m_progress(LUNProgress::progress())
{
}

void QVDuplicatesFindOperation::setDelegate(DuplicatesFinderProtocol *delegate)
{
    QMutexLocker lock(&m_mutex);
    m_delegate = delegate;
}

QVDuplicateItem::List QVDuplicatesFindOperation::foundedDuplicates() const
{
    QMutexLocker lock(&m_mutex);
    return m_foundedDuplicates;
}

OPXDuplicatesFinderBaseOperation::SizeGroups QVDuplicatesFindOperation::groupsOfFileSizes() const
{
    QMutexLocker lock(&m_mutex);
    return m_groupsOfFileSizes;
}

LUNProgress::Ptr QVDuplicatesFindOperation::progress() const
{
    QMutexLocker lock(&m_mutex);
    return m_progress;
}

QVDuplicateItem::Ptr QVDuplicatesFindOperation::determineFileAndItParametersInThePath(const FileRef &file)
{
    auto member = std::make_shared<QVDuplicateItem>();
    const QUrl url = QUrl::fromLocalFile(file.path);
    member->setURL(url);
    member->setName(file.path.mid(file.path.lastIndexOf(QLatin1Char('/')) + 1));
    member->setSize(quint64(file.size));
    member->device = file.device;
    member->inode = file.inode;
    member->modificationTime = file.modificationTime;
    return member;
}

QVDuplicateItem::List QVDuplicatesFindOperation::findDuplicatesInArrayWithPathes(const SizeGroup &files) const
{
    QVDuplicateItem::List groups;
    if (files.size() < 2)
        return groups;
    for (const std::vector<int> &set : duplicateSetsInSizeGroup(files)) {
        const QVDuplicateItem::Ptr head = QVDuplicateItem::head();
        quint64 total = 0;
        for (int index : set) {
            const QVDuplicateItem::Ptr member = determineFileAndItParametersInThePath(files[size_t(index)]);
            total += member->size();
            head->addChild(member);
        }
        const QVDuplicateItem::Ptr first = head->childObjects().constFirst();
        head->setURL(first->URL());
        head->setName(first->name());
        head->setSize(total);
        head->setCheckStateDirectly(QVDuplicateItem::Mixed);
        const QVDuplicateItem::List members = head->childObjects();
        for (qsizetype i = 0; i < members.size(); ++i)
            members.at(i)->setCheckStateDirectly(i == 0 ? QVDuplicateItem::Unchecked : QVDuplicateItem::Checked);
        groups.append(head);
    }
    return groups;
}

void QVDuplicatesFindOperation::deliver(const QVDuplicateItem::List &batch)
{
    QMutexLocker lock(&m_mutex);
    if (m_delegate)
        m_delegate->updateDuplicatesInfo(batch);
}

void QVDuplicatesFindOperation::main()
{
    tw::dispatch::mainSync([this] {
        DuplicatesFinderProtocol *delegate = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            delegate = m_delegate;
        }
        if (delegate)
            delegate->duplicatesWillBeginSearching();
    });

    const LUNProgress::Ptr progress = this->progress();
    progress->setCancellable(false);
    progress->becomeCurrent();

    const SizeGroups groups = determineGroupsOfFileSizesInDirectoryWithURL(searchURL().toLocalFile());
    {
        QMutexLocker lock(&m_mutex);
        m_groupsOfFileSizes = groups;
    }
    progress->setTotalUnitCount(qint64(groups.size()));
    progress->setCompletedUnitCount(0);

    QVDuplicateItem::List batch;
    qint64 found = 0;
    for (const auto &[size, files] : groups) {
        if (isCancelled())
            break;
        tw::dispatch::mainAsync([progress] {
            std::lock_guard<LUNProgress> lock(*progress);
            progress->setCompletedUnitCount(progress->completedUnitCount() + 1);
        });
        for (const QVDuplicateItem::Ptr &group : findDuplicatesInArrayWithPathes(files)) {
            const QVDuplicateItem::Ptr head = QVDuplicateItem::head();
            head->setURL(group->URL());
            head->setName(group->name());
            head->setSize(group->size());
            head->setCheckStateDirectly(QVDuplicateItem::Mixed);
            {
                QMutexLocker lock(&m_mutex);
                m_foundedDuplicates.append(group);
            }
            batch.append(head);
            if (found % kBatchSize == 0) {
                deliver(batch);
                batch.clear();
            }
            ++found;
        }
    }
    deliver(batch);
    progress->resignCurrent();
}
