/*
 * Filters messages by level, fills in their placeholders and hands the finished line to a writer
 * or to spdlog. Level and writer share one mutex, which is held only while they are read or
 * replaced. Formatting and output run outside it.
 */
#include "Common/LUNLogger.h"

#include <QMutexLocker>

#include <spdlog/spdlog.h>

namespace {

const QString kMissing = QStringLiteral("(null)");

QString levelName(quint64 level)
{
    switch (level) {
    case LUNLogger::Error:
        return QStringLiteral("ERROR");
    case LUNLogger::Warning:
        return QStringLiteral("WARNING");
    case LUNLogger::Info:
        return QStringLiteral("INFO");
    case LUNLogger::Verbose:
        return QStringLiteral("VERBOSE");
    default:
        return kMissing;
    }
}

// One pass from left to right, so a "%@" inside an argument is not expanded again. "%@ of %@" with
// the single argument "3" gives "3 of (null)". Other directives such as "%d" and a trailing "%"
// are copied unchanged, and surplus arguments are ignored.
QString fill(const QString &format, const QStringList &arguments)
{
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar directive = format.at(i + 1);
            if (directive == QLatin1Char('@')) {
                out += next < arguments.size() ? arguments.at(next) : kMissing;
                ++next;
                ++i;
                continue;
            }
            if (directive == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

LUNLogger &LUNLogger::logger()
{
    static auto *shared = new LUNLogger;
    return *shared;
}

LUNLogger::LUNLogger() = default;

quint64 LUNLogger::logLevel() const
{
    QMutexLocker lock(&m_mutex);
    return m_logLevel;
}

void LUNLogger::setLogLevel(quint64 level)
{
    QMutexLocker lock(&m_mutex);
    m_logLevel = level;
}

void LUNLogger::setWriter(std::function<void(const QString &)> writer)
{
    QMutexLocker lock(&m_mutex);
    m_writer = std::move(writer);
}

void LUNLogger::logMessageWithLevel(quint64 level, const QString &format, const QStringList &arguments)
{
    std::function<void(const QString &)> writer;
    {
        QMutexLocker lock(&m_mutex);
        // Level 0 needs its own test because it would pass the comparison with the limit.
        if (format.isNull() || level == 0 || level > m_logLevel)
            return;
        // The copy lets the writer run unlocked, so it may itself log or call setWriter() without
        // a deadlock.
        writer = m_writer;
    }
    const QString line = levelName(level) + QStringLiteral(": ") + fill(format, arguments);
    if (writer)
        writer(line);
    else
        spdlog::info("{}", line.toStdString());
}
