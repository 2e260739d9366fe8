#pragma once
// The battery profiles editor's logic: owns the profile list, reads and
// writes the profiles file, keeps the loaded and the selected profile, adds,
// copies, removes, renames and loads profiles, and posts the profile
// notifications. Widget-free: the page and the sheets connect to its signals
// and answer its questions through the hooks below (tests set them directly).
//
// Saved after every addition, copy, removal and outline edit, and when the
// tool saves at quit; not after a rename, a load or the edit sheet.
// Main thread only.

#include "Classes/Plugins/Battery/QVProfileObject.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <functional>

class QVAccountsProfileController : public QObject {
    Q_OBJECT

public:
    // Shows the removal confirmation and answers with the chosen return code
    // (1001 "Yes" removes).
    using RemovalConfirmation = std::function<void(bool isOneProfile, std::function<void(int)> done)>;
    // Shows "a profile with this name exists" for a rename.
    using DuplicateNameAlert = std::function<void(const QString &name)>;

    explicit QVAccountsProfileController(QObject *parent = nullptr);
    ~QVAccountsProfileController() override;

    void setRemovalConfirmation(RemovalConfirmation confirmation) { m_confirmRemoval = std::move(confirmation); }
    void setDuplicateNameAlert(DuplicateNameAlert alert) { m_duplicateNameAlert = std::move(alert); }
    // The profiles file; the support folder's "accountProfile.plist" by default.
    void setProfilesPath(const QString &path) { m_path = path; }

    bool thisDeviceHasBattery() const { return m_hasBattery; }
    void setThisDeviceHasBattery(bool hasBattery) { m_hasBattery = hasBattery; }
    const QVProfileList &profileObjects() const { return m_profiles; }

    // Schedules the list layout (1.0 s) and the name notice (2.0 s).
    void awakeFromNib();
    void loadAccountProfiles();
    bool saveProfileObjects() const;

    // The loaded profile (first of the list), updating the label text.
    QVProfileObjectPtr currentProfileObject();
    void setInCurrentProfileTextLabelTheCurrentProfileObjectName(const QString &name);
    QString profileLabelText() const { return m_profileLabelText; }

    QVProfileObjectPtr selectedProfileObject() const { return m_selected; }
    // Makes the profile the selected one and gives it to the edit sheet.
    void selectProfileObject(const QVProfileObjectPtr &profile);
    // The profile the edit sheet holds.
    QVProfileObjectPtr editProfileObject() const { return m_sheetProfile; }

    void activateSelectedProfile();
    void changeCurrentProfileObject(const QVProfileObjectPtr &profile);
    void unloadAllProfileObjects();
    void reloadSlectedAccountProfileSettings();

    // The Add/Remove control: segment 0 adds, 1 removes.
    void addOrRemoveProfile(int selectedSegment);
    void addProfile(int selectedSegment);
    void copyToNewProfile();
    void deleteProfile();
    void removeProfileDidEnd(int returnCode);
    qsizetype indexOfduplicateProfileObject(const QVProfileObjectPtr &profile) const;
    bool isOneProfileChecked() const;
    bool hasCheckedProfiles() const;
    QString nameForNewProfileObject() const;
    QString nameForNewCustomProfileObjectDuplicatesFromProfileObjectWithName(const QString &name) const;

    // In-place rename of the selected profile.
    void controlTextDidBeginEditing();
    // The text the field should show after a change.
    QString controlTextDidChange(const QString &text);
    void controlTextDidEndEditing(const QVProfileObjectPtr &profile, const QString &text);
    bool profileAlreadyExistsWithName(const QString &name) const;

    // After the edit sheet ends: a saved edit of the loaded profile is applied.
    void editProfileDidEnd(int returnCode);

    // Outline cell edits. Each selects the row's profile, posts the reload
    // notice and saves.
    void setParameterValue(QVProfileParameter *parameter, double value);
    void toggleParameter(QVProfileParameter *parameter);
    void didTrackRowOf(const QVProfileObjectPtr &profile);

    // Expanding or collapsing re-lays the list after 0.2 s (one pending at a time).
    void outlineItemDidExpandOrCollapse();

    // The list's frame in the page (bottom-left origin), from the top bar's
    // origin y, the bottom bar's height, the number of rows and their height.
    static QRectF scrollViewFrame(double topBarY, double bottomBarHeight, int rows, double rowHeight, double width);

signals:
    void profileLabelTextChanged(const QString &text);
    // The list changed shape or content: reload the outline and the table.
    void profilesReloaded();
    // Select this row of the outline's top level (-1: none).
    void selectRowRequested(int row);
    void editProfileObjectChanged(const QVProfileObjectPtr &profile);
    // Re-lay the outline's scroll view.
    void listLayoutRequested();

private:
    void insertFromSheet(const QVProfileObjectPtr &profile);
    void giveToSheet(const QVProfileObjectPtr &profile);
    QStringList names() const;

    QString m_path;
    bool m_hasBattery = false;
    QVProfileList m_profiles;
    QVProfileObjectPtr m_selected;
    QVProfileObjectPtr m_sheetProfile;
    QString m_nameBeforeEditing;
    QString m_profileLabelText;
    QTimer m_layoutTimer;
    RemovalConfirmation m_confirmRemoval;
    DuplicateNameAlert m_duplicateNameAlert;
};
