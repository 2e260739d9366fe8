/*
 * Sends removal requests to the privileged helper, relays their progress and outcome, and sorts
 * paths by volume and protection. Each removeItemAtPath call gets its own Removal record, used by
 * the reply handler of the removal and by a repeated progress request; its finished flag silences
 * replies that come after the outcome. m_onExecution counts the open removals per path. The state
 * queries send nothing to the helper: they read file system facts and ask
 * LUNShredderEnginePreferences.
 */
#include "Classes/Plugins/Shredder/OPXShredderEngine.h"

#include "Platform/Foundation/StringTable.h"

#include "Common/LUNDiskVolume.h"
#include "Common/LUNLogger.h"
#include "Platform/Hardware/MountedVolumes.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/XPC/LUNHelperProtocol.h"

#include <QFile>

#include <sys/stat.h>

// The state of one removal. The reply handler holds it strongly and so keeps it until the outcome
// arrives; the progress handler holds it weakly, because the poll is stored in this very record
// and a strong reference back could form a cycle.
struct OPXShredderEngine::Removal {
    QString path;
    ProgressBlock progressBlock;
    CompletionBlock completionBlock;
    std::shared_ptr<OPXRepeatedRequest> poll;
    bool finished = false;
};

namespace {

// Guards the conversion of progress values: toFloat gives 0 for something it cannot convert, which
// would look like a real report of no progress.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Where a path's volume facts are read: a symbolic link lives on its folder's
// volume (it is removed, not followed); anything else on its own.
QString volumeProbePath(const QString &path)
{
    struct stat st {};
    // For a link "/a/b" the answer is "/a", for "/b" it is "/", and for a bare "b" it is the
    // current folder. When lstat fails, the path is returned as it came.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return QStringLiteral(".");
        return slash == 0 ? QStringLiteral("/") : path.left(slash);
    }
    return path;
}

} // namespace

namespace {
OPXShredderEngine *g_sharedEngineOverride = nullptr;
}

void OPXShredderEngine::setSharedEngine(OPXShredderEngine *engine)
{
    g_sharedEngineOverride = engine;
}

OPXShredderEngine *OPXShredderEngine::sharedEngine()
{
    // An engine set through setSharedEngine is returned as it is, with no connection started here.
    if (g_sharedEngineOverride)
        return g_sharedEngineOverride;
    // Created on first use and not destroyed at exit. The connection is requested on every call
    // that gets this far, not just the first.
    static OPXShredderEngine *engine = new OPXShredderEngine;
    engine->createConnectionAsync();
    return engine;
}

OPXShredderEngine::OPXShredderEngine() : OPXShredderEngine(LUNShredderEnginePreferences()) {}

OPXShredderEngine::OPXShredderEngine(LUNShredderEnginePreferences preferences)
    : OPXPrivilegedHelperCommunicator(LUNHelperProtocol::kSecureRemoverRequestType),
      m_preferences(std::move(preferences)), m_alive(std::make_shared<bool>(true))
{
}

OPXShredderEngine::~OPXShredderEngine()
{
    *m_alive = false;
}

void OPXShredderEngine::removeItemAtPath(const QString &path, quint64 secureLevel, ProgressBlock progressBlock,
                                         CompletionBlock completionBlock, const std::optional<tw::ListedEntry> &listed)
{
    auto removal = std::make_shared<Removal>();
    removal->path = path;
    removal->progressBlock = std::move(progressBlock);
    removal->completionBlock = std::move(completionBlock);

    std::weak_ptr<Removal> weakRemoval = removal;
    auto progressHandler = [weakRemoval](const tw::OptionalError &error, const QVariantMap &userInfo) {
        // A failed poll is dropped without a word, since the outcome is reported by the reply to
        // the removal itself.
        const auto open = weakRemoval.lock();
        if (!open || open->finished || error)
            return;
        const QVariant progress = userInfo.value(LUNHelperProtocol::kProgressKey);
        if (!isNumber(progress) || !open->progressBlock)
            return;
        // The helper's fraction is read in single precision.
        const float fraction = progress.toFloat();
        open->progressBlock(open->path, double(fraction));
    };

    // The same path may be under removal more than once, so this is a count and not a flag. A
    // missing entry starts at 0.
    m_onExecution[path] += 1;
    // The removal goes out first; the poll's first request follows it.
    auto alive = m_alive;
    QVariantList arguments{path, QVariant::fromValue<quint64>(secureLevel)};
    // The entry observed at listing time goes along only if it was recorded for exactly this path
    // text; otherwise the request carries just the path and the level.
    if (listed && listed->path == path)
        arguments.append(listed->toMap());
    sendRequest(LUNHelperProtocol::kSecureRemoveSelector, arguments,
                [this, alive, removal](const tw::OptionalError &error, const QVariantMap &userInfo) {
                    // The flag is set before the completion block runs, so a repeated reply cannot
                    // run that block a second time.
                    if (removal->finished)
                        return;
                    // The reply can arrive after the engine is destroyed. The captured flag
                    // outlives the engine and tells whether its members may still be touched; the
                    // caller's completion block runs in both cases.
                    if (*alive)
                        finishRemoval(removal);
                    else
                        removal->finished = true;
                    if (removal->poll) {
                        removal->poll->cancel();
                        removal->poll.reset();
                    }
                    if (removal->completionBlock)
                        removal->completionBlock(removal->path, mappedError(error), userInfo);
                    // Dropping the blocks releases whatever they captured, even if something still
                    // holds the record.
                    removal->progressBlock = nullptr;
                    removal->completionBlock = nullptr;
                });
    // If the reply already came while the request was being sent, no poll is started, because the
    // handler that would cancel it has already run.
    if (!removal->finished)
        removal->poll = sendRepeatedRequest(LUNHelperProtocol::kProgressForPathSelector, {path}, progressHandler);
}

