#pragma once
// Decides which peers the helper serves. A peer is served when it runs as
// root or as the helper's own user, or when it is an administrator (its user
// belongs to the sudo, wheel or admin group) running an authorised client:
// an executable inside an installed bundle (…/X.app/Contents/MacOS/…) whose
// CFBundleIdentifier the authorised-clients list names and whose files, from
// the bundle folder down to the executable and its Info.plist, are owned by
// root and writable by neither group nor others.
//
// The authorised-clients list holds requirement strings; the identifiers are
// read from their `identifier "…"` clauses. While it is served, the process
// must keep running that program (the executable's device and inode when it
// was accepted) and only code that is root's alone (processRefusal). The rule itself is shared with
// the main application (Platform/ServiceManagement/ServedClients.h), which
// applies it to itself before it asks for a password.
//
// Thread-safe (no state besides the identifiers).

#include "Platform/XPC/XPCConnection.h"

#include <QString>
#include <QStringList>

class LUNPeerValidator {
public:
    explicit LUNPeerValidator(QStringList authorizedIdentifiers);

    // The identifiers named by a list of requirement strings.
    static QStringList identifiersFromRequirements(const QStringList &requirements);

    // At accept: the rule above, for the program the peer ran when accepted.
    bool isAuthorized(const tw::xpc::PeerCredentials &peer, QString *reason = nullptr) const;

    // Before each request of a peer that needed authorisation: why it is no
    // longer served (it runs another program than when it was accepted, or
    // code that is not root's alone, such as a library of its user's
    // preloaded into it), or empty. Looks at that one process only.
    static QString processRefusal(const tw::xpc::PeerCredentials &peer);

    static bool isAdministrator(uid_t uid, gid_t gid);
    // The identifier of the protected bundle an executable lies in, or an
    // empty string (with *reason) when it lies in none.
    static QString bundleIdentifierOfExecutable(const QString &executable, QString *reason = nullptr);

private:
    QStringList m_identifiers;
};
