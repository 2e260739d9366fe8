#include "Common/LUNHashValue.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {

QByteArray md5(const void *bytes, quint64 length)
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) == 1;
    // Fed in bounded pieces, so no length is ever cut to 32 bits on the way.
    constexpr quint64 kPiece = quint64(1) << 30;
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (quint64 done = 0; ok && done < length;) {
        const quint64 piece = std::min(kPiece, length - done);
        ok = EVP_DigestUpdate(context.get(), p + done, size_t(piece)) == 1;
        done += piece;
    }
    ok = ok && EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char *>(digest.data()), &size) == 1;
    if (!ok) {
        qWarning("LUNHashValue: the MD5 digest could not be computed");
        return QByteArray(16, '\0');
    }
    digest.truncate(int(size));
    return digest;
}

} // namespace

LUNHashValue::LUNHashValue() : LUNHashValue(nullptr, 0) {}

LUNHashValue::LUNHashValue(const void *bytes, quint64 length)
    : m_value(md5(length ? bytes : "", length))
{
}

LUNHashValue::LUNHashValue(const QByteArray &data)
    : LUNHashValue(data.constData(), quint64(data.size()))
{
}

QString LUNHashValue::description() const
{
    return QString::fromLatin1(m_value.toHex().toUpper());
}
