#pragma once
// The wire protocol between the main application's helper clients and the
// root helper tool. Both programs include this header; nothing else defines
// these names.
//
// A request is a dictionary {"request_type", "selector", "arguments"} where
// "arguments" is a keyed archive of the operation's argument array. A reply
// is a dictionary carrying the operation's error description under
// kLUNXPCErrorDescriptionKey and its user-info under "userInfo", each only
// when present.

#include "Platform/Foundation/Error.h"
#include "Platform/XPC/XPCFrame.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace LUNHelperProtocol {

inline const QString kServiceName = QStringLiteral("com.zavrin.Tidewell.FileSystemHelper");

// Request keys.
inline const QString kRequestTypeKey = QStringLiteral("request_type");
inline const QString kSelectorKey = QStringLiteral("selector");
inline const QString kArgumentsKey = QStringLiteral("arguments");

// Reply keys.
inline const QString kErrorDescriptionKey = QStringLiteral("XPCErrorDescription");
inline const QString kUserInfoKey = QStringLiteral("userInfo");
inline const QString kOutputKey = QStringLiteral("output");
inline const QString kStateKey = QStringLiteral("state");
inline const QString kProgressKey = QStringLiteral("progress");
// Set (true) beside an executed command's error when the command was not run
// because nothing on this system does its work (its program is missing, or
// the system keeps no such state): the task was skipped, not failed.
inline const QString kSkippedKey = QStringLiteral("skipped");
// Beside an executed command's success when it did only part of its work:
// what it did, and why the rest was left. Beside a secure removal's success
// when it could only unlink some files (they have another name): which.
inline const QString kNoteKey = QStringLiteral("note");

// Request types.
inline const QString kFileManagerRequestType = QStringLiteral("FileManager");
inline const QString kPrivilegedTaskRequestType = QStringLiteral("PrivilegedTask");
inline const QString kSecureRemoverRequestType = QStringLiteral("SecureRemover");

// Selectors, spelled as they travel.
inline const QString kCopyItemSelector = QStringLiteral("copyItemFromURL:toURL:completition:");
inline const QString kMoveItemSelector = QStringLiteral("moveItemFromURL:toURL:completition:");
inline const QString kRemoveItemSelector = QStringLiteral("removeItemFromURL:completition:");
// A restore out of a restore point that may replace what a tool left in the
// item's place (a thinned program) while it is still exactly that. Its third
// argument: {SHA-256 digest in hex, device, inode, size}, as decimal strings.
inline const QString kRestoreItemSelector = QStringLiteral("restoreItemFromURL:toURL:replacingItemLeftInPlace:completition:");
inline const QString kChangeModeSelector = QStringLiteral("changeMode:forURL:completition:");
inline const QString kChangeOwnerSelector = QStringLiteral("changeOwner:forURL:completition:");
inline const QString kExecuteScriptSelector = QStringLiteral("executeScriptWithPath:withArguments:completition:");
inline const QString kStateForTaskSelector = QStringLiteral("stateForTaskPath:completition:");
inline const QString kCancelOperationSelector = QStringLiteral("cancelOperationForPath:completition:");
inline const QString kSecureRemoveSelector = QStringLiteral("removeItemAtPath:secureLevel:completition:");
inline const QString kProgressForPathSelector = QStringLiteral("progressForPath:completition:");
// Answered with an empty reply once the path's removals were told to cancel;
// each cancelled removal still ends with its own reply.
inline const QString kCancelItemSelector = QStringLiteral("cancelItem:completition:");
inline const QString kCancelAllSelector = QStringLiteral("cancelAllWithCompletition:");

