#pragma once
// The main application's client of the helper's secure remover (request type
// "SecureRemover"). It sends one removal per item, polls each removal's
// progress at once and then every 0.5 s until its reply arrives, cancels all
// removals, and keeps the paths whose removal is in flight. It also judges
// whether an item may be shredded at all: on a read-only volume (1), on a
// solid-state medium (3), protected by the rules or by the system (2: see
// LUNShredderEnginePreferences), or fine (0), tested in that order.
//
// Removals: every removal ends with exactly one completion, on the main
// thread: no error after success; the helper's error otherwise. A cancelled
// removal's error is rebuilt as "LUNSRMWrapper" 2 "The operation was
// canceled" (only its text travels); every other error is handed on as the
// connection delivered it. When the helper dies each open removal ends with
// the connection error. Progress is reported only while the removal is open.
// A path sent twice counts twice: isExecuting stays true until both replies
// are in.
//
// Main thread only. The shared engine lives until the process ends.

#include "Classes/Plugins/Shredder/LUNShredderEnginePreferences.h"
#include "Platform/Foundation/ListedEntry.h"
#include "core/PrivilegedHelper/OPXPrivilegedHelperCommunicator.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class OPXShredderEngine : public OPXPrivilegedHelperCommunicator {
public:
    enum ItemState : quint64 { ItemStateNormal = 0, ItemStateReadOnly = 1, ItemStateProtected = 2, ItemStateSSD = 3 };

    using ProgressBlock = std::function<void(const QString &path, double progress)>;
    using CompletionBlock =
        std::function<void(const QString &path, const tw::OptionalError &error, const QVariantMap &userInfo)>;

    // The engine every screen uses; each call starts (or joins) the
    // installation check without waiting for it.
    static OPXShredderEngine *sharedEngine();
    // Tests: sharedEngine() answers `engine` (not owned) until reset with nullptr.
    static void setSharedEngine(OPXShredderEngine *engine);

    OPXShredderEngine();
    explicit OPXShredderEngine(LUNShredderEnginePreferences preferences);
    ~OPXShredderEngine() override;

    const LUNShredderEnginePreferences &preferences() const { return m_preferences; }

    // level: 0 Quick, 1 Recommended, 2 Comprehensive; passed on unchecked.
    // `listed`: what the user was shown of the path; the helper then removes
    // the path only while it is still that entry (a link now standing there
    // is removed as a link, and its success says so).
    virtual void removeItemAtPath(const QString &path, quint64 secureLevel, ProgressBlock progressBlock,
                                  CompletionBlock completionBlock,
                                  const std::optional<tw::ListedEntry> &listed = std::nullopt);
    virtual void cancelAll();
    // Each removal of that path then ends with the cancellation error.
    virtual void cancelForItem(const QString &path);

    virtual bool isExecuting() const { return !m_onExecution.isEmpty(); }
    // The paths in flight, each once.
    QStringList executingPaths() const { return m_onExecution.keys(); }

    // Whether the helper can be used: installed and current (installing or
    // starting it when it is not) and serving this engine's connection (see
    // verifyConnectionAsync). Answered on the main thread, never blocking it:
    // no error when available, else the reason, ready to be shown.
    virtual void isAvailable(std::function<void(const tw::OptionalError &unavailable)> completion);

    // Some visible mounted volume lies on a solid-state medium.
    virtual bool hasSSD() const;

    quint64 stateForItemAtPath(const QString &path) const;
    // One state per path. Volume facts are read once per device, so a long
    // list of paths on one disk costs one look at that disk.
    virtual QList<quint64> stateForItemsAtPaths(const QStringList &paths) const;

    virtual bool isVolumeReadOnly(const QString &path) const;
    virtual bool isItemAtPathStoredOnSSD(const QString &path) const;
    bool isItemAtPathProtected(const QString &path) const;
    // Why a protected path is unsafe, in a few words ("your home folder", "a
    // mounted volume", "a folder or file the system needs", "on Shredder's
    // list of protected items"); empty when it is not protected.
    virtual QString protectionReason(const QString &path) const;

    // "LUNSRMWrapper" 2 for the helper's cancellation text; every other
    // error unchanged.
    static tw::OptionalError mappedError(const tw::OptionalError &error);

private:
    struct Removal;
    void finishRemoval(const std::shared_ptr<Removal> &removal);

    LUNShredderEnginePreferences m_preferences;
    QHash<QString, int> m_onExecution;  // path → removals in flight
    std::shared_ptr<bool> m_alive;
};
