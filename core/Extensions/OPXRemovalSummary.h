#pragma once
// The line a tool shows when a removal ends: how many items went (and which,
// when the tool names them) and how much disk space came back, counted from
// what was actually removed. Texts come from the main bundle's string table,
// with the count's plural form. Any thread.

#include <QString>
#include <QStringList>

// "2 items removed. Amount of hard disk space recovered: 3.5 MB", or with
// names "2 items removed: Gadget, Notes. Amount of …". At most three names
// are listed; more end in "…", which then ends the sentence.
QString OPXRemovalSummary(quint64 removedCount, quint64 freedBytes, const QStringList &names = {});
