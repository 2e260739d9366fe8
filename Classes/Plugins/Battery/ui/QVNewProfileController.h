#pragma once
// The edit sheet: a profile's battery and power-adapter halves. Save writes
// all ten values into the very profile object it was given (the list's) and
// ends with 1, or first asks for a name when the profile has none; Cancel
// ends with 0 and writes nothing. Window-modal on the key window; main thread.

#include "Classes/Plugins/Battery/QVProfileObject.h"

#include <QDialog>
#include <QPointer>

class QVBatteryProfileController;
class QVPowerAdapterController;
#include "Classes/Plugins/Battery/ui/QVProfileSaveNameWindowController.h"

class QVNewProfileController : public QDialog {
    Q_OBJECT

public:
    explicit QVNewProfileController(QWidget *parent = nullptr);
    ~QVNewProfileController() override;

    void importProfileObject(const QVProfileObjectPtr &profile, const QVProfileList &profiles);
    void setEditProfileObject(const QVProfileObjectPtr &profile);
    QVProfileObjectPtr profileObject() const { return m_profile; }
    void updateInterface();

    void saveAccountSettings();
    void saveProfileSettings();
    void cancelAccountSettings();
    void showSaveNameWindowController();

    QVBatteryProfileController *batteryProfileController() const { return m_battery; }
    QVPowerAdapterController *powerAdapterController() const { return m_adapter; }
    // Created on first use.
    QVProfileSaveNameWindowController *saveNameWindowController() const { return m_nameSheet; }

private:
    void saveNameDidEnd(int returnCode);

    QVProfileObjectPtr m_profile;
    QVProfileList m_profiles;
    QVBatteryProfileController *m_battery;
    QVPowerAdapterController *m_adapter;
    QPointer<QVProfileSaveNameWindowController> m_nameSheet;
};
