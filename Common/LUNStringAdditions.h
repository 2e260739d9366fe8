#pragma once
// String and path tests. The receiver comes first. Any thread.

#include "LUNCommonExport.h"

#include <QString>

// Literal, case-sensitive search; an empty needle is never found.
LUNCOMMON_EXPORT bool lun_containsString(const QString &receiver, const QString &needle);
// True when the receiver's path components start with all of the path's and
// the receiver has more of them: /a/b is under /a, /a is not under itself and
// /a/bc is not under /a/b.
LUNCOMMON_EXPORT bool lun_isSubpathOfPath(const QString &receiver, const QString &path);
