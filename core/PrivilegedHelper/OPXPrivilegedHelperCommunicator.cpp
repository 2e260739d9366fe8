/*
 * Installs the root helper when needed, connects to it and sends requests over that connection. A
 * State shared between the communicator and its work in flight holds the phase of the connection,
 * the server object, the queued requests and the blocks waiting for an outcome. The installation
 * check may block, so the asynchronous calls run it on a worker thread; finishCheck() then makes
 * the connection on the main thread and empties the queues. sendRequest() sends, queues or fails a
 * request according to the phase. Repeated requests use the same path, driven by a main-thread
 * timer.
 */
#include "core/PrivilegedHelper/OPXPrivilegedHelperCommunicator.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/ServiceManagement/EmbeddedPlist.h"
#include "Platform/ServiceManagement/ServedClients.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "core/XPC/LUNHelperProtocol.h"
#include "core/XPC/LUNXPCServer.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

const QString kOSStatusErrorDomain = QStringLiteral("NSOSStatusErrorDomain");
const QString kFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");
constexpr int kRepeatIntervalMs = 500;
// Spent after a successful install, before the check reports success and so before a connection is
// tried.
constexpr unsigned long kWaitAfterBlessSeconds = 1;
// Linux allows 15 characters for a thread name and pthread_setname_np() rejects longer ones,
// leaving the name unchanged; this has 12.
constexpr const char *kCheckThreadName = "helper-check";

// The flag in the user-info is what lets callers tell this error from the failure of an operation
// on an item.
tw::Error nilConnectionError()
{
    return tw::Error(LUNHelperProtocol::kXPCErrorDomain, LUNHelperProtocol::kXPCErrorCode,
                     LUNHelperProtocol::kNilConnectionDescription, {{LUNHelperProtocol::kConnectionFailureKey, true}});
}

// On the main thread the work runs inline, before this function returns; from elsewhere it is
// queued. A caller must therefore hold no lock that the work takes.
void onMainThread(std::function<void()> work)
{
    if (tw::dispatch::isMainThread())
        work();
    else
        tw::dispatch::mainAsync(std::move(work));
}

} // namespace

// Held by shared pointer, so a check, a queued block or a repeating timer can outlive the
// communicator that started it.
struct OPXPrivilegedHelperCommunicator::State {
    // A check leads from Unchecked to Checking and then to Connected or Failed. Failed goes back
    // to Checking through createConnection() or createConnectionAsync(); Connected is not left
    // again, even when the daemon ends.
    enum class Connection { Unchecked, Checking, Connected, Failed };
    struct Pending {
        QVariantMap message;
        ReplyBlock reply;
    };

    QString requestType;
    // Separate from `mutex` because a check can wait for the user's consent, and requests must
    // still be able to queue meanwhile.
    QMutex installMutex; // one installation check at a time

    mutable QMutex mutex; // guards everything below
    QString bundlePath;
    bool bundlePathSet = false;
    Connection connection = Connection::Unchecked;
    std::unique_ptr<LUNXPCServer> server; // made and destroyed on the main thread
    // Requests made while Unchecked or Checking, in order; finishCheck() sends or fails them.
    std::vector<Pending> pending;
    std::vector<ConnectionBlock> waiting;

    ~State()
    {
        // release() takes the pointer away first; otherwise the unique_ptr would delete the server
        // on this thread as soon as the destructor's body ended.
        if (server && !tw::dispatch::isMainThread()) {
            LUNXPCServer *orphan = server.release();
            tw::dispatch::mainAsync([orphan] { delete orphan; });
        }
    }

    QString applicationBundlePath() const
    {
        QMutexLocker lock(&mutex);
        return bundlePathSet ? bundlePath : tw::Bundle::mainBundle().bundlePath();
    }
};

