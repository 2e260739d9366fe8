#include "Classes/Plugins/DiskUsage/QVDiskUsageRemovalPlan.h"

#include "Common/LUNByteCountFormatter.h"
#include "Common/LUNUtil.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/SystemProtection.h"
#include "core/Extensions/LUNURLResource.h"
#include "core/Extensions/OPXRemovalSummary.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr qsizetype kNamesShown = 3;

using InodeKey = std::pair<quint64, quint64>;

// A multiply linked file met while deciding, under one of its names.
struct Linked {
    InodeKey key;
    quint64 bytes;
    quint64 links; // its names on disk
};

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

quint64 logicalSize(const struct stat &facts)
{
    return facts.st_size > 0 ? quint64(facts.st_size) : 0;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Whether the entry whose facts are `entry` is a mount point in the folder
// whose facts are `folder`: another volume, or a folder of the same disk
// mounted there (a bind mount), whenever it was mounted.
bool isMountPoint(const struct stat &folder, const struct stat &entry)
{
    return tw::SystemProtection::isMountPoint(folder, entry, tw::SystemProtection::currentMountPoints());
}

class Planner {
public:
    QVDiskUsageRemovalPlan plan;

    void take(const QVDiskUsageFileNode::Ptr &node)
    {
        const QByteArray path = node->nativePath();
        struct stat facts {}, folder {};
        if (::lstat(path.constData(), &facts) != 0) {
            if (errno == ENOENT)
                plan.items.append({node, 0}); // gone: its removal fails and it stays listed
            else if (errno == ENOTDIR)
                keep(node, Reason::Changed); // a folder above it is a folder no more
            else
                keep(node, Reason::Unreadable); // nothing can be told about it
            return;
        }
        // A mount point is never taken, whatever stands there now and
        // whenever it was mounted.
        if (::stat(folderOf(path).constData(), &folder) == 0 && isMountPoint(folder, facts)) {
            keep(node, Reason::Volume);
            return;
        }
        const bool folderOnDisk = S_ISDIR(facts.st_mode);
        if (!isAsListed(*node, path, facts)) {
            keep(node, Reason::Changed); // not the entry that was listed
            return;
        }
        if (!folderOnDisk) {
            plan.items.append({node, 0});
            note(linkedOf(facts), plan.items.size() - 1);
            return;
        }
        quint64 bytes = 0;
        QList<Linked> linked;
        const std::optional<Reason> why = node->scaningState() == 1 ? wholeFolder(path, facts, *node, bytes, linked)
                                                                    : Reason::NotListed;
        if (!why) {
            plan.items.append({node, bytes});
            for (const Linked &file : std::as_const(linked))
                note(file, plan.items.size() - 1);
            return;
        }
        // The folder stays; what was listed in it goes, under the same rule.
        keep(node, *why);
        for (const QVDiskUsageFileNode::Ptr &child : node->nodesToRemove())
            take(child);
    }

    // Adds each multiply linked file's size to the first item holding one of
    // its names, when the plan takes all of its names: one that keeps a name
    // elsewhere frees nothing.
    void countLinkedFiles()
    {
        for (const LinkedNames &file : std::as_const(m_linked)) {
            if (file.taken >= file.links)
                plan.items[file.item].bytes += file.bytes;
        }
    }

private:
    using Reason = QVDiskUsageRemovalPlan::Reason;

    struct LinkedNames {
        quint64 bytes = 0;
        quint64 links = 0;
        quint64 taken = 0;   // names met in what goes
        qsizetype item = 0;  // the first item holding one
    };
    QHash<InodeKey, LinkedNames> m_linked;

    void keep(const QVDiskUsageFileNode::Ptr &node, Reason reason) { plan.kept.append({node, reason}); }

    // Whether the entry on disk at `path`, whose facts are `facts`, is
    // still the one the scan listed (tw::verdict: the same inode, kind, and
    // for what is not a folder, size, times and the seal it was listed
    // with, read again); a node listed without facts by its kind alone.
    static bool isAsListed(const QVDiskUsageFileNode &node, const QByteArray &path, const struct stat &facts)
    {
        const std::optional<tw::EntryIdentity> listed = node.listedIdentity();
        if (!listed)
            return S_ISDIR(facts.st_mode) == node.isDirectory();
        const std::optional<tw::EntryIdentity> now = listed->sealKind == tw::Seal::None
            ? std::optional(tw::EntryIdentity::fromStat(facts))
            : tw::EntryIdentity::ofPath(QFile::decodeName(path), *listed);
        return tw::verdict(*listed, now) == tw::EntryVerdict::Same;
    }

    // A file with one name as its size; one with more as a name of it.
    static Linked linkedOf(const struct stat &facts)
    {
        return {{quint64(facts.st_dev), quint64(facts.st_ino)}, logicalSize(facts), quint64(facts.st_nlink)};
    }

    // One name of a file that goes with the plan's item `item`.
    void note(const Linked &file, qsizetype item)
    {
        if (file.links < 2) {
            plan.items[item].bytes += file.bytes;
            return;
        }
        LinkedNames &names = m_linked[file.key];
        if (names.taken++ == 0)
            names.item = item;
        names.bytes = file.bytes;
        names.links = file.links;
    }

    // Nothing when every entry in the folder at `path` (whose facts are
    // `facts`), at any depth, is a listed node of the same kind below
    // `folder`, and none is a mount point; adds the sizes of its files with
    // one name to `bytes` and every name of the others to `linked`.
    // Otherwise why it is not whole: a mount point in it (Reason::HoldsVolume),
    // or an entry not listed there (Reason::NotListed, also for a folder that
    // cannot be read in full).
    static std::optional<Reason> wholeFolder(const QByteArray &path, const struct stat &facts, const QVDiskUsageFileNode &folder,
                              quint64 &bytes, QList<Linked> &linked)
    {
        if (folder.scaningState() != 1)
            return Reason::NotListed;
        QHash<QByteArray, QVDiskUsageFileNode::Ptr> listed;
        for (const QVDiskUsageFileNode::Ptr &child : folder.childObjects())
            listed.insert(child->nativeName(), child);

        QList<QByteArray> names;
        DIR *dir = ::opendir(path.constData());
        if (!dir)
            return Reason::NotListed;
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
            errno = 0;
        }
        const bool readInFull = errno == 0;
        ::closedir(dir);
        if (!readInFull)
            return Reason::NotListed;

        for (const QByteArray &name : std::as_const(names)) {
            const auto found = listed.constFind(name);
            const QByteArray entryPath = joined(path, name);
            struct stat entry {};
            if (::lstat(entryPath.constData(), &entry) != 0) {
                if (errno == ENOENT)
                    continue; // gone meanwhile
                return Reason::NotListed;
            }
            if (isMountPoint(facts, entry))
                return Reason::HoldsVolume;
            if (found == listed.constEnd())
                return Reason::NotListed;
            const QVDiskUsageFileNode &node = **found;
            if (!isAsListed(node, entryPath, entry))
                return Reason::NotListed; // a new version, another kind, …
            if (S_ISDIR(entry.st_mode)) {
                if (const std::optional<Reason> inside = wholeFolder(entryPath, entry, node, bytes, linked))
                    return inside;
            } else if (entry.st_nlink < 2) {
                bytes += logicalSize(entry);
            } else {
                linked.append(linkedOf(entry));
            }
        }
        return std::nullopt;
    }
};

