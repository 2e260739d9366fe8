/*
 * Drives two monitor rows from a repeating timer. start() and stop() switch the row between its
 * running and its off state, and each timeout calls the subclass's sample(). That takes a reading,
 * has OPXMonitorRules work out the figures and passes them to showLevel(), which publishes the
 * row. The processor monitor needs two readings for a figure and keeps the earlier one in a static
 * shared by the whole process; the memory monitor needs one.
 */
#include "LoginHelper/OPXSamplingMonitor.h"

#include "Common/LUNByteCountFormatter.h"
#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXHelperStrings.h"
#include "LoginHelper/OPXMonitorRules.h"

#include <spdlog/spdlog.h>

namespace {
// Being static, the sample is common to all processor monitors and outlives each of them; empty
// means no reading has been kept yet.
std::optional<QMap<int, tw::ProcessorTicks>> &previousSample()
{
    static std::optional<QMap<int, tw::ProcessorTicks>> sample;
    return sample;
}
QString percent(double value)
{
    // No decimals: 37.4 gives "37%". The last percent sign has no digit after it, so arg() leaves
    // it alone.
    return QStringLiteral("%1%").arg(value, 0, 'f', 0);
}
} // namespace

OPXSamplingMonitor::OPXSamplingMonitor(const QString &iconName, const QString &title, QObject *parent)
    : OPXMonitor(parent)
{
    m_timer.setInterval(kSampleIntervalMilliseconds);
    // sample() is still pure virtual at this point; that works because the timer is started only
    // in start(), and the call is resolved when it fires.
    connect(&m_timer, &QTimer::timeout, this, [this] { sample(); });
    OPXMonitorRow &row = mutableRow();
    row.iconName = iconName;
    row.topLabel = title;
    row.linkText = OPXHelperLocalizedString(QStringLiteral("Turn ON"));
    row.tracksMouse = false;
    row.middleLabel = OPXHelperLocalizedString(QStringLiteral("Monitoring is OFF"));
    row.indicatorHidden = true;
}

bool OPXSamplingMonitor::start()
{
    OPXMonitorRow &row = mutableRow();
    row.linkHidden = true;
    row.indicatorHidden = false;
    row.middleLabel.clear();
    row.bottomLabel = OPXHelperLocalizedString(QStringLiteral("Analyzing..."));
    row.rightLabel.clear();
    // Published before the sample, so "Analyzing..." shows even when that sample yields no figure.
    publishRow();
    // The timer's first timeout comes a full interval later, so one sample is taken at once.
    sample();
    m_timer.start();
    return true;
}

bool OPXSamplingMonitor::stop()
{
    OPXMonitorRow &row = mutableRow();
    row.linkHidden = false;
    row.indicatorHidden = true;
    row.middleLabel = OPXHelperLocalizedString(QStringLiteral("Monitoring is OFF"));
    row.bottomLabel.clear();
    row.rightLabel.clear();
    m_timer.stop();
    publishRow();
    return true;
}

void OPXSamplingMonitor::showLevel(double level, int tint, const QString &right, const QString &bottom)
{
    OPXMonitorRow &row = mutableRow();
    row.level = level;
    row.tint = tint;
    row.rightLabel = right;
    row.bottomLabel = bottom;
    publishRow();
}

OPXProcessorMonitor::OPXProcessorMonitor(QObject *parent)
    : OPXSamplingMonitor(QStringLiteral("ProcessorIcon"), OPXHelperLocalizedString(QStringLiteral("Processor load")),
                         parent)
{
    // Called here and not in the base constructor, where virtual calls would not yet reach this
    // class's preferencesKey() and sample().
    observePreferences();
}

QString OPXProcessorMonitor::preferencesKey() const { return kOPXProcessorMonitorKey; }

void OPXProcessorMonitor::resetPreviousSample()
{
    previousSample().reset();
}

void OPXProcessorMonitor::sample()
{
    // On a failed reading the earlier sample is kept, so the next figure simply covers a longer
    // time.
    const auto current = tw::processorLoadInfo();
    if (!current)
        return;
    auto &previous = previousSample();
    // The first reading is only a baseline; the row stays as it was until the next sample.
    if (!previous) {
        previous = current;
        return;
    }
    const auto shares = OPXMonitorRules::processorShares(*previous, *current);
    // Moved on even when no shares came out, so the next figure starts from the newest reading.
    previous = current;
    if (shares)
        showFigure(shares->first, shares->second);
}

void OPXProcessorMonitor::showFigure(double userFraction, double systemFraction)
{
    const OPXMonitorRules::ProcessorFigure figure = OPXMonitorRules::processorFigure(userFraction, systemFraction);
    QString bottom = OPXHelperLocalizedString(QStringLiteral("System: %.0f%%, User: %.0f%%"));
    // Each search finds the first marker still left, so the localized string must hold both, the
    // system share before the user share. 4 is the length of "%.0f".
    bottom.replace(bottom.indexOf(QStringLiteral("%.0f")), 4, QString::number(figure.system));
    bottom.replace(bottom.indexOf(QStringLiteral("%.0f")), 4, QString::number(figure.user));
    bottom.replace(QStringLiteral("%%"), QStringLiteral("%"));
    // The load is a percentage while the row's level is a fraction: 40 gives level 0.4 and the
    // text "40%".
    showLevel(figure.load / 100.0, OPXMonitorRules::processorTint(figure.load), percent(figure.load), bottom);
}

OPXMemoryMonitor::OPXMemoryMonitor(QObject *parent)
    : OPXSamplingMonitor(QStringLiteral("MemoryIcon"), OPXHelperLocalizedString(QStringLiteral("Memory pressure")),
                         parent)
{
    observePreferences();
}

QString OPXMemoryMonitor::preferencesKey() const { return kOPXMemoryMonitorKey; }

void OPXMemoryMonitor::sample()
{
    const auto figures = tw::memoryFigures();
    if (!figures) {
        // The timer would otherwise repeat the message every 3 s; the row keeps its last figures.
        static bool logged = false;
        if (!logged) {
            logged = true;
            spdlog::error("Failed to get VM statistics.");
        }
        return;
    }
    showFigures(figures->physical, figures->free);
}

void OPXMemoryMonitor::showFigures(quint64 physical, quint64 freeSize)
{
    const double level = OPXMonitorRules::memoryLevel(physical, freeSize);
    QString bottom = OPXHelperLocalizedString(QStringLiteral("%@ used of %@"));
    // The used size fills the first marker and the total the second, so the string must keep that
    // order. The subtraction is unsigned and relies on freeSize not exceeding physical.
    bottom.replace(bottom.indexOf(QStringLiteral("%@")), 2,
                   LUNByteCountFormatter::stringFromByteCount(qint64(physical - freeSize), 1));
    bottom.replace(bottom.indexOf(QStringLiteral("%@")), 2, LUNByteCountFormatter::stringFromByteCount(qint64(physical), 1));
    // Here the level is already the fraction, so 0.75 is multiplied to give "75%".
    showLevel(level, OPXMonitorRules::memoryTint(level), percent(level * 100), bottom);
}
