/*
 * Holds pending notifications in memory, mirrors them to a property list file and hands those that
 * fall due to a handler, checked on a repeating timer. Call start() before schedule(), because
 * each save writes the whole list in memory and would replace entries not yet loaded. The handler
 * has to be set before start() too, since the first check runs inside it and due entries are
 * removed or moved on even without a handler.
 */
#include "LoginHelper/OPXNotificationScheduler.h"

#include "core/KZPPathController.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <spdlog/spdlog.h>

OPXNotificationScheduler::OPXNotificationScheduler(const QString &path, int checkIntervalMilliseconds, QObject *parent)
    : QObject(parent), m_path(path.isEmpty() ? defaultPath() : path)
{
    m_timer.setInterval(checkIntervalMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &OPXNotificationScheduler::checkDue);
}

QString OPXNotificationScheduler::defaultPath()
{
    return KZPPathController::supportDirectoryPath() + QStringLiteral("/ScheduledNotifications.plist");
}

void OPXNotificationScheduler::start()
{
    load();
    // Checking at once delivers what fell due while the helper was not running, without waiting
    // for the first timer interval.
    checkDue();
    m_timer.start();
}

void OPXNotificationScheduler::load()
{
    m_scheduled.clear();
    if (!QFileInfo::exists(m_path))
        return;
    tw::Error error;
    const QVariant plist = tw::readPropertyListFile(m_path, &error);
    // A file that does not hold a list is moved aside, so that the next save does not overwrite
    // its content.
    if (plist.metaType().id() != QMetaType::QVariantList) {
        const QString aside = m_path + QStringLiteral(".corrupt");
        // QFile::rename does not replace an existing file, so an earlier copy has to go first.
        QFile::remove(aside);
        QFile::rename(m_path, aside);
        spdlog::error("The schedule of notifications could not be read and was moved to '{}'", aside.toStdString());
        return;
    }
    for (const QVariant &entry : plist.toList()) {
        const auto n = OPXUserNotification::fromMap(entry.toMap());
        // An invalid date cannot be compared sensibly, and remove() finds entries by identifier.
        // The dropped entry stays in the file until the next save.
        if (!n || !n->deliveryDate.isValid() || n->identifier.isEmpty()) {
            spdlog::warn("A scheduled notification with a bad date or repeat interval was dropped");
            continue;
        }
        m_scheduled.append(*n);
    }
}

void OPXNotificationScheduler::save() const
{
    QVariantList list;
    for (const OPXUserNotification &n : m_scheduled)
        list.append(n.toMap());
    QDir().mkpath(QFileInfo(m_path).path());
    tw::Error error;
    if (!tw::writePropertyListFile(m_path, list, tw::PropertyListFormat::Xml, &error))
        spdlog::error("The schedule of notifications could not be saved to '{}'", m_path.toStdString());
}

OPXUserNotification OPXNotificationScheduler::schedule(OPXUserNotification notification)
{
    // The copy returned carries the generated identifier, which the caller needs for remove().
    if (notification.identifier.isEmpty())
        notification.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_scheduled.append(notification);
    save();
    return notification;
}

void OPXNotificationScheduler::remove(const QString &identifier)
{
    const auto removed = m_scheduled.removeIf([&](const OPXUserNotification &n) { return n.identifier == identifier; });
    if (removed > 0)
        save();
}

void OPXNotificationScheduler::checkDue()
{
    const QDateTime now = tw::Clock::now();
    QList<OPXUserNotification> due;
    bool changed = false;
    for (auto it = m_scheduled.begin(); it != m_scheduled.end();) {
        if (it->deliveryDate > now) {
            ++it;
            continue;
        }
        // Copied before the date moves or the entry is erased, so the handler gets the date that
        // fell due.
        due.append(*it);
        changed = true;
        if (it->repeatDays > 0) {
            // Missed repeats collapse into one delivery: a daily entry three and a half days late
            // is delivered once and moves four days on, to the first date after now.
            while (it->deliveryDate <= now)
                it->deliveryDate = it->deliveryDate.addDays(it->repeatDays);
            ++it;
        } else {
            it = m_scheduled.erase(it);
        }
    }
    if (changed)
        save();
    // Handlers run after the walk and the save, over a separate list, so they may call schedule()
    // or remove() without upsetting the iteration.
    for (const OPXUserNotification &n : std::as_const(due)) {
        if (m_dueHandler)
            m_dueHandler(n);
    }
}