namespace {

using State = OPXPrivilegedHelperCommunicator::State;

// Main thread: records a check's outcome, makes the connection after the
// first success and releases the requests that waited for it.
void finishCheck(const std::shared_ptr<State> &d, bool installed, const tw::OptionalError &checkError)
{
    std::vector<State::Pending> pending;
    std::vector<OPXPrivilegedHelperCommunicator::ConnectionBlock> waiting;
    LUNXPCServer *server = nullptr;
    tw::OptionalError error = checkError;
    {
        QMutexLocker lock(&d->mutex);
        // An existing server is kept, since requests may be under way on it when a second check
        // ends.
        if (installed && !d->server) {
            tw::Error connectionError;
            d->server = LUNXPCServer::create(OPXPrivilegedHelperCommunicator::serviceIdentifier(), false, {},
                                             &connectionError);
            if (!d->server) {
                installed = false;
                error = connectionError;
            }
        }
        // Judged by the server and not by `installed`: if two checks overlap and the second fails
        // after the first has connected, the client stays Connected and the waiting blocks hear
        // success.
        if (d->server)
            d->connection = State::Connection::Connected;
        else
            d->connection = State::Connection::Failed;
        server = d->server.get();
        // Swapped out under the lock and worked off after it. A reply may call sendRequest(),
        // which takes this same non-recursive mutex.
        pending.swap(d->pending);
        waiting.swap(d->waiting);
    }
    // Queued requests go out in the order they came, before the waiting blocks are told. The phase
    // has already changed, so a request sent from another thread at this moment can overtake them.
    for (State::Pending &request : pending) {
        if (server)
            server->sendMessage(request.message, std::move(request.reply));
        else if (request.reply)
            request.reply(nilConnectionError(), {});
    }
    for (auto &done : waiting)
        done(server != nullptr, server ? tw::OptionalError() : error);
}

bool runInstallationCheck(OPXPrivilegedHelperCommunicator &client, State &d, tw::Error *error);

} // namespace

OPXPrivilegedHelperCommunicator::OPXPrivilegedHelperCommunicator(QString requestType)
    : d(std::make_shared<State>())
{
    d->requestType = std::move(requestType);
}

OPXPrivilegedHelperCommunicator::~OPXPrivilegedHelperCommunicator() = default;

QString OPXPrivilegedHelperCommunicator::requestType() const
{
    return d->requestType;
}

QString OPXPrivilegedHelperCommunicator::serviceIdentifier()
{
    return LUNHelperProtocol::kServiceName;
}

void OPXPrivilegedHelperCommunicator::setApplicationBundlePath(const QString &path)
{
    QMutexLocker lock(&d->mutex);
    d->bundlePath = path;
    // An empty path drops the override, and applicationBundlePath() answers with the main bundle
    // again.
    d->bundlePathSet = !path.isEmpty();
}

QString OPXPrivilegedHelperCommunicator::applicationBundlePath() const
{
    return d->applicationBundlePath();
}

QString OPXPrivilegedHelperCommunicator::bundledServicePath() const
{
    const QString bundle = applicationBundlePath();
    if (bundle.isEmpty())
        return {};
    return tw::sm::bundledHelperPath(bundle, serviceIdentifier());
}

QString OPXPrivilegedHelperCommunicator::installedServicePath() const
{
    // Read from the job registered in the system domain, so it follows the program that job names
    // and not a fixed location.
    return tw::sm::jobProgramPath(tw::sm::jobDictionary(tw::sm::Domain::System, serviceIdentifier()));
}

std::optional<QString> OPXPrivilegedHelperCommunicator::versionForBundlePath(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    return tw::sm::bundleVersionOfExecutable(path);
}

std::optional<QString> OPXPrivilegedHelperCommunicator::bundledVersion() const
{
    return versionForBundlePath(bundledServicePath());
}

std::optional<QString> OPXPrivilegedHelperCommunicator::installedVersion() const
{
    return versionForBundlePath(installedServicePath());
}

bool OPXPrivilegedHelperCommunicator::isLatestVersionInstalled() const
{
    const std::optional<QString> installed = installedVersion();
    // Tests for equality, not order: an installed 5 against a bundled 4 is a mismatch too and
    // leads to a new install. `installed` is tested first because two empty optionals compare
    // equal, which would pass off a missing helper as current.
    return installed && *installed == bundledVersion();
}

tw::sm::OSStatus OPXPrivilegedHelperCommunicator::getAuthorization(tw::sm::AuthorizationRef *authorization) const
{
    tw::sm::OSStatus status = tw::sm::errAuthorizationSuccess;
    tw::sm::AuthorizationRef granted = tw::sm::Authorization::create(
        {tw::sm::kSMRightBlessPrivilegedHelper},
        tw::sm::kAuthorizationFlagInteractionAllowed | tw::sm::kAuthorizationFlagExtendRights
            | tw::sm::kAuthorizationFlagPreAuthorize,
        &status);
    // The caller's reference is null unless the status is success, so a refused request leaves
    // nothing to use by mistake.
    if (authorization)
        *authorization = status == tw::sm::errAuthorizationSuccess ? granted : nullptr;
    return status;
}

