#include "LUNServerRequestsExecutor.h"

#include "LUNFileManager.h"
#include "LUNRestoreRecords.h"
#include "LUNPrivilegedTaskExecutor.h"
#include "LUNServerArgumentsParser.h"

#include "FileSystemHelper/Components/SecureRemover/LUNSecureRemover.h"
#include "Platform/Foundation/ListedEntry.h"
#include "core/XPC/LUNHelperProtocol.h"
#include "core/XPC/LUNXPCServer.h"

#include <QFile>
#include <QUrl>
#include <cmath>
#include <vector>

using namespace LUNHelperProtocol;

namespace {

using Reply = std::function<void(const tw::OptionalError &error, const QVariantMap &userInfo)>;

// Argument readers: nothing when the value is not of the expected kind.
// A file URL names exactly its path: no host, query or fragment, no NUL,
// and its percent-encoded bytes taken as they are (names need not be UTF-8).
std::optional<QByteArray> filePath(const QVariant &value)
{
    if (value.typeId() != QMetaType::QUrl)
        return std::nullopt;
    const QUrl url = value.toUrl();
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.host().isEmpty() || url.hasQuery()
        || url.hasFragment() || !url.userInfo().isEmpty() || url.port() != -1)
        return std::nullopt;
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!path.startsWith('/') || path.contains('\0'))
        return std::nullopt;
    return path;
}

// A string holding a NUL would name something else once it reaches a
// system call: refused.
std::optional<QString> string(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString || value.toString().contains(QChar(0)))
        return std::nullopt;
    return value.toString();
}

std::optional<QString> absolutePath(const QVariant &value)
{
    auto path = string(value);
    if (!path || !path->startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}

std::optional<qint64> wholeNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number < 0 || number > 1e15 || std::floor(number) != number)
            return std::nullopt;
        return qint64(number);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> stringArray(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant &member : value.toList()) {
        if (member.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(member.toString());
    }
    return strings;
}

// What a list showed of the item a removal or move is for; the request's
// path is the one acted on (and named).
std::optional<tw::ListedEntry> listedEntry(const QVariant &value, const QByteArray &path)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    auto listed = tw::ListedEntry::fromMap(value.toMap());
    if (listed)
        listed->path = QFile::decodeName(path);
    return listed;
}

// Whatever removes, moves into a restore point or shreds an item a list
// showed takes only what the list showed: the request must say what that was
// (for a folder, what the scan saw inside it). One without is refused here,
// for every tool alike, before anything is looked at.
tw::Error unlisted(const QByteArray &path, bool folderWithoutInside)
{
    const QString name = QFile::decodeName(path);
    const QString description = folderWithoutInside
        ? QStringLiteral("%1: the request does not say what the list showed inside the folder; %2")
              .arg(name, kUnlistedRefusalEnd)
        : QStringLiteral("%1: the request does not say what the list showed of the item; %2")
              .arg(name, kUnlistedRefusalEnd);
    qWarning("%s", qPrintable(description));
    return tw::Error(kFileSystemHelperErrorDomain, EINVAL, description);
}

// The listing a removal, a move into a restore point or a shred must carry:
// nothing, with the refusal already answered, when there is none or it is
// not whole. False: the argument is not a listing at all.
bool requiredListing(const QVariantList &arguments, qsizetype at, const QByteArray &path, const Reply &reply,
                     std::optional<tw::ListedEntry> &listed)
{
    if (arguments.size() <= at) {
        reply(unlisted(path, false), {});
        return true;
    }
    listed = listedEntry(arguments[at], path);
    if (!listed)
        return false;
    if (!listed->isComplete()) {
        listed.reset();
        reply(unlisted(path, true), {});
    }
    return true;
}

// A path as the operation itself works it out, "." and ".." resolved.
QByteArray normalPath(const QByteArray &path)
{
    QByteArray normal;
    for (const QByteArray &part : LUNFileOperations::pathComponents(path))
        normal += '/' + part;
    return normal;
}

// The product's own files, which no list shows: what lies in the restore
// points folder, where the helper's own records say what may come out and
// where to. A move out of there is a restore, which needs no listing.
bool isInRestorePoints(const QByteArray &source)
{
    return LUNRestoreRecords::isInsideRestorePoints(normalPath(source));
}

// A removal without a listing deletes (part of) a restore point, as its
// question named it, only where the helper's own records name that point's
// folder; any other folder, whatever its path spells (a user's own folder
// named like a point, a point the helper has no record of), goes only with
// a listing, as every removal does. The removal checks the point again on
// the descriptor it then works through (removeFromRecordedPoint).
bool isRecordedRestorePoint(const QByteArray &path)
{
    return LUNRestoreRecords::isRecordedPoint(normalPath(path));
}

