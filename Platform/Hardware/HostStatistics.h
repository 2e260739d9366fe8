#pragma once
// The host's processor-load counters and memory figures, read from the proc
// root of HardwareRoots (tests point it at a fixture tree).
//
// Processor ticks come from the per-CPU lines of /proc/stat: user = user;
// system = system + irq + softirq; idle = idle + iowait; nice = nice; steal
// and guest are left out. Memory: physical = MemTotal, free = MemAvailable
// (the memory that can be had without swapping; MemFree alone leaves out
// the reclaimable cache Linux keeps pages filled with). Any thread.

#include <QMap>
#include <QString>
#include <optional>

namespace tw {

struct ProcessorTicks {
    quint64 user = 0;
    quint64 system = 0;
    quint64 idle = 0;
    quint64 nice = 0;
};

// CPU number → counters; nullopt when the file is missing or names no CPU.
std::optional<QMap<int, ProcessorTicks>> processorLoadInfo();
std::optional<QMap<int, ProcessorTicks>> parseProcStat(const QString &text);

struct MemoryFigures {
    quint64 physical = 0; // bytes
    quint64 free = 0;     // bytes
};

// nullopt when the file is missing or lacks either figure.
std::optional<MemoryFigures> memoryFigures();
std::optional<MemoryFigures> parseMemInfo(const QString &text);

} // namespace tw
