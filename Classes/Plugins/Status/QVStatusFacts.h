#pragma once
// The machine facts of the Status screen's top bar and the screen's layout
// rules, as plain values and pure functions so that they are checked without
// a window. QtCore only; any thread.

#include <QList>
#include <QString>
#include <optional>

namespace QVStatusFacts {

// Installed memory in bytes (physical pages times page size); 0 when unknown.
quint64 physicalMemory();
// "16 GB": base 1024.
QString memoryText(quint64 bytes);
// The OS value: the version a Mac volume's SystemVersion.plist gives, else
// the system's release name; empty when neither can be read.
QString operatingSystemVersion();
// A fact as shown: the text, or the localised "Unknown" when there is none.
QString factText(const std::optional<QString> &value);
// The two-part text of a top-bar field: the first part and ":" in bold, one
// space, the second part in the regular font (rich text, both parts escaped).
QString twoPartText(const QString &firstPart, const QString &secondPart);

// One placed box of the bottom row.
struct Placement {
    quint64 indexPosition = 0;
    double x = 0;
    std::optional<double> width; // none: the box keeps the width it has
};
// The boxes shown get consecutive positions from 0 in the order anti-theft,
// battery, summary (the summary is always shown). Answers the placements in
// that order, for the shown boxes only.
QList<Placement> bottomRow(bool antiTheftShown, bool batteryShown, double containerWidth, double antiTheftMaxWidth,
                           double batteryMaxWidth);

// The top bar's x positions, set right to left: widths in the order
// operating system, its icon, memory, its icon, processor, its icon; answers
// the x of each in the same order.
QList<double> topBarPositions(double superviewWidth, const QList<double> &widths);

} // namespace QVStatusFacts
