#include "LUNFileManager.h"

#include "LUNFileOperations.h"

#include <QFile>

LUNFileManager &LUNFileManager::defaultFileManager()
{
    static LUNFileManager *manager = new LUNFileManager; // lives until the process ends
    return *manager;
}

LUNFileManager::LUNFileManager() : m_operationQueue(QStringLiteral("LUNFileManager"))
{
    m_operationQueue.setMaxConcurrentOperationCount(1);
}

void LUNFileManager::enqueue(const QByteArray &path, std::function<tw::OptionalError()> work, Completion completion)
{
    m_operationQueue.addOperationWithBlock([path, work = std::move(work), completion = std::move(completion)] {
        const tw::OptionalError error = work();
        if (completion)
            completion(QFile::decodeName(path), error);
    });
}

void LUNFileManager::moveItem(const QByteArray &source, const QByteArray &destination, Completion completion)
{
    enqueue(source, [=] { return LUNFileOperations::moveItem(source, destination); }, std::move(completion));
}

void LUNFileManager::copyItem(const QByteArray &source, const QByteArray &destination, Completion completion)
{
    enqueue(source, [=] { return LUNFileOperations::copyItem(source, destination); }, std::move(completion));
}

void LUNFileManager::removeItem(const QByteArray &path, Completion completion)
{
    enqueue(path, [=] { return LUNFileOperations::removeItem(path); }, std::move(completion));
}

void LUNFileManager::changeMode(quint64 mode, const QByteArray &path, uid_t requester, Completion completion)
{
    enqueue(path, [=] { return LUNFileOperations::changeMode(mode, path, requester); }, std::move(completion));
}

void LUNFileManager::changeOwner(const QString &owner, const QByteArray &path, uid_t requester, Completion completion)
{
    enqueue(path, [=] { return LUNFileOperations::changeOwner(owner, path, requester); }, std::move(completion));
}
