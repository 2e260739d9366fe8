/*
 * Words the closing text of a removal: what went, how much space came back, and what stayed with
 * the reason. Translated templates are fetched first and their placeholders filled by plain
 * replacement. OPXRemovalKept gathers leftovers through its add methods, holding a full count
 * beside a capped list of names, and sentence() turns both into text.
 */
#include "core/Extensions/OPXRemovalSummary.h"

#include "Common/LUNByteCountFormatter.h"
#include "Common/LUNUtil.h"
#include "Platform/Foundation/StringTable.h"

#include <algorithm>

namespace {

constexpr qsizetype kNamesShown = 3;
// Entries a closing text names as staying; the rest are counted.
constexpr qsizetype kKeptNamed = 16;

} // namespace

QString OPXRemovalSummary(quint64 removedCount, quint64 freedBytes, const QStringList &names)
{
    const QString count = QString::number(removedCount);
    QString text;
    if (names.isEmpty()) {
        text = removedCount == 1 ? tw::localizedString(QStringLiteral("1 item removed."))
                                 : tw::localizedString(QStringLiteral("%lu items removed.")).replace(QStringLiteral("%lu"), count);
    } else {
        QString listed = names.mid(0, kNamesShown).join(QStringLiteral(", "));
        if (names.size() > kNamesShown)
            listed += QStringLiteral(", …");
        text = LUNUtil::pluralizedString(QStringLiteral("RemovedItemsNamed"), removedCount,
                                         QStringLiteral("%lu item removed: %@."),
                                         QStringLiteral("%lu items removed: %@."));
        // A list cut short ends the sentence with its ellipsis.
        if (listed.endsWith(QChar(0x2026)) && text.endsWith(QStringLiteral("%@.")))
            text.chop(1);
        // The count goes in before the names, so a name that contains "%lu" is left as it is.
        text.replace(QStringLiteral("%lu"), count).replace(QStringLiteral("%@"), listed);
    }
    // The home screen's line of Quick Cleanup, without its bold marks.
    QString recovered = tw::localizedString(QStringLiteral("Amount of hard disk space recovered: <b>%@</b>"));
    recovered.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
    return text + QLatin1Char(' ')
        + recovered.replace(QStringLiteral("%@"), LUNByteCountFormatter::stringFromByteCount(qint64(freedBytes), 0));
}

quint64 OPXItemsRemovedOf(const std::optional<tw::RemovalOutcome> &outcome, bool failed)
{
    if (!failed && !(outcome && outcome->keptAnything()))
        return 1;
    // A negative count is raised to 0 first; cast directly, -1 would become a huge unsigned
    // number.
    return outcome ? quint64(std::max<qint64>(outcome->removedCount, 0)) : 0;
}

void OPXRemovalKept::add(const QString &name, const QString &reason)
{
    // Counts past the naming limit too: after 20 calls, 16 are named and sentence() adds "and 4
    // more".
    ++m_count;
    if (m_named.size() < kKeptNamed)
        m_named.append(QStringLiteral("“%1” (%2)").arg(name, reason));
}

void OPXRemovalKept::add(const QString &itemPath, const tw::RemovalOutcome &outcome)
{
    // True when the only entry kept is the item itself; it then takes the plain path below rather
    // than being named as held inside itself.
    const bool itself = outcome.keptCount == 1 && outcome.kept.size() == 1 && outcome.kept.first().path == itemPath;
    if (outcome.refused && !itself && !itemPath.isEmpty() && outcome.keptAnything()) {
        // Adds one to the count, however many entries inside the item made it stay.
        add(itemPath, tw::localizedString(QStringLiteral("whole, for what it holds: %@"))
                          .replace(QStringLiteral("%@"), outcome.keptDescription()));
        return;
    }
    for (const tw::RemovalOutcome::Kept &kept : outcome.kept)
        add(kept.path, tw::verdictReason(kept.reason));
    // The loop has already counted the named entries, so only the remainder is added: with
    // keptCount 10 and 4 named, 4 + 6 = 10.
    m_count += outcome.keptCount - outcome.kept.size();
}

QString OPXRemovalKept::sentence() const
{
    if (m_count == 0)
        return {};
    QString text = tw::localizedString(QStringLiteral("Stayed: %@")).replace(QStringLiteral("%@"), m_named.join(QStringLiteral(", ")));
    if (m_count > m_named.size())
        text += QStringLiteral(" and %1 more").arg(m_count - m_named.size());
    return text + QLatin1Char('.');
}
