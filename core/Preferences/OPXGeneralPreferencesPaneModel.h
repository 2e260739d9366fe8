#pragma once
// What the General preferences pane does besides showing controls:
// registering the status-menu helper as a login item (at start and from the
// menu-application switch), the analytics opt-out, and the mappings between
// the attention controls and their stored values.
//
//   type check box     on ↔ type 0 (until the user activates the application),
//                      off ↔ type 10 (once); any type but 0 shows off
//   frequency matrix   row 0 ↔ frequency 0 (after every scan),
//                      other rows ↔ 1 (after the last one); any frequency but 0
//                      selects row 1
//
// The settings themselves belong to OPXGeneralPreferencesStorage; `defaults`
// must be the defaults it works on. Main thread only.

#include <QObject>
#include <QString>
#include <functional>

class OPXGeneralPreferencesStorage;
namespace tw {
class LoginItemService;
class UserDefaults;
struct MountEntry;
} // namespace tw

class OPXGeneralPreferencesPaneModel : public QObject {
    Q_OBJECT
public:
    // `service`: the login-item service (the process's one when null).
    OPXGeneralPreferencesPaneModel(OPXGeneralPreferencesStorage &storage, tw::UserDefaults &defaults,
                                   tw::LoginItemService *service = nullptr, QObject *parent = nullptr);

    OPXGeneralPreferencesStorage &storage() const { return m_storage; }

    // At every start: registers the helper again while the setting is on,
    // unless the application runs from a disk image.
    void registerMenuApplicationAtStart();
    // Stores "MenuApplicationEnabled" (synchronising when turned on), then
    // turns the helper's login item on or off. Answers the service's answer.
    bool menuAppSetEnabled(bool enabled);
    // Stores "OPXAllowTracking", sets the analytics opt-out to the opposite,
    // synchronises and tells the other programs ("com.orlanex.preferences").
    void toggleTracking(bool allowTracking);

    static quint64 typeForCheckState(bool on) { return on ? 0 : 10; }
    static bool checkStateForType(quint64 type) { return type == 0; }
    static qint64 frequencyForRow(int row) { return row == 0 ? 0 : 1; }
    static int rowForFrequency(qint64 frequency) { return frequency == 0 ? 0 : 1; }

    // Whether the volume that holds the main bundle is a disk image (a loop
    // device or a read-only image file system); false when its facts cannot
    // be read.
    static bool mainBundleFileSystemIsUnmountable();
    static bool fileSystemIsUnmountable(const QString &path);
    static bool isDiskImageMount(const tw::MountEntry &mount);

    // Tests: where the distributed notification goes, and what decides the
    // disk-image question.
    void setNotificationPoster(std::function<void(const QString &name)> poster);
    void setUnmountableCheck(std::function<bool()> check);

private:
    OPXGeneralPreferencesStorage &m_storage;
    tw::UserDefaults &m_defaults;
    tw::LoginItemService *m_service;
    std::function<void(const QString &)> m_post;
    std::function<bool()> m_isUnmountable;
};
