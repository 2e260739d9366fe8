#pragma once
// One volume of the free-space wiper's list: its facts (read once), the last
// stored result, and the run started from it. A run joins the process-wide
// registry of current progresses (not cancellable, so quitting asks first),
// follows the engine's progress, and when it ends stores the date and the
// state (0 success, 1 canceled, 2 failed) under the volume's UUID.
//
// Main thread only. Items are shared (std::make_shared): a run holds its item
// until the run has ended, so an item dropped from the list meanwhile still
// stores its result. The delegate is not owned and is told of every change;
// quitting the application stops the run.

#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleaner.h"
#include "Common/LUNDiskVolume.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/Error.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class OPXFreeSpaceCleanerListItem;

class OPXFreeSpaceCleanerListItemDelegate {
public:
    virtual ~OPXFreeSpaceCleanerListItemDelegate() = default;
    virtual void listItemDidUpdate(OPXFreeSpaceCleanerListItem *item) = 0;
};

class OPXFreeSpaceCleanerListItem : public QObject, public std::enable_shared_from_this<OPXFreeSpaceCleanerListItem> {
    Q_OBJECT

public:
    using Ptr = std::shared_ptr<OPXFreeSpaceCleanerListItem>;
    using CleanerFactory = std::function<OPXFreeSpaceCleaner::Ptr(const QUrl &url, quint64 level)>;

    explicit OPXFreeSpaceCleanerListItem(const QUrl &url = {}, OPXFreeSpaceCleanerListItemDelegate *delegate = nullptr,
                                         QObject *parent = nullptr);
    ~OPXFreeSpaceCleanerListItem() override;

    // Tests: how engines are made (the real engine when unset).
    static void setCleanerFactory(CleanerFactory factory);

    const LUNDiskVolume &volume() const { return m_volume; }
    // "usb-flash-drive" for a USB volume, else "hdd".
    QString icon() const { return m_icon; }
    double time() const { return m_time; }
    void setTime(double time) { m_time = time; }
    const tw::OptionalError &error() const { return m_error; }
    QDateTime cleanDate() const { return m_cleanDate; }
    QDateTime lastCleanDate() const { return m_lastCleanDate; }
    qint64 lastCleanState() const { return m_lastCleanState; }
    OPXFreeSpaceCleanerListItemDelegate *delegate() const { return m_delegate; }
    void setDelegate(OPXFreeSpaceCleanerListItemDelegate *delegate) { m_delegate = delegate; }
    const LUNProgress::Ptr &progress() const { return m_progress; }
    const OPXFreeSpaceCleaner::Ptr &cleaner() const { return m_cleaner; }

    bool isRunning() const;
    double cleanProgress() const;
    QString volumeUUID() const { return m_volume.UUID(); }

    // Starts a run unless one is under way.
    void startWithEraseLevel(quint64 level);
    void stop();
    // The volume left the mount table while its run was under way: the run
    // is stopped, and ends with volumeGoneError() (stored as stopped).
    void volumeWentAway();
    bool volumeGone() const { return m_volumeGone; }
    // Why a run ended without its volume, in the user's words: the volume
    // went away, the wipe stopped, and nothing of the user's was touched
    // (the wipe writes only into an unnamed file of its own on the volume,
    // which is gone once the wipe has stopped). A stop (OPXErrorDomain 1).
    static tw::Error volumeGoneError(const QString &volumeName);

    static qint64 cleanStateFromError(const tw::OptionalError &error);
    void saveLastCleanDate(const QDateTime &date);
    void saveLastCleanState(qint64 state);
    void loadLastCleanDate();
    void loadLastCleanState();

private:
    void applicationWillTerminate();

    LUNDiskVolume m_volume;
    QString m_icon;
    double m_time = 0;
    tw::OptionalError m_error;
    QDateTime m_cleanDate;
    QDateTime m_lastCleanDate;
    qint64 m_lastCleanState = 0;
    OPXFreeSpaceCleanerListItemDelegate *m_delegate = nullptr;
    LUNProgress::Ptr m_progress;
    OPXFreeSpaceCleaner::Ptr m_cleaner;
    bool m_volumeGone = false;
};
