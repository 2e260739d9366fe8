#pragma once
// The handler store: which applications open files of an extension, and
// which one opens them by default. Applications are named by path: a desktop
// entry ("…/x.desktop") or an application bundle ("…/X.app").
//
// The XDG store answers by the freedesktop MIME applications rules
// (MimeApplications: the mimeapps.list files' defaults, added and removed
// associations, the desktop entries that declare a type, then the type's
// parents), for each MIME type of the extension: the default is what the
// desktop opens such files with, and none where the rules name none. Installed
// ".app" bundles whose "CFBundleDocumentTypes" declare the extension (by
// "CFBundleTypeExtensions" or by a content type of "LSItemContentTypes")
// follow the entries as candidates; for a file (what Tidewell itself opens
// it with) the first of them is the default where the rules name none. A
// desktop entry that stands for a bundle (X-Tidewell-BundlePath), or whose
// Exec starts a bundle's executable, is answered as the bundle.
//
// A new default is one [Default Applications] line per MIME type of the
// extension, written where it takes effect: in the first of the user's lists
// ($XDG_CONFIG_HOME, the desktop's own "<desktop>-mimeapps.list" before
// "mimeapps.list") that names a default for the type, else in
// $XDG_CONFIG_HOME/mimeapps.list. Every other line of a list stays as it was
// (DesktopEntry), and a list is written only as the user's own file
// (UserFiles): a link to the user's own file stays one; a link into a system
// folder or to another user's file is never written through, and the change
// is made only where the caller allows the user's own list in its place (else
// it answers which file and why); another user's, a read-only or a system
// folder's list is left as it is, and the answer says which file decides and
// why it cannot be changed. Nothing is written unless every list the change
// needs can be. A bundle is named by a desktop entry that already opens it
// (an entry of the user's or the system's whose Exec starts the bundle's
// executable, or one that stands for the bundle; never a hidden one), used as
// it is; else it gets an entry of ours in $XDG_DATA_HOME/applications,
// "tidewell-<bundle identifier>.desktop" (numbered when that id is taken),
// marked X-Tidewell-DefaultApps=true, hidden from menus, starting its
// executable with the files (%F). Our entry is only ever made new, in the
// user's own folder: the store never writes over an entry it did not write,
// nor makes one that shadows another of the same id, so choosing a bundle for
// one type changes that type alone. A desktop entry that is hidden
// (Hidden=true) is never named. Only checked values are written: desktop ids
// that are plain file names ending ".desktop", MIME types of the form
// type/subtype, and a bundle identifier that is one safe path component. A
// change that cannot be written leaves everything as it was and says why.
//
// One store is in use per process (shared(); tests install a fake). Reads
// and writes may come from any thread; each call looks at the files afresh.

#include "Platform/LaunchServices/UserFiles.h"

#include <QHash>
#include <QList>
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
    // for the user) in change.reason, and change.needsOwnCopy when only a
    // link to a file that is not the user's stands in the way (made with
    // change.ownCopyAllowed).
    virtual bool setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                                   UserFileChange &change) = 0;
    // The same, never replacing a link; the reason in `reason` when given.
    bool setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                           QString *reason = nullptr);
    // The other extensions whose default a change of this one's changes too
    // (files of the same type); none by default.
    virtual QStringList extensionsChangedWith(const QString &extension) const;

    // The same answers for one file. By its extension here; the XDG store
    // also knows files by their MIME type (a name pattern, else contents).
    virtual QString defaultApplicationForFile(const QString &path) const;
    virtual QStringList applicationsForFile(const QString &path) const;
};

