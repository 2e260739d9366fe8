/*
 * Computes one SHA-256 over the helper and its companions and writes it into the helper's Info
 * plist without moving any other byte. The helper is read whole, the digest's place is found, the
 * digits are blanked in memory, and the file is written only after every companion has been read.
 * A failure before that write therefore leaves the helper on disk as it was.
 */
#include "Platform/ServiceManagement/HelperStamp.h"

#include "Platform/ServiceManagement/EmbeddedPlist.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

namespace tw::sm {

namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Where the digest of "<base>+<digest>" starts in the helper's file (read
// whole as `contents`), or -1.
qint64 digestOffset(const QByteArray &contents, const std::optional<ElfSection> &section, QString *error)
{
    // The section was located through a separate opening of the path, so its range is compared
    // with the bytes in hand; sliced() requires a range inside them.
    if (!section || section->size == 0 || section->offset + section->size > quint64(contents.size())) {
        fail(error, QStringLiteral("it carries no Info plist (section %1)").arg(kInfoPlistSection));
        return -1;
    }
    const QByteArrayView info = QByteArrayView(contents).sliced(qsizetype(section->offset), qsizetype(section->size));
    const qsizetype key = info.indexOf("<key>CFBundleVersion</key>");
    const qsizetype start = key < 0 ? -1 : info.indexOf("<string>", key);
    const qsizetype end = start < 0 ? -1 : info.indexOf("</string>", start);
    const qsizetype plus = end < 0 ? -1 : info.first(end).lastIndexOf('+');
    // A failed search passes -1 down the chain, which plus <= start catches. With "<string>" at
    // 100 and the value "1.2+" and 64 digits, plus is 111 and end 176: 176 - 111 - 1 = 64, and the
    // digest starts at 112 within the section.
    if (plus <= start || end - plus - 1 != kHelperDigestLength) {
        fail(error, QStringLiteral("its CFBundleVersion is not \"<version>+<%1 hex digits>\"").arg(kHelperDigestLength));
        return -1;
    }
    return qint64(section->offset) + plus + 1;
}

// Each part is preceded by its size, so that no two lists of files hash alike.
void addPart(QCryptographicHash &hash, const QByteArray &contents)
{
    uchar size[8];
    // A fixed byte order keeps the digest the same whichever machine computes it. "ab", "c" and
    // "a", "bc" differ by their sizes: 2, 1 against 1, 2.
    qToLittleEndian<quint64>(quint64(contents.size()), size);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(size), sizeof size));
    hash.addData(contents);
}

} // namespace

bool stampHelperVersion(const QString &helperPath, const QStringList &companionPaths, QString *error)
{
    QFile helper(helperPath);
    if (!helper.open(QIODevice::ReadWrite))
        return fail(error, QStringLiteral("Cannot open %1: %2").arg(helperPath, helper.errorString()));
    QByteArray contents = helper.readAll();
    if (contents.size() != helper.size())
        return fail(error, QStringLiteral("Cannot read %1.").arg(helperPath));
    QString why;
    const qint64 at = digestOffset(contents, elfSection(helperPath, kInfoPlistSection), &why);
    if (at < 0)
        return fail(error, QStringLiteral("Cannot stamp %1: %2.").arg(helperPath, why));
    // Changes the copy in memory only. The replacement is as long as what it replaces, so offsets
    // still hold.
    contents.replace(at, kHelperDigestLength, kUnstampedHelperDigest);

    QCryptographicHash hash(QCryptographicHash::Sha256);
    addPart(hash, contents);
    for (const QString &path : companionPaths) {
        QFile companion(path);
        if (!companion.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("Cannot read %1: %2").arg(path, companion.errorString()));
        const QByteArray bytes = companion.readAll();
        if (bytes.size() != companion.size())
            return fail(error, QStringLiteral("Cannot read %1.").arg(path));
        addPart(hash, bytes);
    }
    const QByteArray digest = hash.result().toHex();
    // readAll() left the position at the end, hence the seek. The 32 hash bytes make 64 hex
    // characters, exactly the room found, and flush() brings out a write error while it can still
    // be reported.
    if (!helper.seek(at) || helper.write(digest) != digest.size() || !helper.flush())
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(helperPath, helper.errorString()));
    return true;
}

} // namespace tw::sm
