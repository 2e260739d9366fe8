/*
 * Checks LUNHashValue, which digests bytes with MD5 into 16 bytes and describes them as upper-case
 * hex. Values compare and hash by content, so equal inputs collapse in a QSet. The last case
 * passes more than 4 GiB through the pointer-and-length constructor.
 */
#include "Common/LUNHashValue.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <sys/mman.h>

TEST(LUNHashValueTest, DigestsAndDescribes)
{
    struct Row { QByteArray input; const char *hex; };
    const Row rows[] = {
        {QByteArray(), "D41D8CD98F00B204E9800998ECF8427E"},
        {QByteArray("abc"), "900150983CD24FB0D6963F7D28E17F72"},
        {QByteArray(1, '\0'), "93B885ADFE0DA089CDF634904FD59F71"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.hex);
        const LUNHashValue value(row.input);
        EXPECT_EQ(value.value().size(), 16);
        EXPECT_EQ(value.description(), QString::fromLatin1(row.hex));
    }
    EXPECT_EQ(LUNHashValue().description(), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    static const QRegularExpression upperHex(QStringLiteral("^[0-9A-F]{32}$"));
    // Over fifty digests some bytes are very likely below 0x10; their leading zero must be kept to
    // reach 32 digits.
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(upperHex.match(LUNHashValue(QByteArray::number(i)).description()).hasMatch());
}

TEST(LUNHashValueTest, EqualityAndHash)
{
    const LUNHashValue a(QByteArray("same bytes")), b(QByteArray("same bytes")), c(QByteArray("other"));
    EXPECT_TRUE(a.isEqualToHashValue(b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a == c);
    EXPECT_EQ(QSet<LUNHashValue>({a, b, c}).size(), 2);
}

// An input of 2^32 + 1 bytes is digested whole, not as its length modulo 2^32
// (which would be the digest of one zero byte).
TEST(LUNHashValueTest, InputBeyondFourGiB)
{
    const quint64 length = (quint64(1) << 32) + 1;
    // Anonymous pages read as zeros, and as they are never written, the mapping need not reserve 4
    // GiB of memory.
    void *zeros = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (zeros == MAP_FAILED)
        GTEST_SKIP() << "cannot map 4 GiB of address space";
    const LUNHashValue value(zeros, length);
    // The description is asked for after unmapping, so the constructor must have read all the
    // input by now.
    munmap(zeros, length);
    EXPECT_EQ(value.description(), QStringLiteral("F18C798FF5D450DFE4D3ACDC12B621FF"));
}
