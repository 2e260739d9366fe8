#pragma once
// A levelled logger over the system log. Levels: 1 "ERROR", 2 "WARNING",
// 3 "INFO", 4 "VERBOSE"; a message is written when its level is not 0 and
// not above logLevel() (2 from creation). A line reads "<LEVEL>: <message>";
// a level above 4 has no name and shows "(null)".
//
// Thread-safe. The shared logger is created on first use and never destroyed.

#include "LUNCommonExport.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>

class LUNCOMMON_EXPORT LUNLogger {
public:
    enum Level : quint64 { Error = 1, Warning = 2, Info = 3, Verbose = 4 };

    static LUNLogger &logger();
    LUNLogger();

    quint64 logLevel() const;
    void setLogLevel(quint64 level);

    // "%@" placeholders of the format take the arguments in order ("%%" is a
    // percent sign); placeholders without an argument show "(null)". A null
    // format writes nothing.
    void logMessageWithLevel(quint64 level, const QString &format, const QStringList &arguments = {});

    // Where lines go (the system log unless replaced; tests).
    void setWriter(std::function<void(const QString &line)> writer);

private:
    mutable QMutex m_mutex;
    quint64 m_logLevel = Warning;
    std::function<void(const QString &)> m_writer;
};
