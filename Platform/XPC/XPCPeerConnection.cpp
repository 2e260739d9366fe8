/*
 * Carries one accepted connection from authorisation to its end, on the listener's thread except
 * for sendReply(). start() claims a user slot and asks the authoriser; takeSlot() then sets
 * m_served, which lets dispatchFrames() hand on what readAvailable() and receive() put into the
 * frame reader. Replies find their way back through the ReplyChannel, which outlives the
 * connection, and leave through write() and flush(). A refusal sends its reason and lingers before
 * abort() and closed() end it. Flags make giving back slots, bytes and the descriptor harmless
 * when done twice.
 */
#include "Platform/XPC/XPCPeerConnection.h"

#include "Platform/XPC/XPCListenerShared.h"
#include "Platform/XPC/XPCObject.h"
#include "Platform/XPC/XPCPeerLooks.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tw::xpc {
namespace {

// What one activation of a peer's socket reads at most, so that a peer that
// keeps sending does not keep the others waiting.
constexpr qsizetype kReadPerActivation = qsizetype(kMaximumUnservedFrameSize) + 4;
// Bounds the buffer allocated for one read, whatever length a frame announces.
constexpr qsizetype kReadChunk = 64 * 1024;
// How long a refused connection waits for its peer to close.
constexpr int kLingerMs = 5000;

} // namespace

// Reading is on from the start, but until takeSlot() the bytes are only held. The write notifier
// stays off until a send would block: a socket with room is nearly always writable and would wake
// the loop without end.
PeerConnection::PeerConnection(int fd, PeerCredentials credentials, PeerSettings settings,
               std::shared_ptr<Listener::Shared> shared, QObject *parent)
    : QObject(parent), m_fd(fd), m_settings(std::move(settings)), m_channel(std::make_shared<ReplyChannel>()),
      m_shared(std::move(shared)), m_reader(kMaximumRequestFrameSize)
{
    m_channel->peer = this;
    m_channel->credentials = credentials;
    m_readNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PeerConnection::readAvailable);
    m_writeNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PeerConnection::flush);
}

// Detaches first, so that no other thread can post a reply to an object being torn down. The rest
// repeats what closed() does, for a connection destroyed without it, and reports no event.
PeerConnection::~PeerConnection()
{
    detach();
    releaseSlot();
    releaseBufferedBytes();
    closeDescriptor();
}

void PeerConnection::evict()
{
    qInfo("Service connection: closing idle pid %d to serve a new peer", int(m_channel->credentials.pid));
    releaseSlot();
    abort();
}

// Counts only what is still unsent: m_sent bytes at the front of m_outgoing have already left. The
// connection may be closed on return, so callers must not rely on m_fd afterwards.
void PeerConnection::write(const QByteArray &frame)
{
    if (m_fd < 0)
        return;
    m_lastActivity.restart();
    if (m_outgoing.size() - m_sent + frame.size() > Listener::kMaximumUnsentBytes) {
        qWarning("Service connection: pid %d leaves its replies unread; closing the connection",
                 int(m_channel->credentials.pid));
        abort();
        return;
    }
    m_outgoing.append(frame);
    flush();
}