QString namesList(const QStringList &names)
{
    QString listed = names.mid(0, kNamesShown).join(QStringLiteral(", "));
    if (names.size() > kNamesShown)
        listed += QStringLiteral(", …");
    return listed;
}

} // namespace

QVDiskUsageRemovalPlan QVDiskUsageRemovalPlan::make(const QList<QVDiskUsageFileNode::Ptr> &chosen)
{
    Planner planner;
    for (const QVDiskUsageFileNode::Ptr &node : chosen) {
        if (node)
            planner.take(node);
    }
    planner.countLinkedFiles();
    return planner.plan;
}

QList<QVDiskUsageFileNode::Ptr> QVDiskUsageRemovalPlan::nodes() const
{
    QList<QVDiskUsageFileNode::Ptr> result;
    for (const Item &item : items)
        result.append(item.node);
    return result;
}

quint64 QVDiskUsageRemovalPlan::bytes() const
{
    quint64 total = 0;
    for (const Item &item : items)
        total += item.bytes;
    return total;
}

QString QVDiskUsageKeptText(const QList<QVDiskUsageRemovalPlan::Kept> &kept)
{
    using Reason = QVDiskUsageRemovalPlan::Reason;
    struct Sentence {
        QList<Reason> reasons;
        QString key, one, many;
    };
    const Sentence sentences[] = {
        {{Reason::NotListed}, QStringLiteral("KeptItemsNamed"),
         QStringLiteral("%@ was kept: it holds items that were not listed."),
         QStringLiteral("%@ were kept: they hold items that were not listed.")},
        {{Reason::HoldsVolume, Reason::Volume}, QStringLiteral("VolumeItemsNamed"),
         QStringLiteral("%@ was kept: it holds another volume."),
         QStringLiteral("%@ were kept: they hold another volume.")},
        {{Reason::Changed}, QStringLiteral("ChangedItemsNamed"), QStringLiteral("%@ was kept: it changed since the scan."),
         QStringLiteral("%@ were kept: they changed since the scan.")},
        {{Reason::Unreadable}, QStringLiteral("UnreadableItemsNamed"),
         QStringLiteral("%@ was kept: it could not be read."), QStringLiteral("%@ were kept: they could not be read.")},
    };
    QStringList texts;
    for (const Sentence &sentence : sentences) {
        QStringList names;
        for (const QVDiskUsageRemovalPlan::Kept &entry : kept) {
            if (sentence.reasons.contains(entry.reason))
                names.append(entry.node->name());
        }
        if (names.isEmpty())
            continue;
        QString text = LUNUtil::pluralizedString(sentence.key, quint64(names.size()), sentence.one, sentence.many);
        texts.append(text.replace(QStringLiteral("%@"), namesList(names)));
    }
    return texts.join(QLatin1Char(' '));
}

