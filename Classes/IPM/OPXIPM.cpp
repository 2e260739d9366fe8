/*
 * Validates the parts of an in-product message and describes it for logs.
 */
#include "Classes/IPM/OPXIPM.h"

std::optional<OPXIPM> OPXIPM::create(const QString &title, const QUrl &URL, const QSizeF &contentSize)
{
    // Only {0, 0} is refused as a size; {300, 0} passes.
    if (title.isNull() || URL.isEmpty() || contentSize == QSizeF(0, 0))
        return std::nullopt;
    return OPXIPM(title, URL, contentSize);
}

QString OPXIPM::description() const
{
    return QStringLiteral("<OPXIPM: 0x%1; title = %2; URL = %3; contentSize = {%4, %5}>")
        .arg(quintptr(this), 0, 16)
        .arg(m_title, m_URL.toString())
        .arg(m_contentSize.width())
        .arg(m_contentSize.height());
}
