#pragma once
// The handler store: which applications open files of an extension, and
// which one opens them by default. Applications are named by path: a desktop
// entry ("…/x.desktop") or an application bundle ("…/X.app").
//
// The XDG store answers by the freedesktop MIME applications rules
// (MimeApplications: the mimeapps.list files' defaults, added and removed
// associations, the desktop entries that declare a type, then the type's
// parents), for each MIME type of the extension. Installed ".app" bundles
// whose "CFBundleDocumentTypes" declare the extension (by
// "CFBundleTypeExtensions" or by a content type of "LSItemContentTypes")
// follow the entries as candidates, and the first of them is the default
// where the rules name none, so that a type has no default only when nothing
// can open it. A desktop entry that stands for a bundle
// (X-Tidewell-BundlePath), or whose Exec starts a bundle's executable, is
// answered as the bundle.
//
// A new default goes to $XDG_CONFIG_HOME/mimeapps.list as one
// [Default Applications] line per MIME type of the extension; every other
// line of the file stays as it was (DesktopEntry), and a list that is a link
// stays one. A bundle is named by a desktop entry that already opens it (an
// entry of the user's or the system's whose Exec starts the bundle's
// executable, or one that stands for the bundle), used as it is; else it gets
// an entry of ours in $XDG_DATA_HOME/applications, "tidewell-<bundle
// identifier>.desktop" (numbered when that id is taken), marked
// X-Tidewell-DefaultApps=true, hidden from menus, starting its executable with
// the files (%F). Our entry is only ever made new: the store never writes
// over an entry it did not write, nor makes one that shadows another of the
// same id, so choosing a bundle for one type changes that type alone. Only
// checked values are written: desktop ids that are plain file names ending
// ".desktop", MIME types of the form type/subtype, and a bundle identifier
// that is one safe path component. A change that cannot be written leaves
// everything as it was and says why.
//
// One store is in use per process (shared(); tests install a fake). Reads
// and writes may come from any thread; each call looks at the files afresh.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

namespace tw {

class HandlerStore {
public:
    virtual ~HandlerStore() = default;

    static std::shared_ptr<HandlerStore> shared();
    // nullptr restores the XDG store.
    static void setShared(std::shared_ptr<HandlerStore> store);

    // The default application's path, or an empty string.
    virtual QString defaultApplicationForExtension(const QString &extension) const = 0;
    // Every application able to open the extension's files, in a stable order.
    virtual QStringList applicationsForExtension(const QString &extension) const = 0;
    // Makes the application the default for every MIME type of the
    // extension; false when nothing was changed, with the reason (a sentence
    // for the user) in `reason` when given.
    virtual bool setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                                   QString *reason = nullptr) = 0;

    // The same answers for one file. By its extension here; the XDG store
    // also knows files by their MIME type (a name pattern, else contents).
    virtual QString defaultApplicationForFile(const QString &path) const;
    virtual QStringList applicationsForFile(const QString &path) const;
};

class XdgHandlerStore : public HandlerStore {
public:
    QString defaultApplicationForExtension(const QString &extension) const override;
    QStringList applicationsForExtension(const QString &extension) const override;
    bool setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                           QString *reason = nullptr) override;
    QString defaultApplicationForFile(const QString &path) const override;
    QStringList applicationsForFile(const QString &path) const override;

    // The same answers for a list of MIME types (most specific first).
    QString defaultApplicationForMimeTypes(const QStringList &mimeTypes) const;
    QStringList applicationsForMimeTypes(const QStringList &mimeTypes) const;

    static QString userMimeAppsList();
    // The mimeapps.list files, most important first.
    static QStringList mimeAppsLists();
    // Desktop id ("org.example.App.desktop") → entry path; the first folder wins.
    static QHash<QString, QString> desktopEntriesById();
    // The bundle a desktop entry stands for or starts, else the entry's path
    // itself.
    static QString applicationForEntry(const QString &entryPath);
    // The desktop id of an application path; makes the bundle's entry when
    // no entry opens it yet. Empty when the application cannot be named,
    // with the reason in `reason` when given.
    static QString desktopIdForApplication(const QString &applicationPath, QString *reason = nullptr);
    // The same; `made` receives the path of an entry made for the call.
    static QString desktopIdForApplication(const QString &applicationPath, QString *reason, QString *made);
    // The key that marks the entries this store made for bundles.
    static inline const QString kOwnEntryKey = QStringLiteral("X-Tidewell-DefaultApps");
};

// A store for tests: answers what it was given and records changes.
class HandlerStoreFake : public HandlerStore {
public:
    void setApplications(const QString &extension, const QStringList &applications);
    void setDefault(const QString &extension, const QString &application);

    QString defaultApplicationForExtension(const QString &extension) const override;
    QStringList applicationsForExtension(const QString &extension) const override;
    bool setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                           QString *reason = nullptr) override;

    QStringList changes; // "ext=path"
    QString refusal;     // when set, every change fails with this reason

private:
    QHash<QString, QStringList> m_applications; // lower-cased extension
    QHash<QString, QString> m_defaults;
};

} // namespace tw