// The file manager reports (path, error); the protocol carries no user-info.
LUNFileManager::Completion fileReply(Reply reply)
{
    return [reply = std::move(reply)](const QString &, const tw::OptionalError &error) { reply(error, {}); };
}

// A removal or move with a listing also says what went and what stayed.
LUNFileManager::ListedCompletion listedReply(Reply reply)
{
    return [reply = std::move(reply)](const QString &, const tw::OptionalError &error, const tw::RemovalOutcome &outcome) {
        reply(error, {{tw::RemovalOutcome::kReplyKey, outcome.toMap()}});
    };
}

// Starts the operation for the user `requester` (the peer's uid) and returns
// true, or returns false when the arguments do not fit it.
using Invoke = bool (*)(const QVariantList &arguments, uid_t requester, Reply reply);

struct OperationEntry {
    LUNRequestTarget target;
    const QString *selector;
    qsizetype argumentCount;
    Invoke invoke;
    qsizetype optionalCount = 0; // arguments that may follow, last first left out
};

const std::vector<OperationEntry> &operationTable()
{
    static const std::vector<OperationEntry> table = {
        {LUNRequestTarget::FileManager, &kCopyItemSelector, 2,
         [](const QVariantList &a, uid_t, Reply reply) {
             const auto source = filePath(a[0]), destination = filePath(a[1]);
             if (!source || !destination)
                 return false;
             // Optionally, what the list showed of the item: copied only
             // while it is still that.
             std::optional<tw::ListedEntry> listed;
             if (a.size() > 2 && !(listed = listedEntry(a[2], *source)))
                 return false;
             LUNFileManager::defaultFileManager().copyItem(*source, *destination, fileReply(std::move(reply)), listed);
             return true;
         },
         1},
        {LUNRequestTarget::FileManager, &kMoveItemSelector, 2,
         [](const QVariantList &a, uid_t, Reply reply) {
             const auto source = filePath(a[0]), destination = filePath(a[1]);
             if (!source || !destination)
                 return false;
             if (a.size() == 2 && isInRestorePoints(*source)) {
                 LUNFileManager::defaultFileManager().moveItem(*source, *destination, fileReply(std::move(reply)));
                 return true;
             }
             std::optional<tw::ListedEntry> listed;
             if (!requiredListing(a, 2, *source, reply, listed))
                 return false;
             if (listed)
                 LUNFileManager::defaultFileManager().moveListed(*source, *destination, *listed,
                                                                 listedReply(std::move(reply)));
             return true;
         },
         1},
        {LUNRequestTarget::FileManager, &kRestoreItemSelector, 3,
         [](const QVariantList &a, uid_t, Reply reply) {
             const auto source = filePath(a[0]), destination = filePath(a[1]);
             const auto left = stringArray(a[2]);
             if (!source || !destination || !left || left->size() != 4)
                 return false;
             LUNFileOperations::LeftInPlace replacing;
             bool device = false, inode = false, size = false;
             replacing.sha256 = QByteArray::fromHex(left->at(0).toLatin1());
             replacing.device = left->at(1).toULongLong(&device);
             replacing.inode = left->at(2).toULongLong(&inode);
             replacing.size = left->at(3).toULongLong(&size);
             if (replacing.sha256.size() != 32 || !device || !inode || !size)
                 return false;
             LUNFileManager::defaultFileManager().restoreItem(*source, *destination, replacing,
                                                              fileReply(std::move(reply)));
             return true;
         }},
        {LUNRequestTarget::FileManager, &kRemoveItemSelector, 1,
         [](const QVariantList &a, uid_t, Reply reply) {
             const auto path = filePath(a[0]);
             if (!path)
                 return false;
             if (a.size() == 1 && isRecordedRestorePoint(*path)) {
                 LUNFileManager::defaultFileManager().removeFromRecordedPoint(*path, fileReply(std::move(reply)));
                 return true;
             }
             std::optional<tw::ListedEntry> listed;
             if (!requiredListing(a, 1, *path, reply, listed))
                 return false;
             if (listed)
                 LUNFileManager::defaultFileManager().removeListed(*path, *listed, listedReply(std::move(reply)));
             return true;
         },
         1},
        {LUNRequestTarget::FileManager, &kChangeModeSelector, 2,
         [](const QVariantList &a, uid_t requester, Reply reply) {
             const auto mode = wholeNumber(a[0]);
             const auto path = filePath(a[1]);
             if (!mode || !path)
                 return false;
             LUNFileManager::defaultFileManager().changeMode(quint64(*mode), *path, requester,
                                                             fileReply(std::move(reply)));
             return true;
         }},
        {LUNRequestTarget::FileManager, &kChangeOwnerSelector, 2,
         [](const QVariantList &a, uid_t requester, Reply reply) {
             const auto owner = string(a[0]);
             const auto path = filePath(a[1]);
             if (!owner || !path)
                 return false;
             LUNFileManager::defaultFileManager().changeOwner(*owner, *path, requester, fileReply(std::move(reply)));
             return true;
         }},
        {LUNRequestTarget::PrivilegedTask, &kExecuteScriptSelector, 2,
         [](const QVariantList &a, uid_t, Reply reply) {
             const auto path = absolutePath(a[0]);
             const auto arguments = stringArray(a[1]);
             if (!path || !arguments)
                 return false;
             LUNPrivilegedTaskExecutor::sharedExecutor().executeScript(*path, *arguments, std::move(reply));
             return true;
         }},
        {LUNRequestTarget::PrivilegedTask, &kStateForTaskSelector, 1,
         [](const QVariantList &a, uid_t, Reply reply) {
             const auto path = string(a[0]);
             if (!path)
                 return false;
             LUNPrivilegedTaskExecutor::sharedExecutor().stateForTaskPath(*path, std::move(reply));
             return true;
         }},
        {LUNRequestTarget::PrivilegedTask, &kCancelOperationSelector, 1,
         [](const QVariantList &a, uid_t, Reply reply) {
             const auto path = string(a[0]);
             if (!path)
                 return false;
             LUNPrivilegedTaskExecutor::sharedExecutor().cancelOperationForPath(*path, std::move(reply));
             return true;
         }},
        {LUNRequestTarget::SecureRemover, &kSecureRemoveSelector, 2,
         [](const QVariantList &a, uid_t, Reply reply) {
             const auto path = absolutePath(a[0]);
             const auto level = wholeNumber(a[1]);
             if (!path || !level || *level > 2)
                 return false;
             // What the user was shown of the path.
             std::optional<tw::ListedEntry> listed;
             if (!requiredListing(a, 2, QFile::encodeName(*path), reply, listed))
                 return false;
             if (listed)
                 LUNSecureRemover::sharedRemover().removeItemAtPath(*path, int(*level), std::move(reply),
                                                                    std::move(listed));
             return true;
         },
         1},
        {LUNRequestTarget::SecureRemover, &kProgressForPathSelector, 1,
         [](const QVariantList &a, uid_t, Reply reply) {
             const auto path = string(a[0]);
             if (!path)
                 return false;
             LUNSecureRemover::sharedRemover().progressForPath(*path, std::move(reply));
             return true;
         }},
        {LUNRequestTarget::SecureRemover, &kCancelItemSelector, 1,
         [](const QVariantList &a, uid_t, Reply reply) {
             const auto path = string(a[0]);
             if (!path)
                 return false;
             LUNSecureRemover::sharedRemover().cancelItem(*path, std::move(reply));
             return true;
         }},
        {LUNRequestTarget::SecureRemover, &kCancelAllSelector, 0,
         [](const QVariantList &, uid_t, Reply reply) {
             LUNSecureRemover::sharedRemover().cancelAll(std::move(reply));
             return true;
         }},
    };
    return table;
}

