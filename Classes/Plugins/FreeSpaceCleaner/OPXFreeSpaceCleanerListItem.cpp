/*
 * Carries one volume's wipe from its start to its stored result. A start makes an engine and hands
 * it two closures: the first copies percent and time into the item, the second settles the error,
 * stores date and state, and drops the engine. Stopping, losing the volume and quitting only ask
 * the engine to end, so the result is recorded in one place, the completion. The progress object
 * is current from the start until that completion.
 */
#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleanerListItem.h"

#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleanerPreferences.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Extensions/OPXGenericError.h"

#include <QCoreApplication>

namespace {

OPXFreeSpaceCleanerListItem::CleanerFactory &cleanerFactory()
{
    // Built on the first call, so it exists whatever the order of static initialisation; it is
    // empty until setCleanerFactory() fills it.
    static OPXFreeSpaceCleanerListItem::CleanerFactory factory;
    return factory;
}

} // namespace

OPXFreeSpaceCleanerListItem::OPXFreeSpaceCleanerListItem(const QUrl &url, OPXFreeSpaceCleanerListItemDelegate *delegate,
                                                         QObject *parent)
    : QObject(parent), m_volume(url), m_delegate(delegate),
      m_progress(LUNProgress::progressWithTotalUnitCount(100))
{
    m_icon = m_volume.deviceProtocol() == LUNDeviceProtocolUSB ? QStringLiteral("usb-flash-drive") : QStringLiteral("hdd");
    m_progress->setCancellable(false);
    loadLastCleanDate();
    loadLastCleanState();
    // There may be no application object. With this item as the receiver, Qt drops the connection
    // when the item is destroyed.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &OPXFreeSpaceCleanerListItem::applicationWillTerminate);
}

OPXFreeSpaceCleanerListItem::~OPXFreeSpaceCleanerListItem()
{
    // Also reached by items that never ran or whose completion has resigned already, so
    // resignCurrent() has to accept a progress that is not current.
    m_progress->resignCurrent();
}

void OPXFreeSpaceCleanerListItem::setCleanerFactory(CleanerFactory factory)
{
    cleanerFactory() = std::move(factory);
}

bool OPXFreeSpaceCleanerListItem::isRunning() const
{
    return m_cleaner && m_cleaner->isRunning();
}

double OPXFreeSpaceCleanerListItem::cleanProgress() const
{
    return m_progress->fractionCompleted();
}

void OPXFreeSpaceCleanerListItem::startWithEraseLevel(quint64 level)
{
    if (isRunning())
        return;
    m_time = 0;
    // A valid cleanDate marks that a run was started on this item; the row then shows that run's
    // outcome instead of the stored one.
    m_cleanDate = QDateTime::currentDateTime();
    m_progress->setCompletedUnitCount(0);
    m_progress->becomeCurrent();

    const QUrl url = m_volume.URL();
    m_cleaner = cleanerFactory() ? cleanerFactory()(url, level) : OPXFreeSpaceCleaner::create(url, level);
    // Throws unless a shared_ptr owns the item. Item, engine and closures may now hold each other
    // in a circle, which the reset at the end of the completion breaks.
    const Ptr self = shared_from_this();
    m_cleaner->startWithProgressBlock(
        [self](qint64 percent, double secondsLeft) {
            self->m_time = secondsLeft;
            // The total is 100 units, so 42 percent reads back as a fraction of 0.42.
            self->m_progress->setCompletedUnitCount(percent);
            if (self->m_delegate)
                self->m_delegate->listItemDidUpdate(self.get());
        },
        [self](const tw::OptionalError &error) {
            // However the tool ended, a volume that went away is what ended it.
            self->m_error = self->m_volumeGone ? tw::OptionalError(volumeGoneError(self->m_volume.localizedName())) : error;
            // The error is settled first because the stored state is derived from it.
            self->saveLastCleanDate(QDateTime::currentDateTime());
            self->saveLastCleanState(cleanStateFromError(self->m_error));
            self->m_progress->resignCurrent();
            // The engine is still attached here, so isRunning() answers from the engine's own flag
            // during this call.
            if (self->m_delegate)
                self->m_delegate->listItemDidUpdate(self.get());
            self->m_cleaner.reset();
        });
}

void OPXFreeSpaceCleanerListItem::stop()
{
    if (m_cleaner)
        m_cleaner->stop();
}

void OPXFreeSpaceCleanerListItem::volumeWentAway()
{
    if (!isRunning())
        return;
    // Set before the stop, so that the completion finds it and replaces the engine's error.
    m_volumeGone = true;
    stop();
}

tw::Error OPXFreeSpaceCleanerListItem::volumeGoneError(const QString &volumeName)
{
    tw::Error error = OPX_Generic::OPX_canceled();
    // Only the text changes. Domain and code stay those of the canceled error, which
    // cleanStateFromError() goes by.
    error.localizedDescription =
        tw::localizedString(QStringLiteral(
            "“%@” was unmounted during the wipe, so the wipe stopped. Nothing of yours was touched: the wipe writes only "
            "into a temporary file of its own on that volume, which no folder shows, and that file is gone now that the "
            "wipe has stopped.")).replace(QStringLiteral("%@"), volumeName);
    return error;
}

qint64 OPXFreeSpaceCleanerListItem::cleanStateFromError(const tw::OptionalError &error)
{
    if (!error)
        return 0;
    // The code counts only together with the domain: code 1 from another domain is a failure and
    // gives 2.
    if (error->domain == OPX_Generic::kOPXErrorDomain && error->code == 1)
        return 1;
    return 2;
}

void OPXFreeSpaceCleanerListItem::saveLastCleanDate(const QDateTime &date)
{
    OPXFreeSpaceCleanerPreferences::setLastCleanDate(date, volumeUUID());
}

void OPXFreeSpaceCleanerListItem::saveLastCleanState(qint64 state)
{
    OPXFreeSpaceCleanerPreferences::setLastCleanState(state, volumeUUID());
}

void OPXFreeSpaceCleanerListItem::loadLastCleanDate()
{
    m_lastCleanDate = OPXFreeSpaceCleanerPreferences::lastCleanDateForUUID(volumeUUID());
}

void OPXFreeSpaceCleanerListItem::loadLastCleanState()
{
    m_lastCleanState = OPXFreeSpaceCleanerPreferences::lastCleanStateForUUID(volumeUUID());
}

void OPXFreeSpaceCleanerListItem::applicationWillTerminate()
{
    stop();
}
