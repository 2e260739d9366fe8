/*
 * Runs a command through the root helper by pairing two requests: a repeated state query that
 * drives the start block, and one execution request whose reply ends that query. The reply's map
 * and error are then reduced to an optional output text and an optional error for the caller.
 * Cancelling is a request of its own, which names the command by its path.
 */
#include "core/PrivilegedHelper/OPXPrivilegedTaskExecutor.h"

#include "Platform/Foundation/CommandTable.h"
#include "core/XPC/LUNHelperProtocol.h"

OPXPrivilegedTaskExecutor::OPXPrivilegedTaskExecutor()
    : OPXPrivilegedHelperCommunicator(LUNHelperProtocol::kPrivilegedTaskRequestType)
{
}

OPXPrivilegedTaskExecutor *OPXPrivilegedTaskExecutor::defaultTaskExecutor()
{
    static OPXPrivilegedTaskExecutor *instance = new OPXPrivilegedTaskExecutor;
    // Runs on every call, so a client whose earlier check failed gets another try; after a success
    // the inherited client does not check again.
    instance->createConnectionAsync();
    return instance;
}

void OPXPrivilegedTaskExecutor::executeScript(const QString &path, const QStringList &arguments, StartBlock startBlock,
                                              Completion completion)
{
    // Started before the execution request because the reply's closure needs the handle; a query
    // that finds nothing running yet leaves the start block uncalled.
    auto poll = sendRepeatedRequest(
        LUNHelperProtocol::kStateForTaskSelector, {path},
        [startBlock](const tw::OptionalError &, const QVariantMap &userInfo) {
            if (startBlock && userInfo.value(LUNHelperProtocol::kStateKey).toBool())
                startBlock();
        });

    // The poll's handle lives in the final reply's closure: the reply cancels
    // and releases it.
    sendRequest(LUNHelperProtocol::kExecuteScriptSelector, {path, arguments},
                [poll, completion](const tw::OptionalError &error, const QVariantMap &userInfo) mutable {
                    // Cancelled before the completion runs, so that no start block follows it.
                    poll->cancel();
                    const QVariant output = userInfo.value(LUNHelperProtocol::kOutputKey);
                    std::optional<QString> text;
                    if (output.typeId() == QMetaType::QString && !output.toString().isEmpty())
                        text = output.toString();
                    // Errors travel as the transport's; a skipped command
                    // keeps what it is.
                    tw::OptionalError result = error;
                    // Needs an error as well: the skipped flag on an error-free reply changes
                    // nothing.
                    if (result && userInfo.value(LUNHelperProtocol::kSkippedKey).toBool())
                        result = tw::Error(tw::CommandTable::kErrorDomain, tw::CommandTable::Skipped,
                                           result->localizedDescription);
                    // Done in part: code 0, saying what was done.
                    const QString note = userInfo.value(LUNHelperProtocol::kNoteKey).toString();
                    if (!result && !note.isEmpty())
                        result = tw::Error(tw::CommandTable::kErrorDomain, 0, note);
                    if (completion)
                        completion(text, result);
                    poll.reset();
                });
}

void OPXPrivilegedTaskExecutor::cancelOperationForPath(const QString &path)
{
    sendRequest(LUNHelperProtocol::kCancelOperationSelector, {path},
                [](const tw::OptionalError &, const QVariantMap &) {});
}