// Claims the user slot before authorisation, so connections waiting for an answer count too. A
// connection refused here for too many never sets m_holdsUserSlot, and releaseSlot() then leaves
// the count alone.
void PeerConnection::start(const Listener::PeerAuthorizer &authorizer)
{
    m_lastActivity.start();
    const uid_t uid = this->uid();
    if (uid != 0) {
        if (m_shared->slotsByUser.value(uid) >= Listener::kMaximumPeersPerUser) {
            qWarning("Service connection: refused pid %d: user %d has %d connections",
                     int(m_channel->credentials.pid), int(uid), Listener::kMaximumPeersPerUser);
            refuse(QStringLiteral("Too many connections of this user; close some and try again."));
            return;
        }
        ++m_shared->slotsByUser[uid];
        m_holdsUserSlot = true;
    }
    if (!authorizer) {
        takeSlot();
        return;
    }
    // Both flags must stand before the authoriser is called: it may answer at once, and
    // authorisationEnded() ignores an answer while m_authorising is false. Root and the listener's
    // own user are asked about as well, but are not bound to a process.
    m_bound = uid != 0 && uid != ::geteuid();
    m_authorising = true;
    if (m_settings.authorizationTimeoutMs > 0) {
        QTimer::singleShot(m_settings.authorizationTimeoutMs, this, [this] {
            authorisationEnded(QStringLiteral("Not authorised: no answer came in time; try again."));
        });
    }
    // The authoriser may keep its callback longer than the connection lives; the QPointer then
    // turns the late answer into nothing.
    QPointer<PeerConnection> self(this);
    authorizer(m_channel->credentials, [self](const QString &refusal) {
        if (self)
            self->authorisationEnded(refusal);
    });
}

// Taking the mutex waits for a sendReply() that is just posting to this object. After it, later
// replies find null and return false.
void PeerConnection::detach()
{
    std::lock_guard lock(m_channel->mutex);
    m_channel->peer = nullptr;
}

// m_served and m_holdsUserSlot record what this connection really took, so a second call, or one
// before start(), changes no count. An entry that falls to zero is removed, which keeps the hash
// to users with connections.
void PeerConnection::releaseSlot()
{
    m_authorising = false;
    if (m_served) {
        m_served = false;
        --m_shared->peers;
        if (uid() != 0) {
            --m_shared->pooled;
            m_shared->pool.removeOne(this);
        }
    }
    if (m_holdsUserSlot) {
        m_holdsUserSlot = false;
        if (--m_shared->slotsByUser[uid()] <= 0)
            m_shared->slotsByUser.remove(uid());
    }
}

// Takes a difference: positive after bytes were appended to the reader, negative after a frame was
// taken out. Each change of the reader's content needs its call here, or the user's total drifts.
void PeerConnection::account(qint64 bytes)
{
    if (uid() == 0 || bytes == 0)
        return;
    qint64 &buffered = m_shared->bufferedByUser[uid()];
    buffered += bytes;
    if (buffered <= 0)
        m_shared->bufferedByUser.remove(uid());
}

// The fresh reader holds nothing, so a second call subtracts zero.
void PeerConnection::releaseBufferedBytes()
{
    account(-m_reader.bufferedBytes());
    m_reader = FrameReader(kMaximumRequestFrameSize);
}

