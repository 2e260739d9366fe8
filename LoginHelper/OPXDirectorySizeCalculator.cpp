/*
 * Adds up folder sizes, either at once on the calling thread or on the global pool with the result
 * handed back through the main event loop.
 */
#include "LoginHelper/OPXDirectorySizeCalculator.h"

#include "core/Extensions/LUNURLResource.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

OPXDirectorySizeCalculator::OPXDirectorySizeCalculator(const QString &path, QObject *parent)
    : QObject(parent)
{
    setPath(path);
}

quint64 OPXDirectorySizeCalculator::sum(const QStringList &paths)
{
    quint64 size = 0;
    for (const QString &path : paths)
        size += path.isEmpty() ? 0 : lun_folderSize(path);
    return size;
}

quint64 OPXDirectorySizeCalculator::calculate() const
{
    return sum(m_paths);
}

void OPXDirectorySizeCalculator::calculateWithCompletionBlock(Completion completion)
{
    m_calculating = true;
    QPointer<OPXDirectorySizeCalculator> self(this);
    // A copy, so setPaths() during the run neither races with the worker nor changes what it sums.
    const QStringList paths = m_paths;
    QThreadPool::globalInstance()->start([self, paths, completion = std::move(completion)]() mutable {
        const quint64 size = sum(paths);
        // Posted to the application object, not to self, which may already be gone.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, size, completion = std::move(completion)] {
            if (!self)
                return;
            // Cleared before the block, which may ask for the next measure.
            self->m_calculating = false;
            if (completion)
                completion(size);
        }, Qt::QueuedConnection);
    });
}
