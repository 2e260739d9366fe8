#include "LoginHelper/OPXDirectorySizeCalculator.h"

#include "core/Extensions/LUNURLResource.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

OPXDirectorySizeCalculator::OPXDirectorySizeCalculator(const QString &path, QObject *parent)
    : QObject(parent), m_path(path)
{
}

quint64 OPXDirectorySizeCalculator::calculate() const
{
    return m_path.isEmpty() ? 0 : lun_folderSize(m_path);
}

void OPXDirectorySizeCalculator::calculateWithCompletionBlock(Completion completion)
{
    m_calculating = true;
    QPointer<OPXDirectorySizeCalculator> self(this);
    const QString path = m_path;
    QThreadPool::globalInstance()->start([self, path, completion = std::move(completion)]() mutable {
        const quint64 size = path.isEmpty() ? 0 : lun_folderSize(path);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, size, completion = std::move(completion)] {
            if (!self)
                return;
            self->m_calculating = false;
            if (completion)
                completion(size);
        }, Qt::QueuedConnection);
    });
}
