#pragma once
// The line a tool shows when a removal ends: how many items went (and which,
// when the tool names them) and how much disk space came back, counted from
// what was actually removed. Texts come from the main bundle's string table,
// with the count's plural form. Any thread.

#include "Platform/Foundation/ListedEntry.h"

#include <QString>
#include <QStringList>

// "2 items removed. Amount of hard disk space recovered: 3.5 MB", or with
// names "2 items removed: Gadget, Notes. Amount of …". At most three names
// are listed; more end in "…", which then ends the sentence.
QString OPXRemovalSummary(quint64 removedCount, quint64 freedBytes, const QStringList &names = {});

// What one item adds to a closing text's count of items removed: 1 when it
// went whole; when part of it stayed (`outcome` keeps something) or its
// answer is a failure (`failed`), each entry of it that went, as its outcome
// counts them (none without one), so that an item set aside or removed in
// part is counted as what went of it, and the count agrees with the bytes.
quint64 OPXItemsRemovedOf(const std::optional<tw::RemovalOutcome> &outcome, bool failed = false);

// What a removal left in place, each with why ("changed since the scan",
// "made since the scan", "holds another volume", "is a link now", …),
// gathered from its answers, for the closing text.
class OPXRemovalKept {
public:
    void add(const QString &name, const QString &reason);
    // What the removal of the item at `itemPath` left, from its answer: an
    // item left whole for what it holds is named itself, followed by what
    // the helper named in it ("“a” (whole, for what it holds: “a/b”
    // (changed since the scan) and 3 more)"); otherwise every entry the
    // helper named as staying, with its reason, and the rest of its count
    // as "more". An item with no path of its own (one standing for several
    // entries) passes an empty `itemPath`: what stayed is named entry by
    // entry.
    void add(const QString &itemPath, const tw::RemovalOutcome &outcome);
    bool isEmpty() const { return m_count == 0; }
    qint64 count() const { return m_count; }
    // "Stayed: “a” (changed since the scan), “b” (holds another volume) and
    // 2 more." Empty when nothing stayed.
    QString sentence() const;

private:
    QStringList m_named; // "“a” (reason)", at most kMaxNamed
    qint64 m_count = 0;
};