// Error domains and codes.
inline const QString kXPCErrorDomain = QStringLiteral("LUNXPCErrorDomain");
inline constexpr qint64 kXPCErrorCode = -123456;          // no connection, transport error, failed request
inline constexpr qint64 kXPCUnexpectedReplyCode = -3000;  // a reply that is not a dictionary
inline const QString kNilConnectionDescription = QStringLiteral("nil connection");
// In the user-info of an error that did not come from the helper's operation
// but from the connection (none made, refused, closed, the helper not
// running): true. The domain, code and description stay as above.
inline const QString kConnectionFailureKey = QStringLiteral("LUNXPCConnectionFailure");
inline const QString kFileSystemHelperErrorDomain = QStringLiteral("LUNFileSystemHelperErrorDomain");
inline constexpr qint64 kTaskCancelledCode = 3072;
// A secure removal that was cancelled, running or waiting, ends with this
// error; only its description travels, so clients recognise it by the text.
inline const QString kSecureRemoverErrorDomain = QStringLiteral("LUNSRMWrapper");
inline constexpr qint64 kSecureRemoverCanceledCode = 2;
inline const QString kSecureRemoverCanceledDescription = QStringLiteral("The operation was canceled");
// A move or copy out of a restore point that the helper's own records do not
// name (an edited, planted or stale index) is refused with a description
// starting with this text; clients show such a restore point as damaged.
inline const QString kDamagedRestorePointPrefix = QStringLiteral("Damaged restore point: ");
// A restore never replaces anything: one whose original place holds
// something (again) is refused with a description starting with this text,
// and the item stays where it lies in its restore point.
inline const QString kPlaceTakenPrefix = QStringLiteral("Place taken: ");
// A restore whose item's folder is gone (removed or renamed) is refused with
// a description starting with this text, followed by the item's path and
// "Its folder “<folder>” no longer exists"; one whose way to its folder holds
// a link that was not there when the item was set aside, the same with
// kFolderIsLinkPrefix and "Its folder “<link>” is a link now". The item
// stays in its restore point.
inline const QString kFolderMissingPrefix = QStringLiteral("Folder missing: ");
inline const QString kFolderIsLinkPrefix = QStringLiteral("Folder is a link: ");
// One whose folder now lies on another volume than the one it was set aside
// from (a volume mounted over it since): this text, the item's path and
// "Its folder “<folder>” is now another volume". The item stays in its
// restore point.
inline const QString kFolderOtherVolumePrefix = QStringLiteral("Folder on another volume: ");
// An item of a restore point the helper has no (usable) record of, in a
// point that has none or that no longer holds this item's: this text and
// the item's path. Nothing says the copy changed: it is not damaged, and it
// stays in its restore point.
inline const QString kRecordMissingPrefix = QStringLiteral("Record missing: ");
// A saved folder that holds entries it did not hold when it was set aside,
// everything it held then unchanged: this text, the item's path, and "It
// now holds what was not in it: “<entry>”, …". The folder stays whole in
// its restore point; it is not damaged.
inline const QString kGainedEntriesPrefix = QStringLiteral("Gained entries: ");
// A removal, move into a restore point or shred refused because the request
// carries no listing (or a folder's without what was inside it): its
// description ends with this. Nothing was touched; the same request with a
// listing is judged by it.
inline const QString kUnlistedRefusalEnd =
    QStringLiteral("the helper takes only what a list showed, so nothing was done.");

// The longest archive of arguments a request carries: what the helper reads
// of a request (tw::xpc::kMaximumRequestFrameSize, 16 MiB), less room for
// the frame around it. A listing of a million entries fits.
inline constexpr qsizetype kMaximumArgumentsSize = qsizetype(tw::xpc::kMaximumRequestFrameSize) - 64 * 1024;

// The request dictionary for an operation; "arguments" is the keyed archive
// of the argument array (strings, QUrl file URLs, numbers, string arrays).
// An empty map, with *error, when the arguments cannot be archived, or when
// their archive is longer than kMaximumArgumentsSize (a folder too large to
// remove in one step: the error says so, and that nothing was touched).
QVariantMap requestDictionary(const QString &requestType, const QString &selector,
                              const QVariantList &arguments, tw::Error *error = nullptr);

// The text an error without a description of its own is shown with:
// "The operation couldn’t be completed. (<domain> error <code>.)"
QString genericErrorDescription(const QString &domain, qint64 code);

} // namespace LUNHelperProtocol