tw::Error requestError(const QString &description)
{
    return tw::Error(kFileSystemHelperErrorDomain, EINVAL, description);
}

} // namespace

bool LUNServerRequestsExecutor::executeRequestForEvent(const tw::xpc::Event &event)
{
    if (event.type != tw::xpc::Event::Type::Message)
        return false;
    const tw::xpc::Message request = event.message;
    Reply reply = [request](const tw::OptionalError &error, const QVariantMap &userInfo) {
        LUNXPCServer::sendReply(request, error, userInfo);
    };
    const QVariantMap message = request.dictionary();
    const auto target = LUNServerArgumentsParser::targetFromMessage(message);
    const auto selector = LUNServerArgumentsParser::selectorFromMessage(message);
    if (!target || !selector) {
        reply(requestError(QStringLiteral("Not a request the helper knows.")), {});
        return true;
    }
    const auto arguments = LUNServerArgumentsParser::argumentsFromMessage(message);
    if (!arguments) {
        reply(requestError(QStringLiteral("Unreadable arguments for “%1”.").arg(*selector)), {});
        return true;
    }
    for (const OperationEntry &entry : operationTable()) {
        if (entry.target != *target || *entry.selector != *selector)
            continue;
        const bool counted = arguments->size() >= entry.argumentCount
            && arguments->size() <= entry.argumentCount + entry.optionalCount;
        if (!counted || !entry.invoke(*arguments, request.peer().uid, reply))
            reply(requestError(QStringLiteral("Invalid arguments for “%1”.").arg(*selector)), {});
        return true;
    }
    reply(requestError(QStringLiteral("Unknown operation “%1”.").arg(*selector)), {});
    return true;
}
