#pragma once
// Framing of service-connection messages: a 4-byte big-endian length followed
// by that many bytes of a binary property list whose root is a dictionary.
//
// Every frame is an envelope:
//   "kind"  "message" (a request that expects a reply) or "reply"
//   "id"    the request's number, chosen by the sender of the message; a reply
//           carries the number of the message it answers
//   "body"  the message or reply value
//   "error" (replies only, instead of "body") a transport error description
//
// A frame longer than the reader's maximum (kMaximumFrameSize, or
// kMaximumRequestFrameSize for what a listener reads), one that is not a
// binary property list within tw::PropertyListBounds (XML is refused), or one
// that does not decode to such an envelope, is a protocol error: the reader
// reports it and the connection that carried it is closed.

#include "Platform/Foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace tw::xpc {

inline constexpr quint32 kMaximumFrameSize = 64u * 1024u * 1024u;
// What a listener accepts from a peer it serves: requests are small but for
// what a list showed of a folder, 16 bytes an entry (a million entries fit).
inline constexpr quint32 kMaximumRequestFrameSize = 16u * 1024u * 1024u;
// What a listener reads of a frame before its peer is served (authorised,
// where that is needed): the rest of a longer frame waits in the kernel.
inline constexpr quint32 kMaximumUnservedFrameSize = 1024u * 1024u;

struct Envelope {
    enum class Kind { Message, Reply };
    Kind kind = Kind::Message;
    quint64 identifier = 0;
    QVariant body;
    QString error; // replies only: a transport error instead of a body
};

// The frame for an envelope, or an empty array (with *error) when the
// envelope cannot be encoded or is larger than the maximum frame size.
QByteArray encodeFrame(const Envelope &envelope, Error *error = nullptr);

// Accumulates bytes as they arrive and hands out whole frames, however the
// stream splits or joins them. Not thread-safe; one per connection.
class FrameReader {
public:
    explicit FrameReader(quint32 maximumFrameSize = kMaximumFrameSize) : m_maximumFrameSize(maximumFrameSize) {}

    void append(const QByteArray &bytes);
    // Bytes held that do not make a whole frame yet; never more than
    // maximumFrameSize() + 4 when appends take at most bytesWanted().
    qsizetype bufferedBytes() const { return m_buffer.size(); }
    // How many bytes complete the frame being read (its length first).
    qsizetype bytesWanted() const;
    quint32 maximumFrameSize() const { return m_maximumFrameSize; }

    // The next whole envelope, or nothing when more bytes are needed. After a
    // protocol error, hasError() is true and nothing more is returned.
    std::optional<Envelope> next();

    bool hasError() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

private:
    quint32 m_maximumFrameSize;
    QByteArray m_buffer;
    QString m_error;
};

} // namespace tw::xpc
