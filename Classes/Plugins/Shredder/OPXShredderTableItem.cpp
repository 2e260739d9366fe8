/*
 * Holds one row's result, reason and progress, and turns each into display text as it is set, so
 * the tables read ready strings. setState and setProgress write the same text, and the later call
 * wins; setReason also decides whether the row may be checked. An engine verdict must pass through
 * reasonForEngineState before it becomes a reason, because the two numberings differ.
 */
#include "Classes/Plugins/Shredder/OPXShredderTableItem.h"

#include "Platform/Foundation/StringTable.h"

#include <cstdio>

OPXShredderTableItem::OPXShredderTableItem(const QString &path, bool checked, quint64 state, quint64 reason)
    : OPXTableItem(path, checked)
{
    // Going through the setters fills the texts and the check permission along with the numbers; a
    // new row with state 0 thus starts with "--" and not with a percentage.
    setState(state);
    setReason(reason);
}

std::shared_ptr<OPXShredderTableItem> OPXShredderTableItem::itemWithPath(const QString &path, bool checked,
                                                                         quint64 state, quint64 reason)
{
    return std::make_shared<OPXShredderTableItem>(path, checked, state, reason);
}

void OPXShredderTableItem::setState(quint64 state)
{
    m_state = state;
    m_progressValue = stateString(state);
}

void OPXShredderTableItem::setReason(quint64 reason)
{
    m_reason = reason;
    m_reasonValue = reasonString(reason);
    // Relies on the numeric order of the reasons: 0 and 1 pass, 2 and 3 do not. A reason added
    // with a higher number would be uncheckable too.
    m_allowsCheck = reason < ReasonReadOnlyVolume;
}

void OPXShredderTableItem::setProgress(double progress)
{
    m_progress = progress;
    m_progressValue = percentString();
}

QString OPXShredderTableItem::stateString() const
{
    return stateString(m_state);
}

QString OPXShredderTableItem::reasonString() const
{
    return reasonString(m_reason);
}

QString OPXShredderTableItem::percentString() const
{
    char text[64];
    // Rounds to whole percent and pads a single digit with a space: 0.07 gives " 7%", 0.426 gives
    // "43%".
    std::snprintf(text, sizeof text, "%2.0f%%", m_progress * 100.0);
    return QString::fromLatin1(text);
}

QString OPXShredderTableItem::stateString(quint64 state)
{
    switch (state) {
    case StateNone:
        return QStringLiteral("--");
    case StateCompleted:
        return tw::localizedString(QStringLiteral("Completed"));
    case StateFailed:
        return tw::localizedString(QStringLiteral("Failed"));
    case StateCanceled:
        return tw::localizedString(QStringLiteral("Canceled"));
    case StateRemoved:
        return tw::localizedString(QStringLiteral("Removed"));
    default:
        return {};
    }
}

QString OPXShredderTableItem::reasonString(quint64 reason)
{
    switch (reason) {
    case ReasonUnsafe:
        return tw::localizedString(QStringLiteral("Unsafe"));
    case ReasonReadOnlyVolume:
        return tw::localizedString(QStringLiteral("Read only volume"));
    case ReasonSolidState:
        return tw::localizedString(QStringLiteral("Solid State Drive"));
    default:
        return {};
    }
}

quint64 OPXShredderTableItem::reasonForEngineState(quint64 engineState)
{
    switch (engineState) {
    case 1:
        return ReasonReadOnlyVolume;
    case 2:
        return ReasonUnsafe;
    case 3:
        return ReasonSolidState;
    default:
        return ReasonNone;
    }
}