QString QVDiskUsageConfirmationText(const QVDiskUsageRemovalPlan &plan)
{
    const quint64 count = quint64(plan.items.size());
    QString text;
    if (count == 0) {
        text = tw::localizedString(QStringLiteral("No item will be removed."));
    } else {
        QStringList names;
        for (const QVDiskUsageRemovalPlan::Item &item : plan.items)
            names.append(item.node->name());
        text = LUNUtil::pluralizedString(QStringLiteral("ItemsToRemoveNamed"), count,
                                         QStringLiteral("%lu item will be removed: %@ (%s)."),
                                         QStringLiteral("%lu items will be removed: %@ (%s)."));
        // The names last, so that nothing in them is taken for a placeholder.
        text.replace(QStringLiteral("%lu"), QString::number(count))
            .replace(QStringLiteral("%s"), LUNByteCountFormatter::stringFromByteCount(qint64(plan.bytes()), 0))
            .replace(QStringLiteral("%@"), namesList(names));
    }
    const QString kept = QVDiskUsageKeptText(plan.kept);
    return kept.isEmpty() ? text : text + QLatin1Char(' ') + kept;
}

QString QVDiskUsageClosingText(quint64 removedCount, quint64 freedBytes, const QStringList &names,
                               const QList<QVDiskUsageRemovalPlan::Kept> &kept)
{
    const QString text = OPXRemovalSummary(removedCount, freedBytes, names) + QLatin1Char('.');
    const QString keptText = QVDiskUsageKeptText(kept);
    return keptText.isEmpty() ? text : text + QLatin1Char(' ') + keptText;
}

QList<std::optional<quint64>> QVDiskUsageMeasureKept(const QList<QVDiskUsageRemovalPlan::Kept> &kept)
{
    QList<std::optional<quint64>> held;
    for (const QVDiskUsageRemovalPlan::Kept &entry : kept) {
        if (entry.reason == QVDiskUsageRemovalPlan::Reason::Unreadable)
            held.append(std::nullopt);
        else
            held.append(lun_folderSize(QFile::decodeName(entry.node->nativePath())));
    }
    return held;
}

void QVDiskUsageSettleKept(const QList<QVDiskUsageRemovalPlan::Kept> &kept, const QList<std::optional<quint64>> &held)
{
    using Reason = QVDiskUsageRemovalPlan::Reason;
    // Deepest first (the list is in tree order), so that a folder's size
    // already holds what its kept subfolders were found to hold (a change
    // made to a subfolder afterwards would reach the folder again), and its
    // state follows their settled states.
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        const QVDiskUsageRemovalPlan::Kept &entry = kept.at(i);
        const QVDiskUsageFileNode::Ptr &node = entry.node;
        // What was listed in an entry that changed is not what it holds now.
        if (entry.reason == Reason::Changed)
            node->setChildObjects({});
        if (const std::optional<quint64> onDisk = held.value(i)) {
            const quint64 shownSize = node->size();
            if (*onDisk > shownSize)
                node->addToSize(*onDisk - shownSize);
            else if (shownSize > *onDisk)
                node->subtractFromSize(shownSize - *onDisk);
        }
        // Nothing of it went: unchecked, as are its kept subfolders; a folder
        // that still lists something (a failed removal) follows its state.
        const bool holds = entry.reason == Reason::NotListed || entry.reason == Reason::HoldsVolume;
        if (holds && node->countChildren() > 0)
            node->updateCheckState();
        else
            node->updateCheckState(false);
    }
}
