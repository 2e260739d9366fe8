#pragma once
// The date a file was last used, as the files finder counts it: the content
// modification date, else the creation (birth) date, else the last access
// date; invalid when the URL is empty or none of them can be read. Errors of
// the lookups are not reported. Any thread.

#include <QDateTime>
#include <QUrl>

namespace OPXAccessDate {

QDateTime accessDateForFileUrl(const QUrl &url);

} // namespace OPXAccessDate
