#pragma once
// The helper bundle's texts: its default string table, the key being the
// English text (a missing key stands for itself), and the plural templates
// of that table. Any thread.

#include <QString>

QString OPXHelperLocalizedString(const QString &key);
// The template key followed by {singular}/{dual}/{plural} for the count; the
// template's own text where the table has no such form.
QString OPXHelperPluralizedString(const QString &templateKey, quint64 count);
