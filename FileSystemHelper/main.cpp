// The root helper: serves file operations, secure removals and root commands
// to authorised clients on its service socket, for as long as it runs.
// Started as "--install <bundle> [--root <system root>]" (as root, by pkexec
// for a user who is not root) it installs the helper that bundle carries and
// ends.
#include "FileSystemHelper/HelperEmbeddedPlists.h"
#include "LUNConnectionAuthorizer.h"
#include "LUNCopyJournal.h"
#include "LUNFileWalks.h"
#include "LUNPeerValidator.h"
#include "LUNServerRequestsExecutor.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/ServiceManagement/PolkitAuthority.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "core/XPC/LUNHelperProtocol.h"
#include "core/XPC/LUNXPCServer.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == tw::sm::kInstallArgument) {
        const int status = tw::sm::installHelperFromArguments(LUNHelperProtocol::kServiceName, app.arguments().mid(1));
        // The consent pkexec was given covers its caller's connections too.
        QString why;
        if (status == 0 && !LUNConnectionAuthorizer::rememberInstallingClient(&why))
            qInfo("The installing program is not remembered: %s", qPrintable(why));
        return status;
    }
    // What operations cut short by a crash or a kill left behind: read now,
    // from the helper's own folder, and swept once the helper listens, since
    // the sweep looks in users' folders, where a mount may not answer.
    tw::sm::stopTestRunOnMachineRoot("start the helper");
    QList<LUNCopyJournal::Entry> leftovers = LUNCopyJournal::entries();

    tw::Error error;
    auto listener = LUNXPCServer::create(LUNHelperProtocol::kServiceName, true, {}, &error);
    if (!listener) {
        qCritical("Cannot listen for requests: %s", qPrintable(error.localizedDescription));
        return 1;
    }

    LUNFileWalks::sweepStagingLeftoversWhileServing(std::move(leftovers));

    const QVariantMap info = tw::propertyListFromData(HelperEmbeddedPlists::infoPlist()).toMap();
    const LUNPeerValidator validator(LUNPeerValidator::identifiersFromRequirements(
        info.value(QStringLiteral("SMAuthorizedClients")).toStringList()));
    listener->setPeerFilter([validator](const tw::xpc::PeerCredentials &peer) {
        QString reason;
        if (validator.isAuthorized(peer, &reason))
            return true;
        qWarning("Refused a connection from pid %d (uid %d): %s", int(peer.pid), int(peer.uid), qPrintable(reason));
        return false;
    });

    // Before each request of a process that needed authorisation.
    listener->setProcessCheck(&LUNPeerValidator::processRefusal);

    // Asked once per process of anyone but root, before its first request.
    tw::DBusPolkitAuthority authority;
    LUNConnectionAuthorizer authorizer(&authority);
    listener->setPeerAuthorizer([&authorizer](const tw::xpc::PeerCredentials &peer,
                                              const tw::xpc::Listener::AuthorizationDone &done) {
        authorizer.authorize(peer, done);
    });

    LUNServerRequestsExecutor executor;
    listener->setEventHandler([&executor](const tw::xpc::Event &event) { executor.executeRequestForEvent(event); });
    return app.exec();
}
