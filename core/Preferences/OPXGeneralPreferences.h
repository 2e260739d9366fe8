#pragma once
// The small settings file "generalPreferences.plist" in the product's
// support folder, apart from the user defaults: an XML property list whose
// root dictionary holds "Version" ("2"), "HelperShowsIcon", "LastOpenedDate",
// "LastNotificationDate" and, after the first quit, "LastQuitDate".
//
// Holds no state: every getter reads the file again and every setter reads,
// changes and rewrites the whole file (atomically). A file that is missing
// or holds no dictionary is replaced by the defaults at the first access; a
// file that cannot be written is not retried: the getters then answer the
// defaults. Failures are logged, never reported.
//
// Main thread only. preferences() is the process-wide instance; creating an
// instance brings a file of the older form (a keyed archive of the
// helper-shows-icon Boolean) forward.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class OPXGeneralPreferences {
public:
    static inline const QString kVersionKey = QStringLiteral("Version");
    static inline const QString kHelperShowsIconKey = QStringLiteral("HelperShowsIcon");
    static inline const QString kLastOpenedDateKey = QStringLiteral("LastOpenedDate");
    static inline const QString kLastNotificationDateKey = QStringLiteral("LastNotificationDate");
    static inline const QString kLastQuitDateKey = QStringLiteral("LastQuitDate");
    static inline const QString kLatestVersion = QStringLiteral("2");

    static OPXGeneralPreferences &preferences();

    // Over the file at `path`; empty: the support folder's file, resolved on
    // every access. Runs migratePreferences().
    explicit OPXGeneralPreferences(const QString &path = QString());

    bool helperShowsIcon() const;
    void setHelperShowsIcon(bool value);
    QDateTime lastOpenedDate() const;
    void setLastOpenedDate(const QDateTime &date);
    QDateTime lastQuitDate() const;
    void setLastQuitDate(const QDateTime &date);
    QDateTime lastNotificationDate() const;
    void setLastNotificationDate(const QDateTime &date);

    // The stored value's Boolean value; false when absent.
    bool boolForKey(const QString &key) const;
    void setBool(bool value, const QString &key);
    // The stored date; invalid when absent or not a date.
    QDateTime dateForKey(const QString &key) const;
    void setDate(const QDateTime &date, const QString &key);

    QVariantMap preferencesDictionary() const;
    // "Version" "2", "HelperShowsIcon" true, both dates the current time.
    static QVariantMap defaultPreferencesDictionary();
    bool createPreferences() const;
    bool save(const QVariantMap &dictionary) const;
    QString preferencesPath() const;
    QVariant version() const;
    bool isLatestVersion() const;
    void migratePreferences();

private:
    QString m_path;
};
