#pragma once
// Keyboard input sources of the session: the enabled keyboard layouts, each
// named by an input-source identifier "com.apple.keylayout.<Layout>" in the
// layout names the rest of the system knows ("US", "British", "German",
// "Russian-Phonetic", ...). An XKB layout without such a name keeps its XKB
// name ("com.apple.keylayout.jp"); input methods (IBus, Fcitx engines) are
// "com.apple.inputmethod.<engine>" and are not keyboard layouts.
//
// The XKB implementation asks, in order, the desktop's input-source setting
// (gsettings), the X server (setxkbmap -query, when there is a display), the
// system locale service (localectl status), the keyboard defaults file
// (<etc>/default/keyboard under the HardwareRoots) and XKB_DEFAULT_LAYOUT; the
// first that names a layout wins, else "us". Programs are run with argument
// vectors and a short time-out. A fake answers a list set by the test.
// shared() answers the one in use. Thread-safe.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

namespace tw {

class InputSources {
public:
    virtual ~InputSources() = default;

    static std::shared_ptr<InputSources> shared();
    // nullptr restores the XKB reader.
    static void setShared(std::shared_ptr<InputSources> service);

    // The identifiers of the enabled input sources, in the session's order.
    virtual QStringList enabledInputSourceIdentifiers() const = 0;
};

class InputSourcesXkb final : public InputSources {
public:
    QStringList enabledInputSourceIdentifiers() const override;

    // One XKB layout with its variant ("" for none) as an input-source identifier.
    static QString identifierForXkbLayout(const QString &layout, const QString &variant = QString());
    // Layout lists "us,de" with variant lists ",nodeadkeys" as identifiers.
    static QStringList identifiersForXkbLists(const QString &layouts, const QString &variants);
    // The readers of each source's text; empty when it names no layout.
    static QStringList identifiersFromGsettings(const QString &text);
    static QStringList identifiersFromSetxkbmapQuery(const QString &text);
    static QStringList identifiersFromLocalectlStatus(const QString &text);
    static QStringList identifiersFromKeyboardDefaults(const QString &text);
};

class InputSourcesFake final : public InputSources {
public:
    QStringList enabledInputSourceIdentifiers() const override;
    void setIdentifiers(const QStringList &identifiers);

private:
    mutable QMutex m_mutex;
    QStringList m_identifiers;
};

} // namespace tw
