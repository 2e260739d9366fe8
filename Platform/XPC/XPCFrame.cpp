/*
 * Turns envelopes into length-prefixed binary property lists and back again. A sender passes each
 * envelope to encodeFrame and writes the result; a receiver feeds what it reads to append and
 * calls next until it returns nothing. Between calls the buffer starts at a frame's length prefix,
 * which append, bytesWanted and next all read from offset 0. The first refusal sets m_error, and
 * from then on all three do nothing.
 */
#include "Platform/XPC/XPCFrame.h"

#include "Platform/Foundation/BinaryPropertyListBounds.h"
#include "Platform/Foundation/PropertyList.h"

#include <QtEndian>

namespace tw::xpc {
namespace {

const QString kKindKey = QStringLiteral("kind");
const QString kIdentifierKey = QStringLiteral("id");
const QString kBodyKey = QStringLiteral("body");
const QString kErrorKey = QStringLiteral("error");
const QString kMessageKind = QStringLiteral("message");
const QString kReplyKind = QStringLiteral("reply");

// Keeps out values such as the string "7", which toULongLong would convert without complaint.
bool isInteger(const QVariant &value)
{
    const int type = value.typeId();
    return type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Int
        || type == QMetaType::UInt;
}

} // namespace

QByteArray encodeFrame(const Envelope &envelope, Error *error)
{
    QVariantMap dictionary;
    dictionary.insert(kKindKey, envelope.kind == Envelope::Kind::Message ? kMessageKind : kReplyKind);
    dictionary.insert(kIdentifierKey, QVariant::fromValue(envelope.identifier));
    // An error displaces the body. With neither, both keys are left out and the reader ends up
    // with an invalid body.
    if (!envelope.error.isEmpty())
        dictionary.insert(kErrorKey, envelope.error);
    else if (envelope.body.isValid())
        dictionary.insert(kBodyKey, envelope.body);

    Error plistError;
    const QByteArray payload = dataFromPropertyList(dictionary, PropertyListFormat::Binary, &plistError);
    if (payload.isEmpty()) {
        if (error)
            *error = plistError;
        return {};
    }
    // The limit counts the payload without its prefix. It is not the receiver's own: 20 MiB passes
    // here, but a reader made with kMaximumRequestFrameSize refuses it.
    if (quint64(payload.size()) > kMaximumFrameSize) {
        if (error)
            *error = Error::fromErrno(EMSGSIZE, QStringLiteral("Message too large"));
        return {};
    }
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    frame.append(payload);
    return frame;
}

void FrameReader::append(const QByteArray &bytes)
{
    if (hasError())
        return;
    // Once a frame's length is known, its buffer is taken at that size in
    // one step: grown as it fills, each step would copy what came so far
    // and leave the old block to the allocator, so an unfinished frame held
    // up to twice its bytes. Untouched, the block takes no memory until
    // the bytes come.
    if (m_buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
        const qsizetype whole = 4 + qsizetype(length);
        // Only a length that next() would accept earns a reservation, so a bogus prefix cannot
        // claim memory.
        if (length > 0 && length <= m_maximumFrameSize && m_buffer.capacity() < whole
            && m_buffer.size() + bytes.size() <= whole)
            m_buffer.reserve(whole);
    }
    m_buffer.append(bytes);
}

// With a length of 10 and 6 bytes held, the answer is 4 + 10 - 6 = 8. Zero means that reading more
// does not help: a whole frame waits for next(), or the length is refused, which next() records.
qsizetype FrameReader::bytesWanted() const
{
    if (hasError())
        return 0;
    if (m_buffer.size() < 4)
        return 4 - m_buffer.size();
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    if (length == 0 || length > m_maximumFrameSize)
        return 0;
    return qMax<qsizetype>(0, 4 + qsizetype(length) - m_buffer.size());
}

std::optional<Envelope> FrameReader::next()
{
    if (hasError() || m_buffer.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // Judged on the prefix alone, before the payload has arrived.
    if (length == 0 || length > m_maximumFrameSize) {
        m_error = QStringLiteral("frame of %1 bytes refused").arg(length);
        m_buffer.clear();
        return std::nullopt;
    }
    if (quint64(m_buffer.size()) < 4 + quint64(length))
        return std::nullopt;

    const QByteArray payload = m_buffer.mid(4, length);
    // Brings the following frame's prefix to offset 0.
    m_buffer.remove(0, 4 + qsizetype(length));

    PropertyListBounds bounds;
    bounds.maximumExpandedBytes = 2 * quint64(m_maximumFrameSize);
    QString reason;
    // Must come before decoding, so that a small payload cannot expand without limit; a 64 MiB
    // maximum allows 128 MiB expanded.
    if (!binaryPropertyListWithinBounds(payload, bounds, &reason)) {
        m_error = QStringLiteral("frame refused: %1").arg(reason);
        m_buffer.clear();
        return std::nullopt;
    }
    const QVariant root = propertyListFromData(payload);
    const QVariantMap dictionary = root.toMap();
    const QString kind = dictionary.value(kKindKey).toString();
    const QVariant identifier = dictionary.value(kIdentifierKey);
    // toMap() gives an empty map for other types, hence the check on the root itself. A missing id
    // is an invalid QVariant and fails isInteger.
    if (root.typeId() != QMetaType::QVariantMap || (kind != kMessageKind && kind != kReplyKind)
        || !isInteger(identifier)) {
        m_error = QStringLiteral("malformed frame");
        m_buffer.clear();
        return std::nullopt;
    }

    Envelope envelope;
    envelope.kind = kind == kMessageKind ? Envelope::Kind::Message : Envelope::Kind::Reply;
    envelope.identifier = identifier.toULongLong();
    envelope.body = dictionary.value(kBodyKey);
    // An "error" key in a message is ignored.
    if (envelope.kind == Envelope::Kind::Reply)
        envelope.error = dictionary.value(kErrorKey).toString();
    return envelope;
}

} // namespace tw::xpc
