#pragma once
// Decides, once per connection, whether the helper serves it. Root (and the
// helper's own user) are served at once. Any other peer is served only after
// polkit has authorised its process for kActionId (asking an administrator
// when the policy says so); the answer holds for the connection's life,
// while that process (pid and start time) runs and writes every request
// itself, and nothing the peer sent is handed on before it. Without polkit
// (no system bus) only root is served, and the refusal says so.
//
// The executable check (LUNPeerValidator) runs first and stays a filter:
// this decision is what a program that swaps itself for an authorised one
// after connecting cannot get around.
//
// Lives on the listener's thread.

#include "Platform/ServiceManagement/PolkitAuthority.h"
#include "Platform/XPC/XPCConnection.h"

class LUNConnectionAuthorizer {
public:
    static inline const QString kActionId = QStringLiteral("com.zavrin.Tidewell.FileSystemHelper");

    // The authority is not owned; it must outlive this object.
    explicit LUNConnectionAuthorizer(tw::PolkitAuthority *authority) : m_authority(authority) {}

    void authorize(const tw::xpc::PeerCredentials &peer, const tw::xpc::Listener::AuthorizationDone &done);

private:
    tw::PolkitAuthority *m_authority;
};
