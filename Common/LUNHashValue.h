#pragma once
// The MD5 digest of a run of bytes as a value: compared, hashed and printed
// as 32 upper-case hexadecimal digits. Inputs of any length are digested
// whole. A plain value type; safe to copy between threads. The digest comes
// from the system's libcrypto, loaded on the first value made; where it cannot
// be loaded every value is 16 zero bytes and a warning names the library.

#include "LUNCommonExport.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

class LUNCOMMON_EXPORT LUNHashValue {
public:
    // The digest of empty input.
    LUNHashValue();
    LUNHashValue(const void *bytes, quint64 length);
    explicit LUNHashValue(const QByteArray &data);

    // The 16 digest bytes.
    QByteArray value() const { return m_value; }
    QByteArray MD5() const { return m_value; }
    void setValue(const QByteArray &value) { m_value = value; }

    bool isEqualToHashValue(const LUNHashValue &other) const { return m_value == other.m_value; }
    bool operator==(const LUNHashValue &other) const { return isEqualToHashValue(other); }
    size_t hash() const { return qHash(m_value); }
    QString description() const;

private:
    QByteArray m_value;
};

inline size_t qHash(const LUNHashValue &value, size_t seed = 0)
{
    return qHash(value.value(), seed);
}
