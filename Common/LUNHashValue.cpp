/*
 * Computes MD5 digests with libcrypto functions that are looked up at run time. The default and
 * QByteArray constructors delegate to the one taking a pointer and a length, which stores the
 * result of md5. That function gets its table of entry points from Crypto::get and answers 16 zero
 * bytes if the library or a digest step fails, so construction itself reports no error to the
 * caller.
 */
#include "Common/LUNHashValue.h"

#include "Platform/Foundation/SystemLibrary.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {

// The digest functions of the system's libcrypto, loaded on the first digest
// (few starts of the application compute one).
struct Crypto {
    // The types are taken from the OpenSSL header with decltype, which evaluates nothing: calls
    // are type-checked, yet no link-time reference to libcrypto arises.
    decltype(&EVP_MD_CTX_new) newContext;
    decltype(&EVP_MD_CTX_free) freeContext;
    decltype(&EVP_md5) md5;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) finish;

    // Null, with one warning naming the library, when it cannot be used.
    static const Crypto *get()
    {
        // The static initialiser runs once, even when several threads make their first value
        // together. A failure is remembered as null, so loading is not tried again. The library
        // object is static too, so that it outlives this call along with the pointers taken from
        // it.
        static const Crypto *const loaded = []() -> const Crypto * {
            static tw::SystemLibrary library("libcrypto.so.3");
            static Crypto crypto;
            library.resolve(crypto.newContext, "EVP_MD_CTX_new");
            library.resolve(crypto.freeContext, "EVP_MD_CTX_free");
            library.resolve(crypto.md5, "EVP_md5");
            library.resolve(crypto.init, "EVP_DigestInit_ex");
            library.resolve(crypto.update, "EVP_DigestUpdate");
            library.resolve(crypto.finish, "EVP_DigestFinal_ex");
            if (library.isUsable())
                return &crypto;
            qWarning("LUNHashValue: no MD5 digests: %s", qPrintable(library.errorString()));
            return nullptr;
        }();
        return loaded;
    }
};

QByteArray md5(const void *bytes, quint64 length)
{
    const Crypto *crypto = Crypto::get();
    if (!crypto)
        return QByteArray(16, '\0');
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    // The unique_ptr frees the context on each way out, including the failure return.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(crypto->newContext(), crypto->freeContext);
    bool ok = context && crypto->init(context.get(), crypto->md5(), nullptr) == 1;
    // Fed in bounded pieces, so no length is ever cut to 32 bits on the way.
    constexpr quint64 kPiece = quint64(1) << 30;
    const auto *p = static_cast<const unsigned char *>(bytes);
    // Length 0 skips the loop and leaves the digest of empty input. A length of 2.5 GiB goes in as
    // 1, 1 and 0.5 GiB; a failed update ends the loop.
    for (quint64 done = 0; ok && done < length;) {
        const quint64 piece = std::min(kPiece, length - done);
        ok = crypto->update(context.get(), p + done, size_t(piece)) == 1;
        done += piece;
    }
    ok = ok && crypto->finish(context.get(), reinterpret_cast<unsigned char *>(digest.data()), &size) == 1;
    if (!ok) {
        qWarning("LUNHashValue: the MD5 digest could not be computed");
        return QByteArray(16, '\0');
    }
    // The buffer has room for the largest digest; finish has set size to the bytes written, 16 for
    // MD5.
    digest.truncate(int(size));
    return digest;
}

} // namespace

LUNHashValue::LUNHashValue() : LUNHashValue(nullptr, 0) {}

// For length 0 the pointer may be null, as the default constructor passes it, and an empty text
// stands in. Otherwise `bytes` must point to at least `length` readable bytes.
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
