#pragma once
// Compacts the message indexes of the mail clients present here ("VACUUM"):
//  - Mail's ~/Library/Mail/<entry whose name matches "V\w">/MailData/Envelope Index;
//  - Thunderbird's global-messages-db.sqlite in each profile folder of
//    ~/.thunderbird;
//  - Evolution's folders.db of each account folder of
//    <user caches>/evolution/mail and <data home>/evolution/mail.
// Missing indexes and indexes that cannot be opened are passed over; the
// completion reports the last failing "VACUUM" (domain "OPXErrorDomain",
// SQLite's result code and message), or none, and the date is stamped after a
// run without error. With no index at all the run is skipped ("No mail index
// was found") and stamps nothing.
//
// The compaction runs on a worker thread (a large index takes minutes); the
// start block runs at once and the completion later on the main thread, in
// the order of the main thread's events. It cannot be cancelled. The clients
// must not run meanwhile: the run screen asks the user to quit them first
// (Mail by its bundle identifier, the others by their program's name).

#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"

class OPXSpeedUpMail : public OPXMaintenanceObject {
    Q_OBJECT

public:
    using OPXMaintenanceObject::OPXMaintenanceObject;

    QString taskIdentifier() const override { return QStringLiteral("com.orlanex.maintenance.speedUpMail"); }
    qint64 defaultSelectionState() const override { return 0; }
    bool cancelable() const override { return false; }
    QStringList bundleIdentifiersToBeQuittedBeforeClean() const override { return {QStringLiteral("com.apple.mail")}; }
    QStringList programNamesToBeQuittedBeforeClean() const override
    {
        return {QStringLiteral("thunderbird"), QStringLiteral("thunderbird-bin"), QStringLiteral("evolution")};
    }
    void run(StartBlock startBlock, CompletionBlock completionBlock) override;

    // The indexes a run compacts, in listing order (any thread).
    static QStringList envelopeIndexPaths();
    // Runs "VACUUM" on each; the error of the last one that failed (any thread).
    static tw::OptionalError vacuumDatabases(const QStringList &paths);

protected:
    QString lastRunKey() const override { return QStringLiteral("SpeedUpMailLastRunned"); }
};
