#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleanerListItem.h"

#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleanerPreferences.h"
#include "core/Extensions/OPXGenericError.h"

#include <QCoreApplication>

namespace {

OPXFreeSpaceCleanerListItem::CleanerFactory &cleanerFactory()
{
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
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &OPXFreeSpaceCleanerListItem::applicationWillTerminate);
}

OPXFreeSpaceCleanerListItem::~OPXFreeSpaceCleanerListItem()
{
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
    m_cleanDate = QDateTime::currentDateTime();
    m_progress->setCompletedUnitCount(0);
    m_progress->becomeCurrent();

    const QUrl url = m_volume.URL();
    m_cleaner = cleanerFactory() ? cleanerFactory()(url, level) : OPXFreeSpaceCleaner::create(url, level);
    const Ptr self = shared_from_this();
    m_cleaner->startWithProgressBlock(
        [self](qint64 percent, double secondsLeft) {
            self->m_time = secondsLeft;
            self->m_progress->setCompletedUnitCount(percent);
            if (self->m_delegate)
                self->m_delegate->listItemDidUpdate(self.get());
        },
        [self](const tw::OptionalError &error) {
            self->m_error = error;
            self->saveLastCleanDate(QDateTime::currentDateTime());
            self->saveLastCleanState(cleanStateFromError(error));
            self->m_progress->resignCurrent();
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

qint64 OPXFreeSpaceCleanerListItem::cleanStateFromError(const tw::OptionalError &error)
{
    if (!error)
        return 0;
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
