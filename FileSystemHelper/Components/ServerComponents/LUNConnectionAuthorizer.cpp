#include "LUNConnectionAuthorizer.h"

#include <unistd.h>

void LUNConnectionAuthorizer::authorize(const tw::xpc::PeerCredentials &peer,
                                        const tw::xpc::Listener::AuthorizationDone &done)
{
    if (peer.uid == 0 || peer.uid == ::geteuid()) {
        done({});
        return;
    }
    if (peer.pid <= 0 || peer.startTime == 0) {
        done(QStringLiteral("Not authorised: the helper cannot tell which process is connecting."));
        return;
    }
    QString unavailable;
    if (!m_authority || !m_authority->isAvailable(&unavailable)) {
        done(QStringLiteral("Not authorised: %1, so the helper serves only root. "
                            "Start the system's D-Bus and polkit services, or run as root.")
                 .arg(m_authority ? unavailable : QStringLiteral("polkit cannot be asked")));
        return;
    }
    m_authority->checkAuthorization({peer.pid, peer.startTime, peer.uid}, kActionId, true,
                                     [done](const tw::PolkitAuthority::Answer &answer) {
                                         // The client shows this to its user: what to do next.
                                         done(answer.authorized
                                                  ? QString()
                                                  : QStringLiteral("Not authorised: %1. An administrator must allow "
                                                                   "the action %2 in polkit, or run Tidewell as root.")
                                                        .arg(answer.reason, kActionId));
                                     });
}
