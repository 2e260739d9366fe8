#pragma once
// Localised text of a string-table key, for the alerts.

#include <QString>

QString opxAlertText(const QString &key);

// `format` (a translated text) with `argument` in place of its first "%@"
// or its "%1"; unchanged when it has neither.
QString opxAlertFormat(const QString &format, const QString &argument);
