/*
 * Builds the list of system jobs by first settling whether a cron scheduler runs, then reading the
 * job plists and adding the periodic entries. The scheduler answer has three states, and "cannot
 * be told" travels as nullopt from the D-Bus call or the process scan up to the caller, where it
 * cancels the whole list instead of just the periodic part. The replaceable unit query is the
 * state kept between calls, and a mutex guards it.
 */
#include "Platform/ServiceManagement/SystemJobs.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Hardware/HardwareRoots.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace tw::sm {

namespace {

QMutex g_queryMutex;
UnitActiveQuery g_query;

const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");

std::optional<bool> askSystemd(const QString &unit)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kSystemd, QStringLiteral("/org/freedesktop/systemd1"),
                                                       QStringLiteral("org.freedesktop.systemd1.Manager"),
                                                       QStringLiteral("GetUnit"));
    call << unit;
    // Waits at most 5000 ms; a timeout comes back as an error message too, so it ends as nullopt
    // below and not as "inactive".
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // A unit that is not loaded is not active; any other failure means
        // systemd could not be asked.
        if (reply.errorName() == QLatin1String("org.freedesktop.systemd1.NoSuchUnit"))
            return false;
        return std::nullopt;
    }
    if (reply.arguments().isEmpty())
        return std::nullopt;
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    QDBusMessage get = QDBusMessage::createMethodCall(kSystemd, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.systemd1.Unit") << QStringLiteral("ActiveState");
    const QDBusMessage state = bus.call(get, QDBus::Block, 5000);
    if (state.type() != QDBusMessage::ReplyMessage || state.arguments().isEmpty())
        return std::nullopt;
    // Properties.Get wraps its result in a variant, hence the two unwrapping steps. Only "active"
    // counts: a unit still "activating" gives false.
    return state.arguments().constFirst().value<QDBusVariant>().variant().toString() == QLatin1String("active");
}

std::optional<bool> unitActive(const QString &unit)
{
    // The function is copied under the lock and called after it is released, so a slow query does
    // not hold up setUnitActiveQuery, and a query that calls it does not deadlock.
    UnitActiveQuery query;
    {
        QMutexLocker lock(&g_queryMutex);
        query = g_query;
    }
    return query ? query(unit) : askSystemd(unit);
}

// Whether the scheduler of the cron folders runs; nullopt when that cannot be told.
std::optional<bool> schedulerRuns()
{
    const QString proc = HardwareRoots::current().proc;
    if (readTrimmedTextFile(proc + QStringLiteral("/1/comm")) == QLatin1String("systemd")) {
        for (const QString &unit : {QStringLiteral("cron.service"), QStringLiteral("anacron.timer")}) {
            const auto active = unitActive(unit);
            // One unknown answer ends the loop, since a false from the other unit could not prove
            // that nothing runs. With cron.service inactive and anacron.timer active the result is
            // true.
            if (!active)
                return std::nullopt;
            if (*active)
                return true;
        }
        return false;
    }
    const QDir table(proc);
    const QStringList entries = table.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool sawProcess = false;
    for (const QString &entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        const QString name = readTrimmedTextFile(proc + QLatin1Char('/') + entry + QStringLiteral("/comm"));
        // A process can exit between the listing and this read; its empty name is no evidence that
        // the table is readable.
        if (name.isEmpty())
            continue;
        sawProcess = true;
        if (name == QLatin1String("cron") || name == QLatin1String("crond") || name == QLatin1String("anacron"))
            return true;
    }
    // Without a single readable name, a missing scheduler cannot be told from an unreadable table.
    if (!sawProcess)
        return std::nullopt;
    return false;
}

} // namespace

void setUnitActiveQuery(UnitActiveQuery query)
{
    QMutexLocker lock(&g_queryMutex);
    g_query = std::move(query);
}

std::optional<QList<QVariantMap>> copyAllSystemJobDictionaries()
{
    const auto runs = schedulerRuns();
    if (!runs)
        return std::nullopt;
    QList<QVariantMap> jobs;
    const QDir daemons(rootPath(QStringLiteral("/Library/LaunchDaemons")));
    for (const QFileInfo &file : daemons.entryInfoList({QStringLiteral("*.plist")}, QDir::Files, QDir::Name)) {
        const QVariantMap job = readPropertyListFile(file.absoluteFilePath()).toMap();
        // A plist whose content is not a dictionary becomes an empty map and is dropped here as
        // well.
        if (!job.value(QStringLiteral("Label")).toString().isEmpty())
            jobs.append(job);
    }
    if (*runs) {
        const QString etc = HardwareRoots::current().etc;
        for (const QString &name : {QStringLiteral("daily"), QStringLiteral("weekly"), QStringLiteral("monthly")}) {
            if (QFileInfo(etc + QStringLiteral("/cron.") + name).isDir())
                jobs.append({{QStringLiteral("Label"), QStringLiteral("com.apple.periodic-") + name}});
        }
    }
    return jobs;
}

} // namespace tw::sm
