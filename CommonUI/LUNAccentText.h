#pragma once
// Parsing of accent text: plain text in which the parts between "<b>" and
// "</b>" are emphasised. Pure functions; LUNAccentTextField shows the result.

#include "LUNCommonUIExport.h"

#include <QList>
#include <QString>
#include <QStringList>

// The text with every "<b>" and every "</b>" removed.
LUNCOMMONUI_EXPORT QString LUNAccentPureString(const QString &tagged);

// The emphasised parts: the tagged text is split at every "<b>", and of each
// piece that contains "</b>" the text before its first "</b>" is a part. The
// first piece counts like the others, so "x</b>" at the start emphasises "x".
LUNCOMMONUI_EXPORT QStringList LUNAccentBoldComponents(const QString &tagged);

// For each non-empty part, the range {start, length} of its first occurrence in
// `plain` (parts that do not occur are left out), in the order of the parts.
struct LUNTextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const LUNTextRange &) const = default;
};
LUNCOMMONUI_EXPORT QList<LUNTextRange> LUNAccentRanges(const QString &plain, const QStringList &parts);
