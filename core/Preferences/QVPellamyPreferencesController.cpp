/*
 * Joins the general settings storage, the scan counter and the preference panes behind one object.
 * Plugin start and stop notifications feed the counter, which calls back into
 * userAttentionSettings() when a scan ends. Plain settings pass straight through to the storage,
 * while the folder and language lists are decoded here from keyed archives in the defaults, each
 * with its own fallback. saveSettings() reaches the registered panes first and the storage last.
 */
#include "core/Preferences/QVPellamyPreferencesController.h"

#include <QVariantList>

#include "Common/LUNDateAdditions.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Preferences/OPXPreferencesPane.h"
#include "core/Settings/OPXGeneralPreferencesStorage.h"

namespace {

// A stored keyed archive of an array of strings; nullopt when the key holds
// no such archive.
std::optional<QStringList> archivedStrings(const tw::UserDefaults &defaults, const QString &key)
{
    const QByteArray data = defaults.dataForKey(key);
    // Absent and empty data are treated alike, and the caller's fallback applies.
    if (data.isEmpty())
        return std::nullopt;
    const QVariant value = tw::KeyedUnarchiver::unarchiveObject(data);
    // Both list types are accepted, since an array of strings may arrive as either one.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant &entry : value.toList()) {
        // Entries that are not strings are skipped without rejecting the rest: "/A", 5, "/B" gives
        // "/A", "/B". An archive of an empty array gives an empty list, not nullopt, so a list the
        // user emptied does not fall back to the default.
        if (entry.typeId() == QMetaType::QString)
            strings.append(entry.toString());
    }
    return strings;
}

QString applicationsFolder()
{
    return tw::rootPath(QStringLiteral("/Applications"));
}

} // namespace

QVPellamyPreferencesController *QVPellamyPreferencesController::sharedInstance()
{
    // Created at the first call and never deleted, so for this instance the destructor does not
    // run and the observers stay registered until the process ends.
    static QVPellamyPreferencesController *instance = new QVPellamyPreferencesController;
    return instance;
}

// The counter starts with an empty requester, so scans are counted from here on but no attention
// is requested until setUserAttentionRequester() supplies one. The settings callback captures this
// and runs only when a scan stops, after construction is complete.
QVPellamyPreferencesController::QVPellamyPreferencesController(QObject *parent)
    : QObject(parent)
    , m_defaults(tw::UserDefaults::standard())
    , m_general(new OPXGeneralPreferencesStorage(this))
    , m_attention([this]() { return userAttentionSettings(); }, {})
{
    observeScans();
}

