#pragma once
// Regular expressions over strings, matched with ICU (its pattern syntax:
// \d, \w, {m,n}, alternation, capture groups). The receiver comes first.
//
// An invalid pattern matches nothing; it is logged once per pattern, at error
// level. Compiled patterns are shared, so these may be called from any thread.

#include "LUNCommonExport.h"

#include <QString>
#include <QStringList>

// The text of the first match of the pattern (or of its capture group
// `capture`, 0 being the whole match); a null string when nothing matches or
// the group did not take part in the match.
LUNCOMMON_EXPORT QString lun_stringByMatching(const QString &receiver, const QString &pattern,
                                              int capture = 0);
// The texts of every match, left to right, each starting after the end of
// the previous one; empty when nothing matches.
LUNCOMMON_EXPORT QStringList lun_componentsMatchedByRegex(const QString &receiver,
                                                          const QString &pattern);
// True when the pattern finds a match anywhere in the receiver.
LUNCOMMON_EXPORT bool lun_isMatchedByRegex(const QString &receiver, const QString &pattern);
