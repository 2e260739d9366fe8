#pragma once
// One listed file or folder of the shredder: its removal's result state, the
// reason it needs care, its progress, and the texts the tables show for them.
//   state  0 none yet ("--"), 1 "Completed", 2 "Failed", 3 "Canceled",
//          4 "Removed": gone, but not all of it was overwritten (a file with
//          another name, a hard link, keeps its data under that name)
//   reason 0 none, 1 "Unsafe" (protected path), 2 "Read only volume",
//          3 "Solid State Drive"; only reasons 0 and 1 may be checked
// progressValue shows whichever of the state text and the percentage was set
// last. reasonValue is the reason's text, unless a fuller one was set since
// (why a path is unsafe, why the helper did not remove or overwrite an item).
// The checked flag is stored as given, even where checking is not allowed.
// The list notes what stood at an item's path when it was added
// (listedEntry), so that the removal takes the path only while it is still
// what the list showed.
// Main thread.

#include "Platform/Foundation/ListedEntry.h"
#include "core/Lists/OPXTableItem.h"

#include <memory>
#include <optional>

class OPXShredderTableItem : public OPXTableItem {
public:
    enum State : quint64 { StateNone = 0, StateCompleted = 1, StateFailed = 2, StateCanceled = 3, StateRemoved = 4 };
    enum Reason : quint64 { ReasonNone = 0, ReasonUnsafe = 1, ReasonReadOnlyVolume = 2, ReasonSolidState = 3 };

    OPXShredderTableItem(const QString &path, bool checked, quint64 state = StateNone, quint64 reason = ReasonNone);
    static std::shared_ptr<OPXShredderTableItem> itemWithPath(const QString &path, bool checked,
                                                              quint64 state = StateNone,
                                                              quint64 reason = ReasonNone);

    quint64 state() const { return m_state; }
    void setState(quint64 state);
    quint64 reason() const { return m_reason; }
    void setReason(quint64 reason);
    double progress() const { return m_progress; }
    void setProgress(double progress);

    QString progressValue() const { return m_progressValue; }
    QString reasonValue() const { return m_reasonValue; }
    // The reason column's text from now on; the reason itself stays.
    void setReasonValue(const QString &text) { m_reasonValue = text; }
    bool allowsCheck() const { return m_allowsCheck; }
    // What stood at the path when the list added it; nothing when it could
    // not be read (or the item was made elsewhere).
    const std::optional<tw::ListedEntry> &listedEntry() const { return m_listed; }
    void setListedEntry(std::optional<tw::ListedEntry> listed) { m_listed = std::move(listed); }
    bool isValid() const { return m_reason == ReasonNone; }

    QString stateString() const;
    QString reasonString() const;
    // "%2.0f%%" of the progress in percent: " 0%", "42%", "100%".
    QString percentString() const;

    static QString stateString(quint64 state);
    static QString reasonString(quint64 reason);
    // The reason for an engine item state (read-only 1 → 2, protected 2 → 1,
    // solid-state 3 → 3, else 0).
    static quint64 reasonForEngineState(quint64 engineState);

private:
    quint64 m_state = StateNone;
    quint64 m_reason = ReasonNone;
    double m_progress = 0;
    QString m_progressValue;
    QString m_reasonValue;
    bool m_allowsCheck = true;
    std::optional<tw::ListedEntry> m_listed;
};