namespace {

// Returns true when a connection can be tried; on false, `error`, if given, holds the reason. The
// refusals come first, then the quick exit for a current and running helper, and consent and
// installation last. It blocks the calling thread throughout.
bool runInstallationCheck(OPXPrivilegedHelperCommunicator &client, State &d, tw::Error *error)
{
    // Held to the end, including the consent and the pause. A second caller waits, then runs its
    // own check from the start and normally finds the helper current, so the user is not asked
    // twice.
    QMutexLocker lock(&d.installMutex);
    // A program replaced on disk while it runs (an update of the installed
    // copy) is no longer the one the helper serves; only a new start is.
    if (::geteuid() != 0
        && QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).endsWith(QLatin1String(" (deleted)"))) {
        // Linux appends " (deleted)" to the target of /proc/self/exe once the running file has
        // been unlinked or replaced. A process running as root skips this test.
        qWarning("This program was replaced on disk while it ran");
        if (error)
            *error = tw::Error(tw::sm::kSMErrorDomainLaunchd, tw::sm::kSMErrorAuthorizationFailure,
                               tw::localizedString(QStringLiteral(
                                   "Tidewell was updated while it ran: quit it and start it again. Its helper tool "
                                   "serves only the copy now installed, so nothing was removed.")));
        return false;
    }
    // A copy the helper would refuse is never offered to polkit: installing
    // the helper for it would only leave a root daemon that serves nobody.
    if (const tw::OptionalError refused = tw::sm::checkThisProcessIsServed(client.bundledServicePath())) {
        qWarning("The helper tool will not serve this copy: %s", qPrintable(refused->localizedDescription));
        if (error)
            *error = *refused;
        return false;
    }
    // A current helper whose daemon has gone (its supervisor ended) is
    // installed again, which starts it.
    if (client.isLatestVersionInstalled() && tw::sm::isJobRunning(OPXPrivilegedHelperCommunicator::serviceIdentifier()))
        return true;

    // Reached when the helper is missing, has another version than the bundled one, or is current
    // but not running.
    tw::sm::AuthorizationRef authorization;
    const tw::sm::OSStatus status = client.getAuthorization(&authorization);
    if (status != tw::sm::errAuthorizationSuccess || !authorization) {
        // What polkit lacked or refused, when it said, is what the user reads.
        const QString reason = tw::sm::Authorization::lastFailureReason();
        if (error)
            *error = tw::Error(kOSStatusErrorDomain, status,
                               reason.isEmpty() ? LUNHelperProtocol::genericErrorDescription(kOSStatusErrorDomain, status)
                                                : reason,
                               {{kFailureReasonKey, QStringLiteral("Failed to get authorisation")}});
        return false;
    }
    tw::Error blessError;
    const bool blessed = tw::sm::blessHelper(tw::sm::Domain::System, OPXPrivilegedHelperCommunicator::serviceIdentifier(),
                                             client.applicationBundlePath(), authorization, &blessError);
    // The authorisation is let go as soon as the install call is over, whether it succeeded or
    // not.
    authorization.reset();
    if (!blessed) {
        qWarning("The helper tool could not be installed: %s", qPrintable(blessError.localizedDescription));
        if (error)
            *error = blessError;
        return false;
    }
    QThread::sleep(kWaitAfterBlessSeconds);
    return true;
}

} // namespace

bool OPXPrivilegedHelperCommunicator::installHelper(tw::Error *error)
{
    return runInstallationCheck(*this, *d, error);
}

// Says that a connection was made at some time, not that the daemon still answers;
// verifyConnectionAsync() finds that out.
bool OPXPrivilegedHelperCommunicator::hasConnection() const
{
    QMutexLocker lock(&d->mutex);
    return d->connection == State::Connection::Connected;
}

// Runs the check on the calling thread and blocks it. Called on the main thread, it has also made
// the connection when it returns. From another thread finishCheck() is still queued, so true means
// that the helper is installed, not yet that hasConnection() holds.
bool OPXPrivilegedHelperCommunicator::createConnection()
{
    {
        QMutexLocker lock(&d->mutex);
        if (d->connection == State::Connection::Connected)
            return true;
        // From here on requests from other threads queue up, even after an earlier failure, until
        // finishCheck() settles them.
        d->connection = State::Connection::Checking;
    }
    tw::Error error;
    const bool installed = installHelper(&error);
    const tw::OptionalError result = installed ? tw::OptionalError() : tw::OptionalError(error);
    auto state = d;
    onMainThread([state, installed, result] { finishCheck(state, installed, result); });
    return installed;
}

