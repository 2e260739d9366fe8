/*
 * Keeps the profile list and two separate references into it: the selected profile and the one the
 * edit sheet holds. Outline edits follow one path: select the profile, which also hands it to the
 * sheet, change it, post the reload notice, write the file. Which profile is in use is not stored
 * here but read from the loaded flag of the profiles, so switching means clearing all flags and
 * setting one. Views are told through signals, and questions to the user go out through hooks
 * whose answers may come back later.
 */
#include "Classes/Plugins/Battery/QVAccountsProfileController.h"

#include "Classes/Plugins/Battery/OPXHardwareManager.h"
#include "Classes/Plugins/Battery/QVAccountProfileFile.h"
#include "Classes/Plugins/Battery/QVProfileNaming.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXApplicationNotifications.h"

namespace {

constexpr int kRemoveReturnCode = 1001; // the confirmation's second button, "Yes"

void trackInteraction(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

} // namespace

QVAccountsProfileController::QVAccountsProfileController(QObject *parent)
    : QObject(parent)
    , m_path(QVAccountProfileFile::defaultPath())
    , m_hasBattery(OPXHardwareManager::sharedManager().deviceHasBattery())
{
    // Single shot, so that restarting it within 200 ms postpones the one pending layout request
    // instead of adding another.
    m_layoutTimer.setSingleShot(true);
    m_layoutTimer.setInterval(200);
    connect(&m_layoutTimer, &QTimer::timeout, this, &QVAccountsProfileController::listLayoutRequested);
    auto &center = tw::NotificationCenter::defaultCenter();
    center.addObserver(this, kOPXUnloadCurrentAccountProfileNotification, nullptr,
                       [this](const tw::Notification &) { unloadAllProfileObjects(); });
    center.addObserver(this, kOPXReloadSelectedAccountProfileSettingsNotification, nullptr,
                       [this](const tw::Notification &) { reloadSlectedAccountProfileSettings(); });
}

QVAccountsProfileController::~QVAccountsProfileController()
{
    // Both handlers hold a bare this, so they must be gone before the object is.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
}

void QVAccountsProfileController::awakeFromNib()
{
    tw::dispatch::after(1000, this, [this] { emit listLayoutRequested(); });
    tw::dispatch::after(2000, this, [] { postCurrentBatteryProfileNameChanged(); });
}

void QVAccountsProfileController::loadAccountProfiles()
{
    m_profiles = QVAccountProfileFile::load(m_path);
    emit profilesReloaded();
}

bool QVAccountsProfileController::saveProfileObjects() const
{
    return QVAccountProfileFile::save(m_profiles, m_path);
}

// Looking up the loaded profile also rewrites the label text, to its name or to "No profile
// selected", and emits the change. controlTextDidEndEditing() calls it for this effect alone and
// drops the result.
QVProfileObjectPtr QVAccountsProfileController::currentProfileObject()
{
    for (const auto &profile : m_profiles) {
        if (profile->isLoaded()) {
            setInCurrentProfileTextLabelTheCurrentProfileObjectName(profile->profileName());
            return profile;
        }
    }
    setInCurrentProfileTextLabelTheCurrentProfileObjectName(tw::localizedString(QStringLiteral("No profile selected")));
    return nullptr;
}

void QVAccountsProfileController::setInCurrentProfileTextLabelTheCurrentProfileObjectName(const QString &name)
{
    m_profileLabelText = tw::stringWithFormat(tw::localizedString(QStringLiteral("CurrentProfileFormat")), {name});
    emit profileLabelTextChanged(m_profileLabelText);
}

// The sheet's profile is separate from the selection. Selecting sets both, but a newly added or
// copied profile reaches only the sheet, so the two can differ until the next selection.
void QVAccountsProfileController::giveToSheet(const QVProfileObjectPtr &profile)
{
    m_sheetProfile = profile;
    emit editProfileObjectChanged(profile);
}

void QVAccountsProfileController::selectProfileObject(const QVProfileObjectPtr &profile)
{
    m_selected = profile;
    giveToSheet(profile);
}

void QVAccountsProfileController::activateSelectedProfile()
{
    if (!m_selected)
        return;
    changeCurrentProfileObject(m_selected);
    // Emitted even when the profile was already loaded and the call above returned early, so the
    // views refresh in that case too.
    emit profilesReloaded();
}

// Loading the profile that is already loaded does nothing, so its notices are not repeated.
// Otherwise all flags are cleared before the new one is set, which leaves a single loaded profile.
// The notices come last, so that an observer asking for the current profile finds the new one.
void QVAccountsProfileController::changeCurrentProfileObject(const QVProfileObjectPtr &profile)
{
    if (!profile || profile->isLoaded())
        return;
    unloadAllProfileObjects();
    profile->setIsLoaded(true);
    postLoadCurrentAccountProfile();
    postCurrentBatteryProfileNameChanged();
    emit profilesReloaded();
}

void QVAccountsProfileController::unloadAllProfileObjects()
{
    for (const auto &profile : m_profiles)
        profile->setIsLoaded(false);
}

// Hands the selection to the sheet again, even when it is null, so the test below is in effect
// about the selected profile. Settings of a profile that is not loaded are not applied.
void QVAccountsProfileController::reloadSlectedAccountProfileSettings()
{
    giveToSheet(m_selected);
    if (m_sheetProfile && m_sheetProfile->isLoaded())
        postLoadCurrentAccountProfile();
}

void QVAccountsProfileController::addOrRemoveProfile(int selectedSegment)
{
    if (selectedSegment == 0)
        addProfile(selectedSegment);
    else if (selectedSegment == 1)
        deleteProfile();
}

void QVAccountsProfileController::addProfile(int selectedSegment)
{
    trackInteraction(QStringLiteral("batteryOptimizationAddProfileButton"));
    if (selectedSegment == 0) {
        auto profile = QVProfileObject::profileObject();
        // The name is worked out before the profile joins the list, so it is compared only with
        // the names of the other profiles.
        profile->setProfileName(nameForNewProfileObject());
        insertFromSheet(profile);
    }
    saveProfileObjects();
}

void QVAccountsProfileController::copyToNewProfile()
{
    if (!m_selected)
        return;
    auto profile = m_selected->createNewProfileObjectWithTheSameParameterValues();
    // Replaces the name of the copy before it is inserted; with the source's own name,
    // insertFromSheet() would put the copy in the source's row.
    profile->setProfileName(nameForNewCustomProfileObjectDuplicatesFromProfileObjectWithName(m_selected->profileName()));
    insertFromSheet(profile);
    saveProfileObjects();
}

void QVAccountsProfileController::insertFromSheet(const QVProfileObjectPtr &profile)
{
    // The sheet is handed the profile and gives back the same object.
    giveToSheet(profile);
    // The name acts as the key of the list. With rows A and B, inserting another B replaces row 1
    // and the list stays at two, while inserting C appends a third row.
    const qsizetype duplicate = indexOfduplicateProfileObject(profile);
    if (duplicate >= 0)
        m_profiles[duplicate] = profile;
    else
        m_profiles.append(profile);
    emit profilesReloaded();
    emit listLayoutRequested();
}

qsizetype QVAccountsProfileController::indexOfduplicateProfileObject(const QVProfileObjectPtr &profile) const
{
    for (qsizetype i = 0; i < m_profiles.size(); ++i) {
        if (m_profiles.at(i)->profileName() == profile->profileName())
            return i;
    }
    return -1;
}

// True from two checked profiles on: one checked profile gives false, two or more give true.
// deleteProfile() passes this value to the confirmation.
bool QVAccountsProfileController::isOneProfileChecked() const
{
    return std::count_if(m_profiles.cbegin(), m_profiles.cend(), [](const auto &p) { return p->isChecked(); }) >= 2;
}

bool QVAccountsProfileController::hasCheckedProfiles() const
{
    return std::any_of(m_profiles.cbegin(), m_profiles.cend(), [](const auto &p) { return p->isChecked(); });
}

void QVAccountsProfileController::deleteProfile()
{
    trackInteraction(QStringLiteral("batteryOptimizationRemoveProfileButton"));
    // Without a confirmation hook nothing is removed, though the click has already been tracked.
    if (!m_confirmRemoval)
        return;
    // The answer may arrive after the controller is destroyed; the QPointer is then null and the
    // answer is dropped.
    QPointer<QVAccountsProfileController> self(this);
    m_confirmRemoval(isOneProfileChecked(), [self](int returnCode) {
        if (self)
            self->removeProfileDidEnd(returnCode);
    });
}

// Acts on the profile selected when the answer arrives, not when the question was asked. Checked
// marks play no part: one call removes one profile.
void QVAccountsProfileController::removeProfileDidEnd(int returnCode)
{
    if (returnCode != kRemoveReturnCode || !m_selected)
        return;
    // Holds its own reference, because the list and the selection both let go of the profile
    // further down.
    const QVProfileObjectPtr removed = m_selected;
    if (removed == currentProfileObject()) {
        postUnloadCurrentAccountProfile();
        setInCurrentProfileTextLabelTheCurrentProfileObjectName(
            tw::localizedString(QStringLiteral("No profile selected")));
        postCurrentBatteryProfileNameChanged();
    }
    const qsizetype row = m_profiles.indexOf(removed);
    if (row < 0)
        return;
    m_profiles.removeAt(row);
    emit profilesReloaded();
    // The selection follows the row that takes the removed one's place.
    const bool rowExists = row < m_profiles.size();
    // Runs after the removal, when later rows have moved up by one. Of three rows, removing row 1
    // selects the former row 2, now at 1; removing row 2 leaves no selection and sends -1.
    selectProfileObject(rowExists ? m_profiles.at(row) : nullptr);
    emit selectRowRequested(rowExists ? int(row) : -1);
    emit listLayoutRequested();
    saveProfileObjects();
}

QStringList QVAccountsProfileController::names() const
{
    QStringList result;
    for (const auto &profile : m_profiles)
        result.append(profile->profileName());
    return result;
}

QString QVAccountsProfileController::nameForNewProfileObject() const
{
    return QVProfileNaming::nameForNewProfileObject(names(), tw::localizedString(QStringLiteral("Custom Profile")));
}

QString QVAccountsProfileController::nameForNewCustomProfileObjectDuplicatesFromProfileObjectWithName(
    const QString &name) const
{
    return QVProfileNaming::nameForCopy(names(), name, tw::localizedString(QStringLiteral("copy")));
}

void QVAccountsProfileController::controlTextDidBeginEditing()
{
    m_nameBeforeEditing = m_selected ? m_selected->profileName() : QString();
}

// Keeps the field from going blank. The remembered name follows the typing: starting from "Home",
// a change to "Ho" is stored, and clearing the field then brings back "Ho", not "Home". Only the
// space character counts as blank.
QString QVAccountsProfileController::controlTextDidChange(const QString &text)
{
    if (QString(text).remove(QLatin1Char(' ')).isEmpty())
        return m_nameBeforeEditing;
    m_nameBeforeEditing = text;
    return text;
}

void QVAccountsProfileController::controlTextDidEndEditing(const QVProfileObjectPtr &profile, const QString &text)
{
    if (!profile || text.isEmpty())
        return;
    if (profileAlreadyExistsWithName(text)) {
        if (m_duplicateNameAlert)
            m_duplicateNameAlert(text);
        // The name was not changed, so reloading makes the views show the old one again in place
        // of the refused text.
        emit profilesReloaded();
        return;
    }
    profile->setProfileName(text);
    // Called only to refresh the label, which may be showing the old name.
    currentProfileObject();
    postCurrentBatteryProfileNameChanged();
    emit profilesReloaded();
}

// The selected profile is left out, so ending an edit with its name unchanged is not reported as a
// duplicate. This relies on the renamed profile being the selected one.
bool QVAccountsProfileController::profileAlreadyExistsWithName(const QString &name) const
{
    return std::any_of(m_profiles.cbegin(), m_profiles.cend(),
                       [&](const auto &p) { return p != m_selected && p->profileName() == name; });
}

void QVAccountsProfileController::editProfileDidEnd(int returnCode)
{
    if (returnCode == 1 && m_sheetProfile && m_sheetProfile->isLoaded())
        postLoadCurrentAccountProfile();
}

void QVAccountsProfileController::didTrackRowOf(const QVProfileObjectPtr &profile)
{
    // Selecting comes before the notice, because reloading the selected profile's settings works
    // on the current selection.
    selectProfileObject(profile);
    postReloadSelectedAccountProfileSettings();
    saveProfileObjects();
}

void QVAccountsProfileController::setParameterValue(QVProfileParameter *parameter, double value)
{
    if (!parameter || !parameter->profileOwner())
        return;
    // shared_from_this() needs an owner already held by a shared pointer, as the profiles in the
    // list are. The copy also keeps the profile alive until the save is done.
    const QVProfileObjectPtr profile = parameter->profileOwner()->shared_from_this();
    selectProfileObject(profile);
    parameter->setValue(float(value));
    postReloadSelectedAccountProfileSettings();
    saveProfileObjects();
}

void QVAccountsProfileController::toggleParameter(QVProfileParameter *parameter)
{
    if (!parameter || !parameter->profileOwner())
        return;
    const QVProfileObjectPtr profile = parameter->profileOwner()->shared_from_this();
    selectProfileObject(profile);
    // The new state comes from the parameter itself, not from the view, so two calls restore the
    // old one.
    parameter->setIsChecked(!parameter->isChecked());
    postReloadSelectedAccountProfileSettings();
    saveProfileObjects();
}

void QVAccountsProfileController::outlineItemDidExpandOrCollapse()
{
    m_layoutTimer.start(); // restarting cancels the pending layout
}

QRectF QVAccountsProfileController::scrollViewFrame(double topBarY, double bottomBarHeight, int rows, double rowHeight,
                                                    double width)
{
    const double available = topBarY - bottomBarHeight;
    if (rows <= 0)
        return QRectF(0, available, width, 0);
    // Each row takes 2 units more than its height, plus 2 for the whole list. With the top bar at
    // 400 and a bottom bar of 30, 370 are available: 5 rows of 20 need 112 and sit at y 258,
    // touching the top edge; 20 rows need 442, so the frame fills 0 to 370.
    const double height = rows * rowHeight + 2.0 * rows + 2.0;
    if (available > height)
        return QRectF(0, available - height, width, height);
    return QRectF(0, 0, width, available);
}
