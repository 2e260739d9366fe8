#pragma once
// A link as rich text for labels: the text, blue and underlined, in the
// 12-point system font, pointing at `url`. The text is escaped, so it never
// becomes markup. Pure logic.

#include <QString>
#include <QUrl>

QString OPXHyperlinkFromString(const QString &text, const QUrl &url);
