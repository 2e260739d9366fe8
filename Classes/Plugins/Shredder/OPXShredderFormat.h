#pragma once
// Fills a string-table format whose placeholders ("%@", "%lu", "%ld", "%llu",
// "%d", "%u") take the values in order; "%%" is a percent sign. A
// placeholder without a value becomes empty. Any thread.

#include <QString>
#include <QStringList>

QString OPXShredderFormat(const QString &format, const QStringList &values);
