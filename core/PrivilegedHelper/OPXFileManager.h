#pragma once
// File operations carried out as root by the helper tool: copy, move,
// remove, change mode, change owner, one at a time or one request per element
// of a list.
//
// Each completion runs once per item, on the main thread, with the item's
// URL (the source for copies and moves), the helper's error or none, and the
// caller's own user-info, passed through unchanged. An empty completion is
// not called. A client without a connection answers "nil connection".
// Calls may come from any thread.

#include "Platform/Foundation/ListedEntry.h"
#include "core/PrivilegedHelper/OPXPrivilegedHelperCommunicator.h"

#include <QList>
#include <QUrl>
#include <optional>

class OPXFileManager : public OPXPrivilegedHelperCommunicator {
public:
    using Completion = std::function<void(const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo)>;

    OPXFileManager();

    // The process-wide client, created on first use; every access makes sure
    // the helper is installed and connected (asynchronously).
    static OPXFileManager *defaultFileManager();

    // With `listed`, the helper copies the item only while it is still that
    // entry.
    void copyItem(const QUrl &from, const QUrl &to, Completion completion, const QVariantMap &userInfo = {},
                  const std::optional<tw::ListedEntry> &listed = std::nullopt);
    // With `listed` (what a list showed of the item), the helper takes the
    // item only while it is still that entry, and what in a folder was made
    // or changed since the scan, or is another volume, stays (see the
    // helper's file operations); the completion's user-info then holds what
    // went and what stayed under tw::RemovalOutcome::kReplyKey.
    void moveItem(const QUrl &from, const QUrl &to, Completion completion, const QVariantMap &userInfo = {},
                  const std::optional<tw::ListedEntry> &listed = std::nullopt);
    void removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo = {},
                    const std::optional<tw::ListedEntry> &listed = std::nullopt);
    // A restore out of a restore point that may replace what a tool left in
    // the item's place while it is still exactly that; left: the SHA-256
    // digest in hex, the device, inode and size, in decimal.
    void restoreItem(const QUrl &from, const QUrl &to, const QStringList &left, Completion completion,
                     const QVariantMap &userInfo = {});
    void changeMode(quint64 mode, const QUrl &url, Completion completion, const QVariantMap &userInfo = {});
    // owner: "<user>:<group>".
    void changeOwner(const QString &owner, const QUrl &url, Completion completion, const QVariantMap &userInfo = {});

    // Pairs by index; the destination list must be at least as long.
    // `listed`: what a list showed of each source, found by its path.
    void copyItems(const QList<QUrl> &from, const QList<QUrl> &to, Completion completion,
                   const QVariantMap &userInfo = {}, const QList<tw::ListedEntry> &listed = {});
    // `listed`: what a list showed of each source, found by its path.
    void moveItems(const QList<QUrl> &from, const QList<QUrl> &to, Completion completion,
                   const QVariantMap &userInfo = {}, const QList<tw::ListedEntry> &listed = {});
    void removeItems(const QList<QUrl> &urls, Completion completion, const QVariantMap &userInfo = {});

private:
    void send(const QString &selector, const QVariantList &arguments, const QUrl &url, Completion completion,
              const QVariantMap &userInfo);
};