class XdgHandlerStore : public HandlerStore {
public:
    using HandlerStore::setDefaultApplicationForExtension;
    QString defaultApplicationForExtension(const QString &extension) const override;
    QStringList applicationsForExtension(const QString &extension) const override;
    bool setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                           UserFileChange &change) override;
    QStringList extensionsChangedWith(const QString &extension) const override;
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
    // Desktop id → every entry path that has it, folder by folder.
    static QHash<QString, QStringList> desktopEntriesWithIds();
    // Whether an entry other than the one at `path` has its id among
    // `providers` (desktopEntriesWithIds()): the lines naming the id then
    // name that entry once this one goes.
    static bool providedElsewhere(const QHash<QString, QStringList> &providers, const QString &id, const QString &path);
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

    // A desktop entry of the user's applications folder.
    struct Launcher {
        QString path;
        QString desktopId;
        QString program;    // what its Exec starts: an absolute path, cleaned, or empty
        QString standsFor;  // X-Tidewell-BundlePath, cleaned, or empty
        // Whether it starts a program inside the bundle, or stands for it.
        bool startsFrom(const QString &bundlePath) const;
    };
    // The desktop entries of $XDG_DATA_HOME/applications and its subfolders
    // (the user's menu launchers and the entries made here), and those of
    // $XDG_CONFIG_HOME/autostart (started at login; no desktop id), by path.
    static QList<Launcher> userLaunchers();
    // Takes the desktop ids out of every line of the user's lists that names
    // them (a line left naming none goes); each list is written only as the
    // user's own file, every other line as it was. False, with the reason,
    // when a list that names one could not be changed.
    static bool forgetDesktopIds(const QStringList &ids, QString *reason = nullptr);

    // What forgetting desktop ids changes in one of the user's lists: the
    // list, its bytes before and after, and each line changed (its group,
    // key, value before and after; an empty `after`: the line went).
    struct ListChange {
        struct Line {
            QString group, key, before, after;
        };
        QString list;
        QByteArray before, after;
        QList<Line> lines;
        // Where it cannot be written (forgetting() only): why.
        QString refused;
        // The MIME types its lines are for, each once.
        QStringList types() const;
        // A form to keep in a restore point's index, and back.
        QString encoded() const;
        static std::optional<ListChange> decoded(const QString &text);
    };
    // What forgetDesktopIds(ids) would change, list by list, without
    // changing anything; a list it could not write has `refused` set.
    static QList<ListChange> forgetting(const QStringList &ids);
    // The same as forgetDesktopIds, answering the changes made, and the
    // lists that name an id but could not be written (with `refused`).
    static QList<ListChange> forgetDesktopIdsNoting(const QStringList &ids, QList<ListChange> &notMade);
    // Puts a change back: the list's bytes before it, while the list holds
    // exactly what the change left; otherwise each line still as the change
    // left it takes its value before, and the others (changed since) are
    // answered in `changedSince`. False, with the reason, when the list
    // could not be written.
    static bool putBack(const ListChange &change, QList<ListChange::Line> &changedSince, QString *reason = nullptr);
    // The sentences that name changes of the user's files for a question
    // (`made` false) or a closing text: `lead`, a format whose %@ takes the
    // files of `editable` (each with the file types whose lines change, when
    // `withTypes`), then one sentence for each of `refused`, with why it
    // cannot be edited. Empty for none.
    static QString changesText(const QList<ListChange> &editable, const QList<ListChange> &refused,
                               const QString &lead, bool withTypes, bool made);

    // The entries this store made for bundles (kOwnEntryKey) in the
    // applications folder `folder`: plain files named "tidewell-*.desktop",
    // by path.
    static QStringList ownEntries(const QString &folder);
};

// A store for tests: answers what it was given and records changes.
class HandlerStoreFake : public HandlerStore {
public:
    void setApplications(const QString &extension, const QStringList &applications);
    void setDefault(const QString &extension, const QString &application);

    using HandlerStore::setDefaultApplicationForExtension;
    QString defaultApplicationForExtension(const QString &extension) const override;
    QStringList applicationsForExtension(const QString &extension) const override;
    bool setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                           UserFileChange &change) override;

    QStringList changes; // "ext=path"
    QString refusal;     // when set, every change fails with this reason

private:
    QHash<QString, QStringList> m_applications; // lower-cased extension
    QHash<QString, QString> m_defaults;
};

} // namespace tw
