/*
 * Runs the edit sheet, which moves one profile's values into the two half controllers and back.
 * importProfileObject() stores the profile and the list of existing profiles, then fills the
 * fields. Save writes the fields into that same object and, if it still lacks a name, opens the
 * name sheet, whose result comes back in saveNameDidEnd(). The sheet ends through done(), with 1
 * for saved and 0 for cancelled.
 */
#include "Classes/Plugins/Battery/ui/QVNewProfileController.h"

#include "Classes/Plugins/Battery/ui/QVBatteryProfileController.h"
#include "Classes/Plugins/Battery/ui/QVPowerAdapterController.h"
#include "Classes/Plugins/Battery/ui/QVProfileSaveNameWindowController.h"
#include "Platform/Foundation/StringTable.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

QVNewProfileController::QVNewProfileController(QWidget *parent)
    : QDialog(parent)
    , m_battery(new QVBatteryProfileController(this))
    , m_adapter(new QVPowerAdapterController(this))
{
    setWindowTitle(tw::localizedString(QStringLiteral("Edit Profile")));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *halves = new QHBoxLayout;
    halves->addWidget(m_battery);
    halves->addWidget(m_adapter);
    layout->addLayout(halves);
    auto *buttons = new QDialogButtonBox(this);
    auto *save = buttons->addButton(tw::localizedString(QStringLiteral("Save")), QDialogButtonBox::AcceptRole);
    auto *cancel = buttons->addButton(tw::localizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    save->setDefault(true);
    layout->addWidget(buttons);
    connect(save, &QPushButton::clicked, this, &QVNewProfileController::saveAccountSettings);
    connect(cancel, &QPushButton::clicked, this, &QVNewProfileController::cancelAccountSettings);
}

QVNewProfileController::~QVNewProfileController() = default;

void QVNewProfileController::importProfileObject(const QVProfileObjectPtr &profile, const QVProfileList &profiles)
{
    m_profiles = profiles;
    setEditProfileObject(profile);
}

void QVNewProfileController::setEditProfileObject(const QVProfileObjectPtr &profile)
{
    m_profile = profile;
    updateInterface();
}

// Without a profile the fields keep what they show, and saveAccountSettings() does nothing either.
void QVNewProfileController::updateInterface()
{
    if (!m_profile)
        return;
    m_battery->updateInterface(*m_profile);
    m_adapter->updateInterface(*m_profile);
}

void QVNewProfileController::saveAccountSettings()
{
    if (!m_profile)
        return;
    // The values are written before the name is checked, so when the name sheet opens only the
    // name is still to be set.
    saveProfileSettings();
    if (m_profile->isHasProfileName())
        done(1);
    else
        showSaveNameWindowController();
}

void QVNewProfileController::saveProfileSettings()
{
    // Both halves must write before the fill call below, which would otherwise work from the old
    // values.
    m_battery->addInfoToProfileObject(*m_profile);
    m_adapter->addInfoToProfileObject(*m_profile);
    // The outline shows the parameters: keep them in step with the fields.
    m_profile->fillAllParameterValuesInEnergySourceProfileTypesArray();
}

void QVNewProfileController::cancelAccountSettings()
{
    done(0);
}

void QVNewProfileController::showSaveNameWindowController()
{
    // The name sheet is made once and kept as a child, so finished is connected once and
    // saveNameDidEnd() runs once per closing.
    if (!m_nameSheet) {
        m_nameSheet = new QVProfileSaveNameWindowController(this);
        connect(m_nameSheet, &QDialog::finished, this, &QVNewProfileController::saveNameDidEnd);
    }
    // Passing the list again before each opening also clears the name typed last time.
    m_nameSheet->importProfileObjectsArray(m_profiles);
    // open() returns at once; the answer arrives later through finished.
    m_nameSheet->open();
}

void QVNewProfileController::saveNameDidEnd(int returnCode)
{
    // Any other code leaves the edit sheet open with the profile still unnamed, so the user can
    // press Save again or cancel.
    if (returnCode == 1 && m_profile) {
        m_profile->setProfileName(m_nameSheet->profileName());
        done(1);
    }
    m_nameSheet->hide();
}