void OPXShredderEngine::finishRemoval(const std::shared_ptr<Removal> &removal)
{
    removal->finished = true;
    auto found = m_onExecution.find(removal->path);
    // With two removals of one path the count goes from 2 to 1 and the entry stays; the second one
    // to end takes it to 0 and erases it.
    if (found != m_onExecution.end() && --found.value() <= 0)
        m_onExecution.erase(found);
}

void OPXShredderEngine::cancelAll()
{
    // Only asks the helper. Open removals still end through their own reply handlers, so neither
    // the counts nor the blocks are touched here.
    sendRequest(LUNHelperProtocol::kCancelAllSelector, {}, {});
}

void OPXShredderEngine::cancelForItem(const QString &path)
{
    sendRequest(LUNHelperProtocol::kCancelItemSelector, {path},
                [path](const tw::OptionalError &error, const QVariantMap &) {
                    if (error) {
                        LUNLogger::logger().logMessageWithLevel(LUNLogger::Error,
                                                                QStringLiteral("Shredder: cancel of %@ failed: %@"),
                                                                {path, error->localizedDescription});
                    }
                });
}

void OPXShredderEngine::isAvailable(std::function<void(const tw::OptionalError &unavailable)> completion)
{
    // An empty error passed to the completion means the helper can be used; any other is first put
    // through OPXHelperCheck::explained.
    verifyConnectionAsync([completion](const tw::OptionalError &error) {
        if (completion)
            completion(error ? tw::OptionalError(OPXHelperCheck::explained(*error)) : tw::OptionalError());
    });
}

bool OPXShredderEngine::hasSSD() const
{
    for (const QString &mountPoint : tw::mountedVolumePaths()) {
        if (LUNDiskVolume(QUrl::fromLocalFile(mountPoint)).isSolidState())
            return true;
    }
    return false;
}

quint64 OPXShredderEngine::stateForItemAtPath(const QString &path) const
{
    return stateForItemsAtPaths({path}).value(0, ItemStateNormal);
}

QList<quint64> OPXShredderEngine::stateForItemsAtPaths(const QStringList &paths) const
{
    // Remembers the answer per device number, so a thousand files on one device need a single
    // solid-state lookup.
    QHash<quint64, bool> solidStateByDevice;
    QList<quint64> states;
    states.reserve(paths.size());
    // Each path adds exactly one state, so the result at position i belongs to the path at
    // position i.
    for (const QString &path : paths) {
        if (isVolumeReadOnly(path)) {
            states.append(ItemStateReadOnly);
            continue;
        }
        // The item itself is removed, not what a final link points to: its
        // device is the one of the folder entry.
        struct stat st {};
        bool solidState = false;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
            const quint64 device = quint64(st.st_dev);
            const auto known = solidStateByDevice.constFind(device);
            if (known != solidStateByDevice.constEnd()) {
                solidState = known.value();
            } else {
                solidState = isItemAtPathStoredOnSSD(path);
                solidStateByDevice.insert(device, solidState);
            }
        } else {
            // Without an entry there is no device number to remember the answer under, so the
            // question is put for this path alone.
            solidState = isItemAtPathStoredOnSSD(path);
        }
        // The order decides which state wins: read-only was settled above, then solid state, then
        // protection. A protected item on a solid-state volume is reported as ItemStateSSD, so
        // this result alone does not show that it is protected.
        if (solidState)
            states.append(ItemStateSSD);
        else if (isItemAtPathProtected(path))
            states.append(ItemStateProtected);
        else
            states.append(ItemStateNormal);
    }
    return states;
}

bool OPXShredderEngine::isVolumeReadOnly(const QString &path) const
{
    return tw::isVolumeReadOnly(volumeProbePath(path));
}

bool OPXShredderEngine::isItemAtPathStoredOnSSD(const QString &path) const
{
    // A path that is not there has no volume facts.
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return LUNDiskVolume(volumeProbePath(path)).isSolidState();
}

bool OPXShredderEngine::isItemAtPathProtected(const QString &path) const
{
    return m_preferences.isProtectedPath(path) || LUNShredderEnginePreferences::isProtectedBySystem(path);
}

QString OPXShredderEngine::protectionReason(const QString &path) const
{
    // The system's reason comes first, so a path covered by both sets of rules gets the text that
    // names the kind of place.
    const QString system = LUNShredderEnginePreferences::systemProtectionReason(path);
    if (!system.isEmpty())
        return system;
    if (m_preferences.isProtectedPath(path))
        return tw::localizedString(QStringLiteral("on Shredder's list of protected items"));
    return {};
}

tw::OptionalError OPXShredderEngine::mappedError(const tw::OptionalError &error)
{
    // A cancellation is recognised by its description text alone and given its own domain and
    // code, so callers can tell it from a failure by the code. Other errors, and the empty one
    // that stands for success, pass through unchanged.
    if (error && error->localizedDescription == LUNHelperProtocol::kSecureRemoverCanceledDescription) {
        return tw::Error(LUNHelperProtocol::kSecureRemoverErrorDomain, LUNHelperProtocol::kSecureRemoverCanceledCode,
                         error->localizedDescription, error->userInfo);
    }
    return error;
}
