#pragma once
// The session login-items list: the applications and documents the desktop
// starts when the user logs in, in the user's order.
//
// Here the list is the XDG autostart entries: the user's folder
// (~/.config/autostart) and the system's ($XDG_CONFIG_DIRS/autostart,
// /etc/xdg/autostart by default), a user entry overriding a system entry of
// the same file name as it does at login. An item is named by its entry's
// file name ("Foo.desktop"); entries marked Hidden=true are switched off and
// are not items, nor are system entries marked NoDisplay=true (the desktop's
// own settings do not show them). An item the desktop does not start in this
// session (GLib's desktop-entry reader does not load it: its file cannot be
// read, or its TryExec or Exec program is not found; $XDG_CURRENT_DESKTOP not
// in its OnlyShowIn, or in its NotShowIn; X-GNOME-Autostart-enabled=false)
// is listed, and says why it does not start
// (notStartedReason). Autostart has no order of its own, so the list keeps
// the file names in order in ~/Library/Preferences/<kOrderFileName>; entries
// the order file does not name follow in file-name order, and names whose
// entry vanished are dropped at the next write.
//
// A change of an entry (hide, switch off, switch on) rewrites only the line
// it changes: the user's comments and other keys stay as they were written.
// It is written only into the user's own files (tw::UserFiles): a link to the
// user's own file is written through and stays, but one that leads into a
// system folder or to another user's file never is; the change is then made
// only where the caller allows the user's own entry in the link's place
// (tw::UserFileChange::ownCopyAllowed), else the call answers which link is in
// the way. Another user's, a read-only or a system folder's entry is left as
// it is, with the reason. No file's owner or mode changes.
//
// An item's facts are read from its entry on every call: the display name is
// Name= (the file name when the entry cannot be read), the icon the target
// bundle's icon, else Icon=, else a generic one; the hidden flag is
// X-Tidewell-Hide; the target is X-Tidewell-BundlePath, else the program of
// Exec= (a bare name looked up on PATH). Resolving only looks at the file
// system: nothing is started or mounted.
//
// Reads and writes may come from any thread (each call reads the files
// afresh). Change observation (startObserving()) reports on the thread that
// owns the object, which is the main thread for the tools; changes made
// anywhere (this process, another program, a text editor) are seen through a
// file-system watcher on the user's folder and the system's, each (while it
// does not exist) on its nearest existing parent. Failures are logged and
// answered as false, nullopt or an empty value; nothing is thrown.

#include "Platform/LaunchServices/HandlerStore.h"
#include "Platform/LaunchServices/UserFiles.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace tw {

class DesktopEntry;

class SessionLoginItems : public QObject {
    Q_OBJECT

public:
    static inline const QString kOrderFileName = QStringLiteral("com.zavrin.Tidewell.LoginItemsOrder.plist");
    static inline const QString kBundlePathKey = QStringLiteral("X-Tidewell-BundlePath");
    static inline const QString kHideKey = QStringLiteral("X-Tidewell-Hide");
    static inline const QString kGenericIcon = QStringLiteral("application-x-executable");

    // The session list, or nullptr when the autostart folder is unusable (it
    // exists but is not a readable, searchable folder). A missing folder is
    // an empty list; the first insertion makes it.
    static std::unique_ptr<SessionLoginItems> create(QObject *parent = nullptr);
    ~SessionLoginItems() override;

    // The user's autostart folder.
    static QString directory();
    // The system's autostart folders, most important first.
    static QStringList systemDirectories();
    // The entry of that name in the first system folder holding one; empty
    // when none does.
    static QString systemEntryPath(const QString &item);
    static QString orderFilePath();

    // The items in list order.
    QStringList snapshot() const;

    QString displayName(const QString &item) const;
    // An image path, or a theme icon name.
    QString iconName(const QString &item) const;
    bool isHidden(const QString &item) const;
    // With `change`: what the change may do, and why it was not made.
    bool setHidden(const QString &item, bool hidden, UserFileChange *change = nullptr);
    // Why the desktop does not start the item in this session ("only in
    // KDE", "not in GNOME", "switched off by its own setting"); empty when it
    // does.
    QString notStartedReason(const QString &item) const;
    // The target path when it exists; nullopt when the item has no target or
    // nothing is there.
    std::optional<QString> resolve(const QString &item) const;
    // The target as the entry names it (also when it no longer exists).
    QString targetPath(const QString &item) const;
    // The entry that stands for the item: the user's file, else the system's.
    QString entryPath(const QString &item) const;
    // Whether a system autostart folder holds an entry of that name.
    bool isSystemItem(const QString &item) const;

    // Adds a login item that opens `path`, with that display name, right
    // after `after`, or before the first item when `after` is empty or no
    // longer in the list. The entry's file name is the target's identity
    // (tw::applicationIdentity: "com.example.Editor.desktop"), numbered when
    // taken; an entry is never replaced. At login a bundle starts its
    // executable, a program itself, a desktop entry its own program (its
    // Exec as started with no files, every field code expanded, with its
    // TryExec, Icon, Path and Terminal), anything else opens through the
    // desktop's opener. A system autostart entry is never copied: it is its
    // own item, switched back on where the user's entry of its name switched
    // it off (that entry removed when it is a link, or what the system's
    // entry says with Hidden=true; else its Hidden line taken out). The new
    // item, or nullopt (also for a desktop entry that names no program).
    std::optional<QString> insertURL(const QString &path, const QString &displayName, const QString &after = {});
    // Takes the item off the list for good: deletes the user's entry file
    // (and nothing else). A system item is switched off instead, as desktops
    // do: the user's entry of that name is written with Hidden=true, every
    // other line as the user's override (else the system's entry) had it,
    // and the override that stood there goes to the Trash (one that is a
    // link to the user's own file stays, and that file gets the line; one
    // that leads elsewhere is replaced, where allowed, by the user's own
    // entry with every line of what it led to).
    bool remove(const QString &item, UserFileChange *change = nullptr);
    // The same where the user removes the item: the user's entry goes to the
    // freedesktop Trash (files/ with info/<name>.trashinfo), from where it can
    // be put back; a system item is switched off as above.
    bool moveToTrash(const QString &item, UserFileChange *change = nullptr);

    // Starts the watcher; changed() follows each change, coalesced.
    void startObserving();

    // A plain entry file name ("X.desktop", no '/', not hidden).
    static bool isValidItem(const QString &item);

    // What taking the hide flags (kHideKey, which only this list writes)
    // out of the user's autostart entries changes, entry by entry (its
    // lines: the flag's, `after` empty); every other line and byte stays.
    // Written when `write`, only as the user's own files (UserFiles); an
    // entry that names a flag but cannot be written goes to `refused`, with
    // why (without `write`: one that would be refused). An entry standing
    // for a bundle inside `goingWhole` (X-Tidewell-BundlePath) is left out:
    // it goes whole.
    static QList<XdgHandlerStore::ListChange> forgetHideFlags(const QString &goingWhole, bool write,
                                                              QList<XdgHandlerStore::ListChange> &refused);

signals:
    void changed();

private:
    explicit SessionLoginItems(QObject *parent);
    void rewatch();
    bool writeOrder(const QStringList &order) const;
    void dropFromOrder(const QString &item) const;
    bool writeUserEntry(const QString &item, const DesktopEntry &entry, UserFileChange &change) const;
    bool switchOffSystemItem(const QString &item, UserFileChange &change);
    bool switchOnSystemItem(const QString &item);

    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_coalesce = nullptr;
};

} // namespace tw
