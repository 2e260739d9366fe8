#pragma once
// Byte counts as short text: "999 bytes", "1.5 KB", "2.5 GB".
//
// Count style 0 scales by 1000, style 1 by 1024, any other style not at all.
// The number has at most one fraction digit (ties go to the even digit), no
// group separators, and the decimal separator of the current locale; the
// unit names ("bytes", "KB" … "YB") come from the main bundle's string table.
//
// Threads: any thread. The class-level stringFromByteCount(count, style)
// keeps no shared style, so concurrent callers each get their own.

#include "LUNCommonExport.h"

#include <QString>
#include <QVariant>
#include <atomic>
#include <optional>

class LUNCOMMON_EXPORT LUNByteCountFormatter {
public:
    LUNByteCountFormatter() = default;

    static QString stringFromByteCount(qint64 byteCount, qint64 countStyle);

    QString stringFromByteCount(qint64 byteCount) const;
    // The text of a number's signed 64-bit value; none for anything else.
    std::optional<QString> stringForObjectValue(const QVariant &value) const;
    // Parsing is not offered: always false, with the localised
    // "Method not implemented." when errorDescription is given.
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const;

    qint64 countStyle() const { return m_countStyle.load(); }
    void setCountStyle(qint64 style) { m_countStyle.store(style); }

private:
    std::atomic<qint64> m_countStyle{0};
};
