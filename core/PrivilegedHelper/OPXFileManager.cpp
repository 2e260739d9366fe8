/*
 * Turns file operations into requests to the root helper, one request per item, each a selector
 * from LUNHelperProtocol with a positional argument list. The single-item methods build that list
 * and go through send(), which fits the caller's completion to the reply the communicator delivers
 * and passes the request to sendRequest(). The list methods loop over the single-item ones, so
 * three items give three independent requests and three completions, with nothing undone when one
 * of them fails. Connection state and queueing live in the base class.
 */
#include "core/PrivilegedHelper/OPXFileManager.h"

#include "core/XPC/LUNHelperProtocol.h"

OPXFileManager::OPXFileManager() : OPXPrivilegedHelperCommunicator(LUNHelperProtocol::kFileManagerRequestType) {}

OPXFileManager *OPXFileManager::defaultFileManager()
{
    // C++ runs this initialiser once even when several threads come here first; the instance is
    // not deleted.
    static OPXFileManager *instance = new OPXFileManager;
    // Returns at once when the client is connected or a check is under way. After a failed check
    // it starts a new one, which sendRequest() does not do by itself.
    instance->createConnectionAsync();
    return instance;
}

void OPXFileManager::send(const QString &selector, const QVariantList &arguments, const QUrl &url,
                          Completion completion, const QVariantMap &userInfo)
{
    // Stays empty without a completion, because the communicator tests the reply before calling
    // it; a wrapper around an empty function would pass that test and throw when run.
    ReplyBlock reply;
    if (completion) {
        reply = [completion = std::move(completion), url, userInfo](const tw::OptionalError &error,
                                                                    const QVariantMap &helperInfo) {
            // What a removal with a listing did travels beside the caller's own.
            if (!helperInfo.contains(tw::RemovalOutcome::kReplyKey)) {
                completion(url, error, userInfo);
                return;
            }
            // The captured map is const inside this lambda, hence the copy. A value the caller
            // already had under this key is replaced.
            QVariantMap info = userInfo;
            info.insert(tw::RemovalOutcome::kReplyKey, helperInfo.value(tw::RemovalOutcome::kReplyKey));
            completion(url, error, info);
        };
    }
    sendRequest(selector, arguments, std::move(reply));
}

void OPXFileManager::copyItem(const QUrl &from, const QUrl &to, Completion completion, const QVariantMap &userInfo,
                              const std::optional<tw::ListedEntry> &listed)
{
    QVariantList arguments{from, to};
    // The position carries the meaning: a listed entry travels as the third argument, after source
    // and destination.
    if (listed)
        arguments.append(listed->toMap());
    send(LUNHelperProtocol::kCopyItemSelector, arguments, from, std::move(completion), userInfo);
}

void OPXFileManager::moveItem(const QUrl &from, const QUrl &to, Completion completion, const QVariantMap &userInfo,
                              const std::optional<tw::ListedEntry> &listed)
{
    QVariantList arguments{from, to};
    if (listed)
        arguments.append(listed->toMap());
    send(LUNHelperProtocol::kMoveItemSelector, arguments, from, std::move(completion), userInfo);
}

void OPXFileManager::restoreItem(const QUrl &from, const QUrl &to, const QStringList &left, Completion completion,
                                 const QVariantMap &userInfo)
{
    // `left` goes as one nested list, so the request has three arguments whatever its length.
    send(LUNHelperProtocol::kRestoreItemSelector, {from, to, left}, from, std::move(completion), userInfo);
}

void OPXFileManager::removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo,
                                const std::optional<tw::ListedEntry> &listed)
{
    QVariantList arguments{url};
    if (listed)
        arguments.append(listed->toMap());
    send(LUNHelperProtocol::kRemoveItemSelector, arguments, url, std::move(completion), userInfo);
}

void OPXFileManager::changeMode(quint64 mode, const QUrl &url, Completion completion, const QVariantMap &userInfo)
{
    send(LUNHelperProtocol::kChangeModeSelector, {QVariant::fromValue<quint64>(mode), url}, url, std::move(completion),
         userInfo);
}

void OPXFileManager::changeOwner(const QString &owner, const QUrl &url, Completion completion,
                                 const QVariantMap &userInfo)
{
    send(LUNHelperProtocol::kChangeOwnerSelector, {owner, url}, url, std::move(completion), userInfo);
}

namespace {

// What a list showed of the item at `url`, when it shows it.
std::optional<tw::ListedEntry> listedFor(const QUrl &url, const QList<tw::ListedEntry> &listed)
{
    std::optional<tw::ListedEntry> entry;
    // There is no early exit, so of two entries with the same path the later one counts. Without a
    // match the result is empty and the item is sent without an entry.
    for (const tw::ListedEntry &candidate : listed) {
        if (candidate.path == url.toLocalFile())
            entry = candidate;
    }
    return entry;
}

} // namespace

void OPXFileManager::copyItems(const QList<QUrl> &from, const QList<QUrl> &to, Completion completion,
                               const QVariantMap &userInfo, const QList<tw::ListedEntry> &listed)
{
    // `completion` is copied for each item, not moved, since every request needs its own.
    for (qsizetype i = 0; i < from.size() && i < to.size(); ++i)
        copyItem(from[i], to[i], completion, userInfo, listedFor(from[i], listed));
}

void OPXFileManager::moveItems(const QList<QUrl> &from, const QList<QUrl> &to, Completion completion,
                               const QVariantMap &userInfo, const QList<tw::ListedEntry> &listed)
{
    for (qsizetype i = 0; i < from.size() && i < to.size(); ++i)
        moveItem(from[i], to[i], completion, userInfo, listedFor(from[i], listed));
}

void OPXFileManager::removeItems(const QList<QUrl> &urls, Completion completion, const QVariantMap &userInfo)
{
    for (const QUrl &url : urls)
        removeFile(url, completion, userInfo);
}
