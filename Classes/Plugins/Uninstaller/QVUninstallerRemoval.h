#pragma once
// One removal of the uninstaller: the checked nodes of a tab, collected when
// it begins, are moved into a new restore point or removed as root, and each
// node whose file went is taken out of its tree (pruning emptied parents).
//
// Every path is sent once, also when two nodes claim it (two copies of an
// application share Library files); its answer settles every node with that
// path. A node whose answer is an error stays in the tree, still checked.
// Each answer, success or error, advances the registered, non-cancellable
// progress; after the last one the restore point is marked complete, the
// backup index is saved and finished() is emitted. With nothing to send,
// finished() comes at once (on the next turn of the loop). After each answer
// any running copy started from that path is asked to quit. Each path
// carries what the scan showed of it (the node's removalEntry), so only that
// goes; an item no longer that stays, unchecked, and what stayed is named
// with why (kept()).
//
// The requests go through a Client: the standard one uses the backup store and
// the privileged file manager; tests install their own (or a standard one on
// their own store). Main thread.

#include "Classes/Plugins/Uninstaller/Nodes/QVFileSystemNode.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/Error.h"
#include "Platform/LaunchServices/HandlerStore.h"
#include "core/Backups/QVFilesBackupUnit.h"
#include "core/Extensions/OPXRemovalSummary.h"

#include <QObject>

class OPXFileManager;
class QVFileBackupsManager;
#include <QUrl>
#include <functional>

class QVUninstallerRemoval : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(const QUrl &url, const tw::OptionalError &error)>;

    class Client {
    public:
        virtual ~Client() = default;
        // A new restore point of the uninstaller; null when none could be made.
        virtual QVFilesBackupUnitPtr createBackupUnit() = 0;
        virtual void moveIntoBackup(const QVFilesBackupUnitPtr &unit, const QList<QUrl> &urls, Completion completion) = 0;
        virtual void removeItems(const QList<QUrl> &urls, Completion completion) = 0;
        // The same with what the scan showed of each item (found by path), so
        // that only that goes; the answer then says what stayed, when the
        // helper told. By default the listing is left out.
        using ListedCompletion = std::function<void(const QUrl &url, const tw::OptionalError &error,
                                                    const std::optional<tw::RemovalOutcome> &outcome)>;
        virtual void moveListedIntoBackup(const QVFilesBackupUnitPtr &unit, const QList<QUrl> &urls,
                                          const QList<tw::ListedEntry> &listed, ListedCompletion completion);
        virtual void removeListed(const QList<QUrl> &urls, const QList<tw::ListedEntry> &listed,
                                  ListedCompletion completion);
        virtual void completeBackupUnit(const QVFilesBackupUnitPtr &unit) = 0;
        virtual void saveBackupIndex() = 0;
    };
    // The requests of the running application: restore points of the backup
    // store, removals through the privileged file manager, each carrying its
    // listing. By default the shared store and file manager; another pair
    // (tests on a temporary root) must outlive the client.
    class StandardClient final : public Client {
    public:
        explicit StandardClient(QVFileBackupsManager *backups = nullptr, OPXFileManager *files = nullptr);
        QVFilesBackupUnitPtr createBackupUnit() override;
        void moveIntoBackup(const QVFilesBackupUnitPtr &unit, const QList<QUrl> &urls, Completion completion) override;
        void removeItems(const QList<QUrl> &urls, Completion completion) override;
        void moveListedIntoBackup(const QVFilesBackupUnitPtr &unit, const QList<QUrl> &urls,
                                  const QList<tw::ListedEntry> &listed, ListedCompletion completion) override;
        void removeListed(const QList<QUrl> &urls, const QList<tw::ListedEntry> &listed,
                          ListedCompletion completion) override;
        void completeBackupUnit(const QVFilesBackupUnitPtr &unit) override;
        void saveBackupIndex() override;

    private:
        QVFileBackupsManager *backups() const;
        OPXFileManager *files() const;
        QVFileBackupsManager *m_backups;
        OPXFileManager *m_files;
    };
    static Client &client();
    // Not owned; nullptr restores the standard client.
    static void setClient(Client *client);

    // What the confirmation of a removal adds for the applications whose
    // bundles it takes: their names (a linked application's as a link that
    // goes, its application staying), those of them whose files another
    // installed application also uses (which stay), and those of them running
    // from the bundle that goes, which are asked to quit first (a copy
    // elsewhere with the same identifier is neither named nor quit). Empty
    // for none.
    static QString applicationsTakenText(const QList<QVFileSystemNode::Ptr> &applications);
    // What the confirmation adds for the launchers among `nodes` whose
    // desktop ids go with them (no other applications folder still provides
    // the id): each of the user's MIME applications lists whose lines name
    // them, with the file types whose lines change, and each such list that
    // cannot be edited, with why. Empty for none.
    static QString associationsTakenText(const QList<QVFileSystemNode::Ptr> &nodes);
    // The closing text's sentences for the lists a removal edited (each
    // list with its file types) and those it could not. Empty for none.
    static QString associationsRemovedText(const QList<tw::XdgHandlerStore::ListChange> &changed,
                                           const QList<tw::XdgHandlerStore::ListChange> &notChanged);

    QVUninstallerRemoval(const QList<QVFileSystemNode::Ptr> &checkedNodes, bool needBackup, QObject *parent = nullptr);

    // The paths sent, each once, in the order of the checked nodes.
    QList<QUrl> urls() const { return m_urls; }
    LUNProgress::Ptr progress() const { return m_progress; }
    QList<tw::Error> errors() const { return m_errors; }
    // The paths that went whole, in answer order.
    QList<QUrl> removedURLs() const { return m_removed; }
    // The bytes freed: each of those paths' size as its scan listed it, and
    // what went of the paths of which part stayed (not among those).
    quint64 removedBytes() const { return m_removedBytes; }
    // What stayed of them, and of the paths refused, with why (the closing
    // text's sentence).
    const OPXRemovalKept &kept() const { return m_kept; }
    // The changes made to the user's lists for the launchers that went
    // (held in the restore point, when there is one), and those that could
    // not be made.
    const QList<tw::XdgHandlerStore::ListChange> &listChanges() const { return m_listChanges; }
    const QList<tw::XdgHandlerStore::ListChange> &listsNotChanged() const { return m_listsNotChanged; }

    void start();

signals:
    void finished();

private:
    void didRemove(const QUrl &url, const tw::OptionalError &error, const std::optional<tw::RemovalOutcome> &outcome);
    void finish();

    QList<QVFileSystemNode::Ptr> m_nodes;
    QList<QUrl> m_urls;
    bool m_needBackup;
    QVFilesBackupUnitPtr m_unit;
    LUNProgress::Ptr m_progress;
    QList<tw::Error> m_errors;
    QList<QUrl> m_removed;
    quint64 m_removedBytes = 0;
    QList<tw::ListedEntry> m_listed; // what the scan showed of the paths sent
    OPXRemovalKept m_kept;
    QList<tw::XdgHandlerStore::ListChange> m_listChanges, m_listsNotChanged;
    bool m_finished = false;
};
