#pragma once
// Where the kernel's and the system's fact files are read from. Production
// code reads the real /proc, /sys, /dev, /etc, /run and /var; tests point these roots at
// fixture trees so that processor, DMI, mount and block-device facts come from
// files the test wrote. Thread-safe; a change is seen by the next read.

#include <QString>

namespace tw {

struct HardwareRoots {
    QString proc = QStringLiteral("/proc");
    QString sys = QStringLiteral("/sys");
    QString dev = QStringLiteral("/dev");
    QString etc = QStringLiteral("/etc");
    QString run = QStringLiteral("/run");
    QString var = QStringLiteral("/var");

    static HardwareRoots current();
    static void setCurrent(const HardwareRoots &roots);
    // Back to the real folders.
    static void reset();
};

// Reads a small text file whole and trims surrounding white space; an empty
// string when the file is missing or unreadable.
QString readTrimmedTextFile(const QString &path);

} // namespace tw
