#pragma once
// What a monitor shows in its row of the drop-down, as plain values: the
// ui rows (OPXDiskMonitorView, OPXDirectoryMonitorView) draw it and tests
// read it. Every field says what the row shows; hidden texts are empty or
// flagged hidden.

#include <QString>
#include <cmath>
#include <limits>

struct OPXMonitorRow {
    QString iconName;
    QString topLabel;      // the monitor's name
    QString middleLabel;   // "Monitoring is OFF" or empty
    QString bottomLabel;
    QString rightLabel;    // disk, processor and memory rows
    QString sizeLabel;     // Trash and Downloads rows
    QString hintLabel;
    QString linkText;      // "Turn ON"
    bool linkHidden = false;
    bool indicatorHidden = true;
    bool bottomLabelHidden = false;
    bool rightLabelHidden = false;
    bool sizeLabelHidden = true;
    bool hintShown = false;  // the hint replaces the bottom label
    bool badge = false;
    bool redText = false;
    double level = std::numeric_limits<double>::quiet_NaN();
    int tint = 2;
    // Hover rules: disk rows show both buttons under the pointer when
    // tracksMouse; directory rows show button2 when tracksButton2.
    bool tracksMouse = false;
    bool tracksButton1 = false;
    bool tracksButton2 = false;
    bool buttonsHidden = false; // forced hidden (the main application runs)
    QString button1Image;
    QString button2Image;

    bool operator==(const OPXMonitorRow &) const = default;
};