void OPXPrivilegedHelperCommunicator::createConnectionAsync(ConnectionBlock done)
{
    {
        QMutexLocker lock(&d->mutex);
        if (d->connection == State::Connection::Connected) {
            // Released first because onMainThread() may call the block inline, and the block may
            // use this client again.
            lock.unlock();
            if (done)
                onMainThread([done] { done(true, {}); });
            return;
        }
        // Added before the test for a running check, so a caller that arrives during one shares
        // its outcome: three calls in a row start one worker, and finishCheck() answers all three
        // blocks.
        if (done)
            d->waiting.push_back(std::move(done));
        if (d->connection == State::Connection::Checking)
            return;
        d->connection = State::Connection::Checking;
    }
    auto state = d;
    checkOnWorker(state, [state](bool installed, const tw::OptionalError &result) {
        finishCheck(state, installed, result);
    });
}

void OPXPrivilegedHelperCommunicator::checkOnWorker(std::shared_ptr<State> state,
                                                    std::function<void(bool, const tw::OptionalError &)> then)
{
    std::thread([state = std::move(state), then = std::move(then)]() mutable {
        // Named, so that a test can wait for every check it started to end
        // before it gives up the system root the check works in.
        ::pthread_setname_np(::pthread_self(), kCheckThreadName);
        tw::Error error;
        bool installed = false;
        {
            // A temporary communicator runs the check, since the one that asked may be gone by
            // now. It takes over the shared State and gives it up at the end of this block.
            OPXPrivilegedHelperCommunicator worker;
            worker.d = std::move(state);
            installed = worker.installHelper(&error);
        }
        const tw::OptionalError result = installed ? tw::OptionalError() : tw::OptionalError(error);
        // This thread lets go of the state before it answers, and hands its
        // answer over whole: the last holder is then always the main thread,
        // which must be the one to close the connection. (Were it this thread,
        // the close would wait for an event loop that may never run again.)
        tw::dispatch::mainAsync([then = std::move(then), installed, result] { then(installed, result); });
    }).detach();
}

namespace {

// Main thread, after a successful check: one read-only request through the
// client's connection. Any reply of the helper proves it serves this
// connection; only a failure of the connection itself is reported.
void probeConnection(const std::shared_ptr<State> &d, const OPXPrivilegedHelperCommunicator::VerifyBlock &done)
{
    LUNXPCServer *server = nullptr;
    {
        QMutexLocker lock(&d->mutex);
        // The plain pointer stays valid after the unlock: the server goes only with the State, and
        // `d` keeps that alive.
        server = d->server.get();
    }
    if (!server) {
        done(nilConnectionError());
        return;
    }
    // Uses a fixed request type and not the client's own, so the same probe serves clients of
    // different types.
    const QVariantMap probe = LUNHelperProtocol::requestDictionary(LUNHelperProtocol::kPrivilegedTaskRequestType,
                                                                   LUNHelperProtocol::kStateForTaskSelector, {QString()});
    server->sendMessage(probe, [done](const tw::OptionalError &error, const QVariantMap &) {
        if (error && error->userInfo.value(LUNHelperProtocol::kConnectionFailureKey).toBool())
            done(error);
        else
            done(std::nullopt);
    });
}

} // namespace

void OPXPrivilegedHelperCommunicator::verifyConnectionAsync(VerifyBlock done)
{
    if (!done)
        return;
    auto state = d;
    auto probeAfter = [state, done](bool installed, const tw::OptionalError &error) {
        // A failure that brings no error is given one here, because the caller takes an empty
        // error to mean that the helper can be used.
        if (!installed) {
            done(error ? *error
                       : tw::Error(QStringLiteral("OPXErrorDomain"), 1,
                                   tw::localizedString(QStringLiteral("The helper tool could not be installed."))));
            return;
        }
        probeConnection(state, done);
    };
    bool connected = false;
    {
        QMutexLocker lock(&d->mutex);
        connected = d->connection == State::Connection::Connected;
    }
    // createConnectionAsync() joins a check already under way or starts one. finishCheck() calls
    // probeAfter once the connection has been made or has failed.
    if (!connected) {
        createConnectionAsync(std::move(probeAfter));
        return;
    }
    // Connected already: the check runs again (its daemon may have gone),
    // while the connection and the requests on it carry on.
    checkOnWorker(state, std::move(probeAfter));
}