// The notifiers go off before the close because the descriptor's number may be given out again at
// once. Setting m_fd to -1 makes later calls return early, so released() runs once for each
// descriptor.
void PeerConnection::closeDescriptor()
{
    if (m_fd < 0)
        return;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    // What the peer sent and nobody will read goes first (up to a frame's
    // worth), so that it sees the connection end rather than reset.
    QByteArray scratch(kReadChunk, Qt::Uninitialized);
    for (qsizetype drained = 0; drained < kReadPerActivation;) {
        const ssize_t got = ::recv(m_fd, scratch.data(), size_t(scratch.size()), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        drained += got;
    }
    ::close(m_fd);
    m_fd = -1;
    if (uid() != 0)
        m_shared->released(uid());
}

// Safe to call from deep inside reading or writing: the object stays alive until the event loop
// runs, but callers must check m_fd before going on.
void PeerConnection::abort()
{
    if (m_fd < 0)
        return;
    closeDescriptor();
    closed();
}

// Sends until everything is out or the kernel's buffer is full; in the second case the write
// notifier calls it again.
void PeerConnection::flush()
{
    while (m_fd >= 0 && m_sent < m_outgoing.size()) {
        const ssize_t sent = ::send(m_fd, m_outgoing.constData() + m_sent, size_t(m_outgoing.size() - m_sent),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            m_sent += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Removing the sent front moves the remaining bytes, so it waits until at least 1 MiB
            // (16 chunks of 64 KiB) has gone.
            if (m_sent >= kReadChunk * 16) {
                m_outgoing.remove(0, m_sent);
                m_sent = 0;
            }
            m_writeNotifier->setEnabled(true);
            return;
        }
        abort();
        return;
    }
    if (m_fd < 0)
        return;
    m_outgoing.clear();
    m_sent = 0;
    m_writeNotifier->setEnabled(false);
    if (m_closeWhenSent)
        linger();
}

// Closes only the sending half, so the peer reads the reason and then the end of the stream.
// Reading is turned on again to notice when the peer closes; the timer ends the wait for one that
// does not.
void PeerConnection::linger()
{
    if (m_lingering || m_fd < 0)
        return;
    m_lingering = true;
    ::shutdown(m_fd, SHUT_WR);
    m_readNotifier->setEnabled(true);
    QTimer::singleShot(kLingerMs, this, [this] { abort(); });
}

void PeerConnection::dropWhileLingering()
{
    QByteArray scratch(kReadChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::recv(m_fd, scratch.data(), size_t(scratch.size()), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Adds up over the whole linger, not per wake-up, so a peer that keeps sending cannot
        // stretch the wait.
        m_dropped += qMax<ssize_t>(got, 0);
        if (got <= 0 || m_dropped > kReadPerActivation) {
            abort();
            return;
        }
    }
}

// Refuses the connection itself when the process is gone, so callers only have to return on false.
// A start time of 0 never counts as a match, even if 0 was recorded at connection.
bool PeerConnection::boundProcessLives()
{
    if (!m_bound)
        return true;
    const PeerCredentials &peer = m_channel->credentials;
    const quint64 startTime = m_settings.startTimeOf(peer.pid);
    if (startTime != 0 && startTime == peer.startTime)
        return true;
    qWarning("Service connection: refused pid %d uid %d: its process has ended or its pid names another process",
             int(peer.pid), int(peer.uid));
    refuse(QStringLiteral("Not authorised: the process this connection was authorised for has ended."));
    return false;
}

// True means the waiting frame may be handed on now, which happens only without a process check.
// False means either that a look is under way and processChecked() will continue, or that the
// connection has been refused.
bool PeerConnection::checkBoundProcess()
{
    if (!m_settings.processCheck)
        return boundProcessLives();
    m_checking = true;
    const bool started = m_settings.looks->start(
        uid(), this, [check = m_settings.processCheck, peer = m_channel->credentials] { return check(peer); },
        [this](const std::optional<QString> &refusal) { processChecked(refusal); });
    if (started)
        return false;
    m_checking = false;
    qWarning("Service connection: refused pid %d uid %d: its user has too many processes that could not be looked at",
             int(m_channel->credentials.pid), int(m_channel->credentials.uid));
    refuse(QStringLiteral("Not authorised: the helper cannot look at this process now; try again later."));
    return false;
}

// Arrives later than the request that started it, so the connection may have been closed or
// refused meanwhile. No value means the look gave no answer in time; an empty string lets the
// request through.
void PeerConnection::processChecked(const std::optional<QString> &refusal)
{
    m_checking = false;
    if (m_fd < 0 || m_refused || m_closed)
        return;
    if (!refusal) {
        qWarning("Service connection: refused pid %d uid %d: its process was not looked at in time",
                 int(m_channel->credentials.pid), int(m_channel->credentials.uid));
        refuse(QStringLiteral("Not authorised: the helper could not look at this process in time; connect again."));
        return;
    }
    // Read after the check, so that the process checked was this one.
    if (!boundProcessLives())
        return;
    if (!refusal->isEmpty()) {
        qWarning("Service connection: refused pid %d uid %d: %s", int(m_channel->credentials.pid),
                 int(m_channel->credentials.uid), qPrintable(*refusal));
        refuse(*refusal);
        return;
    }
    // Good for one frame: dispatchFrames() clears it when it takes the frame out. readAvailable()
    // must be called here because the frame is already in the reader and the socket may have
    // nothing new to report.
    m_checked = true;
    m_readNotifier->setEnabled(true);
    readAvailable();
}

// Makes the connection a served one, by eviction if the pool is full, then reads at once, since a
// whole request may have been held during authorisation.
void PeerConnection::takeSlot()
{
    const uid_t uid = this->uid();
    if (uid != 0 && m_shared->pooled >= Listener::kMaximumPeers) {
        // Only a connection of this user, or of a user holding more slots,
        // gives its slot up.
        const int own = m_shared->slotsByUser.value(uid);
        // The count `own` already includes this connection. A user's first connection (own 1) can
        // thus displace one of a user with 2 or more, but not the only connection of another user.
        PeerConnection *longest = nullptr;
        for (PeerConnection *peer : std::as_const(m_shared->pool)) {
            if (!peer->isIdle() || (peer->uid() != uid && m_shared->slotsByUser.value(peer->uid()) <= own))
                continue;
            if (!longest || peer->idleFor() > longest->idleFor())
                longest = peer;
        }
        if (!longest) {
            static std::atomic<bool> warned{false};
            if (!warned.exchange(true))
                qWarning("Service connection: %d peers busy; refusing further peers", Listener::kMaximumPeers);
            refuse(QStringLiteral("The helper is serving too many connections; try again later."));
            return;
        }
        // Done after the walk, because evict() takes the entry out of the pool being walked. It
        // also brings `pooled` back below the maximum before this connection is added.
        longest->evict();
    }
    m_served = true;
    ++m_shared->peers;
    if (uid != 0) {
        ++m_shared->pooled;
        m_shared->pool.append(this);
    }
    m_lastActivity.restart();
    if (m_settings.idleTimeoutMs > 0) {
        auto *timer = new QTimer(this);
        timer->setInterval(m_settings.idleTimeoutMs);
        connect(timer, &QTimer::timeout, this, &PeerConnection::checkIdle);
        timer->start();
    }
    m_readNotifier->setEnabled(true);
    readAvailable();
}

// Looks once per timeout, so an idle connection closes between one and two timeouts after its last
// activity: with 60 s, a request at second 1 is 59 s old at the first tick, and the connection
// ends at second 120.
void PeerConnection::checkIdle()
{
    if (m_bound) {
        boundProcessLives();
        return;
    }
    if (!isIdle() || idleFor() < m_settings.idleTimeoutMs)
        return;
    qInfo("Service connection: closing pid %d after %d s without a request", int(m_channel->credentials.pid),
          m_settings.idleTimeoutMs / 1000);
    releaseSlot();
    abort();
}

// The authoriser's answer and the timeout both come here; the first clears m_authorising and the
// other is ignored.
void PeerConnection::authorisationEnded(const QString &refusal)
{
    if (!m_authorising || m_closed)
        return;
    m_authorising = false;
    if (refusal.isEmpty()) {
        // The answer may have taken long, so the process is looked at again before it gets a slot.
        if (boundProcessLives())
            takeSlot();
        return;
    }
    qWarning("Service connection: refused pid %d uid %d: %s", int(m_channel->credentials.pid),
             int(m_channel->credentials.uid), qPrintable(refusal));
    refuse(refusal);
}

// Sends the reason as a reply with identifier 0, which belongs to no particular request. m_refused
// stops further reading and keeps closed() from reporting an error event.
void PeerConnection::refuse(const QString &reason)
{
    if (m_refused || m_fd < 0)
        return;
    m_refused = true;
    m_authorising = false;
    m_readNotifier->setEnabled(false);
    Envelope envelope;
    envelope.kind = Envelope::Kind::Reply;
    envelope.identifier = 0;
    envelope.error = reason;
    // Set before write(), which may send everything at once and must then find it to start the
    // linger.
    m_closeWhenSent = true;
    write(encodeFrame(envelope));
}

// Alternates between handing on whole frames and reading what the current one still lacks. It does
// not ask for bytes of the next frame, so a peer whose request is held back is slowed by the
// kernel's own buffer.
void PeerConnection::readAvailable()
{
    if (m_lingering) {
        dropWhileLingering();
        return;
    }
    qsizetype budget = kReadPerActivation;
    while (m_fd >= 0 && !m_refused && budget > 0) {
        if (!dispatchFrames())
            return;
        const qsizetype wanted = m_reader.bytesWanted();
        // Once the four length bytes are in, buffered plus wanted less 4 is the frame's length:
        // with just those 4 read and 1000 wanted, it is 1000.
        const bool longFrame = m_reader.bufferedBytes() >= 4
            && m_reader.bufferedBytes() + wanted - 4 > qsizetype(kMaximumUnservedFrameSize);
        if (wanted <= 0 || (longFrame && !m_served)) {
            // A whole frame, or the length of a long one, waits for the
            // authorisation to end; the rest waits in the kernel.
            m_readNotifier->setEnabled(false);
            return;
        }
        const qsizetype got = receive(qMin(wanted, kReadChunk));
        if (got <= 0)
            return;
        budget -= got;
    }
    // The budget may run out just as a frame becomes whole. Without this call that frame would
    // wait for further bytes, which may never come.
    if (m_fd >= 0 && !m_refused)
        dispatchFrames();
}

// Returns the bytes added to the reader, or 0 when there was nothing to read or the connection was
// closed or refused.
qsizetype PeerConnection::receive(qsizetype wanted)
{
    QByteArray bytes(wanted, Qt::Uninitialized);
    iovec io {bytes.data(), size_t(wanted)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message {};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t got;
    do {
        got = ::recvmsg(m_fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    const std::optional<ucred> writer = writerOf(message);
    if (got <= 0) {
        abort();
        return 0;
    }
    // Checked before the bytes are appended, so nothing another process wrote gets into the
    // reader.
    if (!writtenByPeer(writer))
        return 0;
    bytes.truncate(got);
    const qsizetype before = m_reader.bufferedBytes();
    m_reader.append(bytes);
    account(m_reader.bufferedBytes() - before);
    // The total covers all of the user's connections, but the limit depends on this one. With 5
    // MiB held on a served connection, an unserved one of the same user is closed at its next
    // bytes (over 4 MiB), while the served one may go on.
    const qint64 share = m_served ? Listener::kMaximumBufferedBytesPerServedUser : Listener::kMaximumBufferedBytesPerUser;
    if (uid() != 0 && m_shared->bufferedByUser.value(uid()) > share) {
        qWarning("Service connection: user %d has sent more than its share without completing its requests; "
                 "closing pid %d",
                 int(uid()), int(m_channel->credentials.pid));
        abort();
        return 0;
    }
    return got;
}

std::optional<ucred> PeerConnection::writerOf(msghdr &message)
{
    std::optional<ucred> writer;
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET)
            continue;
        if (header->cmsg_type == SCM_CREDENTIALS && header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials {};
            std::memcpy(&credentials, CMSG_DATA(header), sizeof(credentials));
            writer = credentials;
        } else if (header->cmsg_type == SCM_RIGHTS) {
            // The length includes the header: two descriptors give 8 bytes of data, so a count of
            // 2. The kernel has already opened them in this process, and they would leak if not
            // closed.
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int passed;
                std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
                ::close(passed);
            }
        }
    }
    return writer;
}

// A connection that is not bound accepts any writer. On a bound one, missing credentials count as
// a mismatch.
bool PeerConnection::writtenByPeer(const std::optional<ucred> &writer)
{
    const PeerCredentials &peer = m_channel->credentials;
    if (!m_bound || (writer && writer->pid == peer.pid && writer->uid == peer.uid))
        return true;
    qWarning("Service connection: refused pid %d uid %d: pid %d uid %d wrote on its connection", int(peer.pid),
             int(peer.uid), writer ? int(writer->pid) : 0, writer ? int(writer->uid) : -1);
    refuse(QStringLiteral("Not authorised: another process than the one authorised wrote on this connection."));
    return false;
}

// False tells readAvailable() to stop, because the connection was closed or refused. True with a
// frame still in the reader means it waits for authorisation or for the process check.
bool PeerConnection::dispatchFrames()
{
    if (!m_served || m_checking)
        return true;
    for (;;) {
        // A whole frame of an authorised connection waits in the reader
        // until its process has been checked.
        if (m_bound && !m_checked && m_reader.bytesWanted() <= 0 && !m_reader.hasError() && !checkBoundProcess())
            return m_fd >= 0 && !m_refused;
        const qsizetype before = m_reader.bufferedBytes();
        std::optional<Envelope> envelope = m_reader.next();
        account(m_reader.bufferedBytes() - before);
        if (!envelope)
            break;
        // The next frame needs a check of its own, even when both arrived together.
        m_checked = false;
        if (envelope->kind != Envelope::Kind::Message) {
            abort();
            return false;
        }
        m_lastActivity.restart();
        // Raised before the handler runs, since the handler may answer at once and sendReply()
        // lowers it.
        m_channel->outstanding.fetch_add(1);
        Event event;
        event.type = Event::Type::Message;
        event.message.m_dictionary = envelope->body.toMap();
        event.message.m_state = std::make_shared<Message::State>();
        event.message.m_state->channel = m_channel;
        event.message.m_state->identifier = envelope->identifier;
        if (m_settings.handler)
            m_settings.handler(event);
        // The handler can close this connection, for example by a reply that cannot be sent; the
        // reader must not be used further then.
        if (m_fd < 0 || m_refused)
            return false;
    }
    if (m_reader.hasError()) {
        qWarning("Service connection: %s; closing the connection", qPrintable(m_reader.errorString()));
        abort();
        return false;
    }
    return true;
}

// Gives everything back before telling the handler, so the handler sees counts without this
// connection. Deletion is deferred because callers up the stack still use the object.
void PeerConnection::closed()
{
    if (m_closed)
        return;
    m_closed = true;
    detach();
    releaseSlot();
    releaseBufferedBytes();
    if (m_settings.handler && !m_refused) {
        Event event;
        event.type = Event::Type::Error;
        event.errorDescription = kConnectionInvalidDescription;
        m_settings.handler(event);
    }
    deleteLater();
}

// Reads the channel, not the connection, so it works after the peer has gone.
PeerCredentials Message::peer() const
{
    return m_state ? m_state->channel->credentials : PeerCredentials{};
}

// The atomic exchange picks one winner among threads answering together. True means the reply was
// queued for the listener's thread, not that the peer received it.
bool Message::sendReply(const QVariantMap &reply) const
{
    if (!m_state || m_state->answered.exchange(true))
        return false;
    // Done even if the peer has gone or encoding fails: the request is over either way.
    m_state->channel->outstanding.fetch_sub(1);
    Envelope envelope;
    envelope.kind = Envelope::Kind::Reply;
    envelope.identifier = m_state->identifier;
    envelope.body = dictionaryFromPropertyList(reply);
    Error error;
    QByteArray frame = encodeFrame(envelope, &error);
    if (frame.isEmpty()) {
        // The client still learns that its request ended.
        envelope.body = QVariant();
        envelope.error = error.localizedDescription;
        frame = encodeFrame(envelope);
    }
    // Held while posting, so detach() cannot finish and the connection cannot be destroyed in
    // between. If it is destroyed later, Qt discards the queued call with it.
    std::lock_guard lock(m_state->channel->mutex);
    PeerConnection *peer = m_state->channel->peer;
    if (!peer)
        return false;
    QMetaObject::invokeMethod(peer, [peer, frame] { peer->write(frame); }, Qt::QueuedConnection);
    return true;
}

} // namespace tw::xpc
