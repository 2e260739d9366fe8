#pragma once
// Base of the main application's clients of the root helper tool. It keeps
// the helper installed in the version that the application bundle carries,
// owns the client's connection to the helper's service and sends requests,
// once or repeatedly.
//
// Installation check (installHelper): first, a user who is not root learns
// at once when the helper would refuse this copy of the application (see
// ServedClients.h); nothing is asked or installed then. Nothing happens when
// the installed helper's bundle version equals, as a string, the bundled
// copy's and its daemon runs (or, without systemd, its supervisor does);
// otherwise the bless right is asked for, the bundled copy is blessed into
// the system domain (which starts it) and the check waits 1 s. Checks of one
// client run one at a time.
//
// Connection: the first successful check creates the connection, which then
// stays for the life of the object; a client whose check succeeded never
// checks again. The asynchronous check runs on a worker thread, so neither an
// administrator dialog nor the 1 s wait ever blocks the main thread.
// Requests sent while a check is running wait for it. A client whose check
// failed answers every request at once with the "nil connection" error
// (LUNXPCErrorDomain -123456) until a later check succeeds.
//
// Requests may be sent from any thread; completions, repeated-request
// firings and check results run on the main thread, each completion at most
// once. The client objects must outlive nothing in particular: callbacks
// keep the shared state alive.

#include "Platform/Foundation/Error.h"
#include "Platform/ServiceManagement/Authorization.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class OPXRepeatedRequest;

class OPXPrivilegedHelperCommunicator {
public:
    using ReplyBlock = std::function<void(const tw::OptionalError &error, const QVariantMap &userInfo)>;
    using ConnectionBlock = std::function<void(bool installed, const tw::OptionalError &error)>;
    using VerifyBlock = std::function<void(const tw::OptionalError &error)>;

    explicit OPXPrivilegedHelperCommunicator(QString requestType = {});
    virtual ~OPXPrivilegedHelperCommunicator();
    OPXPrivilegedHelperCommunicator(const OPXPrivilegedHelperCommunicator &) = delete;
    OPXPrivilegedHelperCommunicator &operator=(const OPXPrivilegedHelperCommunicator &) = delete;

    // "FileManager", "PrivilegedTask", "SecureRemover"; empty for the base.
    QString requestType() const;

    // Runs the installation check on the calling thread (not the main thread:
    // it may wait for a dialog and 1 s) unless it already succeeded. The
    // connection itself is made on the main thread right after.
    bool createConnection();
    // The same on a worker thread; `done` (optional) runs on the main thread.
    // A check already running is joined instead of started again.
    void createConnectionAsync(ConnectionBlock done = {});
    // A connection exists (the check succeeded and the main thread made it).
    bool hasConnection() const;
    // What a removal runs first: the installation check (again, on a worker,
    // also after an earlier success), the connection, and one read-only
    // request through it ("stateForTaskPath:completition:" for no path), so
    // that a helper that is not running, refuses the connection or whose
    // polkit question is refused or cancelled is found before anything is
    // sent. `done` runs once, on the main thread: no error, the check's
    // error, or the connection's (with LUNHelperProtocol::kConnectionFailureKey).
    void verifyConnectionAsync(VerifyBlock done);

    bool installHelper(tw::Error *error = nullptr);

    // An empty completion is not called.
    void sendRequest(const QString &selector, const QVariantList &arguments, ReplyBlock completion);
    // Sends at once and then every 0.5 s until the returned handle is
    // cancelled or destroyed.
    std::shared_ptr<OPXRepeatedRequest> sendRepeatedRequest(const QString &selector, const QVariantList &arguments,
                                                            ReplyBlock completion);

    static QString serviceIdentifier();
    QString bundledServicePath() const;
    // The first "ProgramArguments" element of the system domain's job,
    // under the system root.
    QString installedServicePath() const;
    static std::optional<QString> versionForBundlePath(const QString &path);
    std::optional<QString> bundledVersion() const;
    std::optional<QString> installedVersion() const;
    bool isLatestVersionInstalled() const;
    tw::sm::OSStatus getAuthorization(tw::sm::AuthorizationRef *authorization) const;

    // The bundle carrying the helper: the main bundle unless set.
    void setApplicationBundlePath(const QString &path);
    QString applicationBundlePath() const;

    struct State;

private:
    // Runs the installation check on a thread of its own, with a client
    // object of its own over the shared state (so the check survives the
    // object that asked), and hands the outcome to `then` on the main thread.
    static void checkOnWorker(std::shared_ptr<State> state,
                              std::function<void(bool installed, const tw::OptionalError &error)> then);

    std::shared_ptr<State> d;
};

// A repeated request's timer. Cancel (or drop) it to stop the firings; after
// cancel() returns on the main thread no further firing happens.
class OPXRepeatedRequest {
public:
    ~OPXRepeatedRequest();
    void cancel();
    bool isCancelled() const;

    struct Private;
    explicit OPXRepeatedRequest(std::shared_ptr<Private> p) : d(std::move(p)) {}

private:
    std::shared_ptr<Private> d;
};