void OPXPrivilegedHelperCommunicator::sendRequest(const QString &selector, const QVariantList &arguments,
                                                  ReplyBlock completion)
{
    tw::Error archiveError;
    const QVariantMap message = LUNHelperProtocol::requestDictionary(d->requestType, selector, arguments, &archiveError);
    // An empty message means that the request could not be built. The answer is queued, so the
    // completion runs on the main thread and not from inside this call.
    if (message.isEmpty()) {
        if (completion)
            tw::dispatch::mainAsync([completion, archiveError] { completion(archiveError, {}); });
        return;
    }

    // The phase is read and the request queued under one lock, the one finishCheck() holds while
    // it swaps the queue out. Without that, a request could land in `pending` just after it was
    // emptied and wait there unanswered.
    QMutexLocker lock(&d->mutex);
    switch (d->connection) {
    case State::Connection::Connected: {
        LUNXPCServer *server = d->server.get();
        // Unlocked before sending, so that a slow send or a reply that sends again does not meet a
        // held mutex.
        lock.unlock();
        server->sendMessage(message, std::move(completion));
        return;
    }
    case State::Connection::Checking:
        d->pending.push_back({message, std::move(completion)});
        return;
    case State::Connection::Unchecked:
        // Queued before the check starts, so that finishCheck() is sure to find it. The unlock
        // must come before createConnectionAsync(), which locks the same mutex.
        d->pending.push_back({message, std::move(completion)});
        lock.unlock();
        createConnectionAsync();
        return;
    // A failed client answers at once and does not retry; a new attempt takes a call to
    // createConnection() or createConnectionAsync().
    case State::Connection::Failed:
        lock.unlock();
        if (completion)
            tw::dispatch::mainAsync([completion] { completion(nilConnectionError(), {}); });
        return;
    }
}

struct OPXRepeatedRequest::Private {
    std::atomic<bool> cancelled{false};
    QTimer *timer = nullptr; // main thread only
};

// Dropping the last handle ends the repetition, so the caller must keep it for as long as it wants
// answers.
OPXRepeatedRequest::~OPXRepeatedRequest()
{
    cancel();
}

void OPXRepeatedRequest::cancel()
{
    // Set at once on the calling thread: answers on their way and a timeout about to fire see it
    // before the main thread gets round to stopping the timer.
    d->cancelled = true;
    auto p = d;
    onMainThread([p] {
        if (p->timer) {
            p->timer->stop();
            // cancel() may be called from a reply that arrives while this timer's own timeout is
            // being handled; deleting the timer directly would destroy it during its signal.
            p->timer->deleteLater();
            p->timer = nullptr;
        }
    });
}

bool OPXRepeatedRequest::isCancelled() const
{
    return d->cancelled;
}

std::shared_ptr<OPXRepeatedRequest> OPXPrivilegedHelperCommunicator::sendRepeatedRequest(
    const QString &selector, const QVariantList &arguments, ReplyBlock completion)
{
    auto p = std::make_shared<OPXRepeatedRequest::Private>();
    auto handle = std::make_shared<OPXRepeatedRequest>(p);
    auto state = d;
    // Weak, so that a reply in flight does not keep the request alive. Once the handle is gone,
    // lock() fails and the answer is dropped.
    std::weak_ptr<OPXRepeatedRequest::Private> weak = p;

    // Answers that arrive after the owner cancelled are no longer wanted.
    ReplyBlock guarded;
    if (completion) {
        guarded = [weak, completion](const tw::OptionalError &error, const QVariantMap &userInfo) {
            auto alive = weak.lock();
            if (alive && !alive->cancelled)
                completion(error, userInfo);
        };
    }

    onMainThread([p, state, selector, arguments, guarded] {
        if (p->cancelled)
            return;
        // The timer's slot holds a weak reference too; a strong one would keep the record alive
        // for as long as the timer exists.
        std::weak_ptr<OPXRepeatedRequest::Private> weakTimer = p;
        auto fire = [weakTimer, state, selector, arguments, guarded] {
            auto alive = weakTimer.lock();
            if (!alive || alive->cancelled)
                return;
            // A short-lived sender over the shared State brings the right request type and
            // connection, even when the original communicator has been destroyed.
            OPXPrivilegedHelperCommunicator sender;
            sender.d = state;
            sender.sendRequest(selector, arguments, guarded);
        };
        p->timer = new QTimer;
        p->timer->setTimerType(Qt::PreciseTimer);
        p->timer->setInterval(kRepeatIntervalMs);
        QObject::connect(p->timer, &QTimer::timeout, p->timer, fire);
        // The first request goes out now and not after one interval, so they leave at about 0, 500
        // and 1000 ms. The timer does not wait for replies, so a slow helper can have several
        // outstanding.
        fire();
        // A cancel() during that first request has already deleted the timer and cleared the
        // pointer, hence both tests.
        if (!p->cancelled && p->timer)
            p->timer->start();
    });
    return handle;
}
