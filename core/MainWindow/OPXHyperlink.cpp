/*
 * Fills an anchor template in a single arg() call, so a "%2" within the address stays literal.
 */
#include "core/MainWindow/OPXHyperlink.h"

QString OPXHyperlinkFromString(const QString &text, const QUrl &url)
{
    return QStringLiteral("<a href=\"%1\" style=\"color: blue; text-decoration: underline; font-size: 12pt;\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}
