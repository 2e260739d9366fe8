/*
 * Stands between the caller of a removal and the engine, which receives this object and reports
 * back through it. Reports go on to whichever callbacks were set, and the error kept here goes
 * along with each completion.
 */
#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"

#include "FileSystemHelper/Components/SecureRemover/SRMEngine.h"
#include "FileSystemHelper/Components/SecureRemover/SecureRemoverError.h"

void LUNSRMWrapper::removeItems(const QStringList &paths, int secureLevel,
                                ProgressBlock progressBlock, CompletionBlock completionBlock,
                                StartBlock startBlock)
{
    // Stored before the engine starts, because it reports through them while it runs.
    m_progressBlock = std::move(progressBlock);
    m_completionBlock = std::move(completionBlock);
    m_startBlock = std::move(startBlock);
    srm::removeItems(paths, flagsForLevel(secureLevel), *this);
}

quint32 LUNSRMWrapper::flagsForLevel(int secureLevel)
{
    // Levels differ only in the mode: 2 gives force, recursive and DoD. Negative levels also end
    // in the default, Gutmann.
    const quint32 base = srm::kForce | srm::kRecursive;
    switch (secureLevel) {
    case 0:
        return base | srm::kSimpleMode;
    case 1:
        return base | srm::kOpenBSDMode;
    case 2:
        return base | srm::kDoDMode;
    case 3:
        return base | srm::kDoEMode;
    default:
        return base | srm::kGutmannMode;
    }
}

void LUNSRMWrapper::reportStart(const QString &path)
{
    if (m_startBlock)
        m_startBlock(path);
}

void LUNSRMWrapper::reportProgress(const QString &path, double progress)
{
    if (m_progressBlock)
        m_progressBlock(path, progress);
}

void LUNSRMWrapper::reportCompletion(const QString &path)
{
    // The kept error is passed even for an entry that went well after an earlier failure.
    if (m_completionBlock)
        m_completionBlock(path, m_error);
}

void LUNSRMWrapper::reportCompletionWithError(const QString &path, const tw::OptionalError &error)
{
    // Overwrites unconditionally, so an empty error clears the one kept before.
    m_error = error;
    reportCompletion(path);
}

void LUNSRMWrapper::reportCompletionWithErrorCode(const QString &path, int code)
{
    setErrorWithCode(code);
    reportCompletion(path);
}

void LUNSRMWrapper::setErrorWithCode(int code)
{
    // The first error wins: a second code leaves the kept one unchanged.
    if (!m_error)
        m_error = SecureRemoverError::errorWithCode(code);
}

void LUNSRMWrapper::reportNotOverwritten(NotOverwritten why, const QString &path)
{
    m_notOverwritten[int(why)].add(path);
}

const LUNFileWalks::Removed &LUNSRMWrapper::notOverwritten(NotOverwritten why) const
{
    // A shared empty record lets the method return a reference for a kind never reported, without
    // inserting one.
    static const LUNFileWalks::Removed none;
    const auto found = m_notOverwritten.constFind(int(why));
    return found == m_notOverwritten.constEnd() ? none : found.value();
}

const tw::ListedEntry *LUNSRMWrapper::listedEntry(const QString &path) const
{
    const auto found = m_listed.constFind(path);
    // Points into the hash, so it must not be held across a later setListedEntry.
    return found == m_listed.constEnd() ? nullptr : &found.value();
}
