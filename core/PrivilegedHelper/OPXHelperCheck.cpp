/*
 * Finds out whether the root helper can be used and puts connection errors into words for the
 * user. run() calls the replacement set with setCheck(), or else standardCheck(), which has the
 * shared file manager verify its connection and passes an error through explained(). The
 * replacement is one process-wide function guarded by a mutex. A tool that collects many answers
 * can feed them to noteConnectionFailure() to keep the reason its run broke off.
 */
#include "core/PrivilegedHelper/OPXHelperCheck.h"

#include "Platform/Foundation/StringTable.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/XPC/XPCConnection.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/XPC/LUNHelperProtocol.h"

#include <mutex>

namespace OPXHelperCheck {

namespace {

std::mutex &checkMutex()
{
    static std::mutex mutex;
    return mutex;
}

Check &replacement()
{
    static Check check;
    return check;
}

void standardCheck(Done done)
{
    OPXFileManager::defaultFileManager()->verifyConnectionAsync([done = std::move(done)](const tw::OptionalError &error) {
        done(error ? tw::OptionalError(explained(*error)) : tw::OptionalError());
    });
}

QString localized(const QString &text)
{
    return tw::localizedString(text);
}

// Marks an error whose text has been rewritten. explained() returns such an error unchanged, so
// one that comes from standardCheck() and later reaches noteConnectionFailure() is not wrapped in
// a second sentence.
const QString kExplainedKey = QStringLiteral("OPXHelperCheckExplained");

} // namespace

void run(Done done)
{
    if (!done)
        return;
    Check check;
    {
        // The function is copied under the lock and called after it is released. A check may
        // therefore call setCheck() itself without a deadlock, and replacing it meanwhile does not
        // destroy the one that is running.
        std::lock_guard lock(checkMutex());
        check = replacement();
    }
    if (check)
        check(std::move(done));
    else
        standardCheck(std::move(done));
}

void setCheck(Check check)
{
    std::lock_guard lock(checkMutex());
    replacement() = std::move(check);
}

bool isConnectionFailure(const tw::OptionalError &error)
{
    // Goes by the flag in the user-info, not by domain or code. Without the key, value() gives an
    // invalid QVariant, which toBool() reads as false.
    return error && error->userInfo.value(LUNHelperProtocol::kConnectionFailureKey).toBool();
}

tw::Error explained(const tw::Error &error)
{
    if (!isConnectionFailure(error) || error.userInfo.contains(kExplainedKey))
        return error;
    tw::Error result = error;
    result.userInfo.insert(kExplainedKey, true);
    const QString said = error.localizedDescription;
    // The kind of failure is told by comparing the whole description, so these constants must
    // reach this point untranslated and unaltered. A flagged error with any other text counts as a
    // refusal and is quoted.
    if (said == LUNHelperProtocol::kNilConnectionDescription) {
        result.localizedDescription =
            localized(QStringLiteral("Tidewell's helper tool is not installed, so nothing could be removed through "
                                     "it. Try again: Tidewell installs it before its next removal."));
    } else if (said == tw::xpc::kConnectionInvalidDescription) {
        const QString next = tw::sm::usesSystemd()
            ? localized(QStringLiteral("Start it with \"sudo systemctl restart %1\", then try again."))
                  .arg(LUNHelperProtocol::kServiceName + QStringLiteral(".service"))
            : localized(QStringLiteral("Try again: Tidewell starts it again before its next removal."));
        result.localizedDescription =
            localized(QStringLiteral("Tidewell's helper tool is not running or closed the connection (%1), so "
                                     "nothing could be removed through it. %2"))
                .arg(said, next);
    } else {
        result.localizedDescription =
            localized(QStringLiteral("Tidewell's helper tool refused the connection, so nothing could be removed "
                                     "through it: %1"))
                .arg(said);
    }
    return result;
}

void noteConnectionFailure(tw::OptionalError &first, const tw::OptionalError &error)
{
    if (!first && isConnectionFailure(error))
        first = explained(*error);
}

} // namespace OPXHelperCheck
