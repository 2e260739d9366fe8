#pragma once
// The removal of the Duplicates Finder: the standard removal of checked items,
// except that a member is not sent, and is answered at once as refused (so it
// stays in its group), when
//  - its file is no longer the one the search compared (tw::verdict on its
//    identity: another file, another size or times, a link, or gone);
//  - no kept member of its group is still the file the search compared
//    (each read again, without following a link, the first time a member of
//    the group is sent): removing the checked copies could take the last copy
//    of their contents, so none of the group goes;
//  - no kept member that is still that file holds, read again right before
//    the member goes, the very bytes the member holds then (compared byte
//    by byte): where a volume's times cannot tell a rewrite (FAT, exFAT,
//    whole-second times), a kept copy written over at the same size looks
//    like the file compared, and only its content says it is not;
//  - it is now the very file a kept member of its group reaches (one device
//    and inode, through a bind mount, a hard link or a link made since the
//    scan): removing it would take the copy the user keeps.
// Kept members are those of the member's group that the removal was not
// given. A member that is sent carries its file as the search compared it
// (QVDuplicateItem::removalEntry), so the remover takes it only while it is
// still that file at the moment it removes it. Every answer that failed,
// refused or not, is logged under the tool's name ("Duplicates Finder").
//
// Main thread, as the requests are sent and answered.

#include "Classes/Plugins/Duplicates/QVDuplicateItem.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <sys/types.h>
#include <vector>

class QVDuplicatesRemovingOperation : public OPXBaseRemovingOperation {
public:
    QVDuplicatesRemovingOperation();

    // The refusal of a member whose own file is no longer the one compared.
    static tw::Error changedFileError(const QString &path, tw::EntryVerdict verdict);
    // The refusal of a member that is the same file as the kept `keptPath`.
    static tw::Error sameFileAsKeptError(const QString &path, const QString &keptPath);
    // The refusal of a member none of whose group's kept copies is still the
    // file compared; `keptCopies` says what became of each ("\"/a\" changed
    // since the scan").
    static tw::Error noKeptCopyError(const QString &path, const QStringList &keptCopies);
    // Whether an answer's error is one of the refusals above (the member was
    // never sent), not a failure of its removal.
    static bool isRefusal(const tw::Error &error);

protected:
    void sendRequest(const OPXQuickCleanupItem::Ptr &item) override;
    // Whether the kept copy at `keptPath`, still the file `kept` names, holds
    // the very bytes of the member at `path`, still the file `member` names,
    // both read now side by side. The benchmark overrides it to time the
    // removal without the read.
    virtual bool holdsSameContent(const QString &keptPath, const tw::EntryIdentity &kept, const QString &path,
                                  const tw::EntryIdentity &member) const;

private:
    struct KeptFile {
        dev_t device = 0;
        ino_t inode = 0;
        QString path;
    };
    // A group's kept members as they are now, read once per removal.
    struct KeptCopies {
        std::vector<KeptFile> reached;  // the files their paths reach, links followed
        std::vector<std::pair<QString, tw::EntryIdentity>> compared; // those still the file compared
        QStringList changed;            // what became of those no longer the file compared
        bool anyStillCompared = false;  // one of them is still the file compared
    };
    const KeptCopies &keptCopies(const QVDuplicateItem::Ptr &head);

    QSet<const OPXQuickCleanupItem *> m_given; // the removal's items, once known
    bool m_givenKnown = false;
    QHash<const QVDuplicateItem *, KeptCopies> m_keptCopies;
};