// The storage and the list readers get the same defaults, so both halves of the settings come from
// one place.
QVPellamyPreferencesController::QVPellamyPreferencesController(tw::UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_general(new OPXGeneralPreferencesStorage(defaults, this))
    , m_attention([this]() { return userAttentionSettings(); }, {})
{
    observeScans();
}

void QVPellamyPreferencesController::observeScans()
{
    // Each start notification has to be balanced by a stop; a missing stop would leave the count
    // above 0, and a request meant for the last scan would not come.
    auto &center = tw::NotificationCenter::defaultCenter();
    center.addObserver(this, QStringLiteral("PluginDidStart"), nullptr,
                       [this](const tw::Notification &) { informGeneralSettingsControllerScanDidStart(); });
    center.addObserver(this, QStringLiteral("PluginDidStop"), nullptr,
                       [this](const tw::Notification &) { informGeneralSettingsControllerScanDidFinish(); });
}

QVPellamyPreferencesController::~QVPellamyPreferencesController()
{
    // The observer callbacks capture this, so they must be gone before the object is.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
}

OPXPreferencesPane *QVPellamyPreferencesController::pane(Pane which) const
{
    // The enum value is the array index and is not range-checked, so a new pane needs a slot in
    // m_panes.
    return m_panes[int(which)];
}

void QVPellamyPreferencesController::setPane(Pane which, OPXPreferencesPane *pane)
{
    // Only the pointer is kept and the destructor deletes no pane. A pane that goes away before
    // this object must be replaced by null first, because saveSettings() calls through the
    // pointer.
    m_panes[int(which)] = pane;
}

void QVPellamyPreferencesController::saveSettings()
{
    for (Pane which : {Pane::BinariesCutter, Pane::LanguagesCutter, Pane::Duplicates}) {
        // A pane that was never registered is null and is passed over, so saving works before the
        // panes exist.
        if (OPXPreferencesPane *p = pane(which))
            p->saveSettings();
    }
    m_general->saveSettings();
}

void QVPellamyPreferencesController::informGeneralSettingsControllerScanDidStart()
{
    m_attention.scanDidStart();
}

void QVPellamyPreferencesController::informGeneralSettingsControllerScanDidFinish()
{
    m_attention.scanDidStop();
}

void QVPellamyPreferencesController::setUserAttentionRequester(std::function<void(quint64)> requester)
{
    // Passing an empty function turns requests off while the counting goes on.
    m_attention.setRequester(std::move(requester));
}

// Built anew at each call, so a setting changed during a scan already applies when that scan ends.
OPXScanAttentionSettings QVPellamyPreferencesController::userAttentionSettings() const
{
    OPXScanAttentionSettings settings;
    settings.requestsUserAttention = m_general->requestsUserAttention();
    settings.requestUserAttentionType = m_general->requestUserAttentionType();
    settings.requestUserAttentionFrequency = m_general->requestUserAttentionFrequency();
    return settings;
}

// Defines one getter and one setter per name by pasting it into both: FilesFinder gives
// needToCreateBackupsForFilesFinderPlugin() and setNeedToCreateBackupsForFilesFinderPlugin(). The
// storage is called under the same names, so a new switch needs the matching pair there and
// declarations in this class.
#define OPX_BACKUP_SWITCH(Name)                                                                                   \
    bool QVPellamyPreferencesController::needToCreateBackupsFor##Name##Plugin() const                             \
    {                                                                                                              \
        return m_general->needToCreateBackupsFor##Name##Plugin();                                                 \
    }                                                                                                              \
    void QVPellamyPreferencesController::setNeedToCreateBackupsFor##Name##Plugin(bool value)                       \
    {                                                                                                              \
        m_general->setNeedToCreateBackupsFor##Name##Plugin(value);                                                \
    }

OPX_BACKUP_SWITCH(FilesFinder)
OPX_BACKUP_SWITCH(BinariesCutter)
OPX_BACKUP_SWITCH(LanguagesCutter)
OPX_BACKUP_SWITCH(CacheCleaner)
OPX_BACKUP_SWITCH(LogsCleaner)
OPX_BACKUP_SWITCH(DuplicatesFinder)
OPX_BACKUP_SWITCH(DiskUsage)
OPX_BACKUP_SWITCH(ZuriZodarezeraz)

#undef OPX_BACKUP_SWITCH

quint64 QVPellamyPreferencesController::numberOfDaysToKeepBackups() const
{
    // No copy is kept here, as in the other pass-through accessors, so the storage remains the
    // single source.
    return m_general->numberOfDaysToKeepBackups();
}

bool QVPellamyPreferencesController::allowTracking() const
{
    return m_general->allowTracking();
}

QDateTime QVPellamyPreferencesController::installDate() const
{
    return m_general->installDate();
}

quint64 QVPellamyPreferencesController::DSI() const
{
    const QDateTime installed = installDate();
    // An unknown install date gives 0. A date in the future would give a negative count, say -2,
    // which the cast would turn into a huge number; qMax makes it 0 first.
    return installed.isValid() ? quint64(qMax<qint64>(0, lun_daysAgo(installed))) : 0;
}

bool QVPellamyPreferencesController::isFirstLaunch() const
{
    return m_general->isFirstLaunch();
}

void QVPellamyPreferencesController::setFirstLaunch(bool value)
{
    m_general->setFirstLaunch(value);
}

bool QVPellamyPreferencesController::showsReminderWindow() const
{
    return m_general->showsReminderWindow();
}

void QVPellamyPreferencesController::setShowsReminderWindow(bool value)
{
    m_general->setShowsReminderWindow(value);
}

QStringList QVPellamyPreferencesController::listOfFoldersForSearchBinaries() const
{
    // The applications folder stands in only when no readable archive is stored; a stored empty
    // list stays empty.
    return archivedStrings(m_defaults, QStringLiteral("ListOfFoldersForSearchBinaries")).value_or(QStringList{applicationsFolder()});
}

QStringList QVPellamyPreferencesController::listOfFoldersForSearchLocalizableStrings() const
{
    return archivedStrings(m_defaults, QStringLiteral("ListOfFoldersForSearchLocalizableStrings"))
        .value_or(QStringList{applicationsFolder()});
}

QStringList QVPellamyPreferencesController::listOfLocaleIdentifiersForRetain() const
{
    // English comes first and is kept whatever is stored. The contains() test drops repeats, so
    // stored "de", "en", "de" gives "en", "de"; it respects case, so "EN" would be added as a
    // separate code.
    QStringList codes{QStringLiteral("en")};
    for (const QString &code : archivedStrings(m_defaults, QStringLiteral("ListOfLanguagesForRetainData")).value_or(QStringList())) {
        if (!codes.contains(code))
            codes.append(code);
    }
    return codes;
}

