#include "Platform/ServiceManagement/ServedClients.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Hardware/UserMounts.h"
#include "Platform/Hardware/Volumes.h"
#include "Platform/ServiceManagement/EmbeddedPlist.h"
#include "Platform/ServiceManagement/ServiceManagement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <fcntl.h>

#include <grp.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace tw::sm {

namespace {

QString userNameOf(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString::number(uid);
    return QString::fromLocal8Bit(found->pw_name);
}

// …/X.app/Contents/MacOS/program → …/X.app; empty when it lies in no bundle.
QString bundleOfExecutable(const QString &executable)
{
    const QDir macOS = QFileInfo(executable).absoluteDir();
    const QString contents = QFileInfo(macOS.absolutePath()).absolutePath();
    const QString bundle = QFileInfo(contents).absolutePath();
    if (macOS.dirName() != QLatin1String("MacOS") || QFileInfo(contents).fileName() != QLatin1String("Contents")
        || !bundle.endsWith(QLatin1String(".app")))
        return {};
    return bundle;
}

// An fstab line any user, the device's owner or its group may mount.
bool isUsersFstabOption(const QString &option)
{
    return option == QLatin1String("user") || option == QLatin1String("users") || option == QLatin1String("owner")
        || option == QLatin1String("group");
}

// The fstab lines users may mount by, resolved as they are now.
QList<tw::FstabLine> usersFstabLines(const QList<MountEntry> &table)
{
    QList<tw::FstabLine> lines;
    for (tw::FstabLine &line : tw::fstabLines()) {
        if (std::none_of(line.options.begin(), line.options.end(), isUsersFstabOption))
            continue;
        tw::resolveFstabLine(line, table);
        lines.append(line);
    }
    return lines;
}

// The mount table with what the system recorded about who made each mount,
// read once for each judgement.
struct MountRecords {
    QList<MountEntry> table = tw::mountedVolumes();
    QList<tw::UserspaceMountOptions> userspace = tw::userspaceMountOptions();
    QList<tw::UdisksMount> udisks = tw::udisksMounts();
    QList<tw::FstabLine> usersFstab = usersFstabLines(table);
};

// Files behind files (a loop device's image on a loop device's …) are
// followed this deep, no deeper.
constexpr int kDeepestBacking = 4;

bool isUsersOption(const QString &option)
{
    return option == QLatin1String("user") || option.startsWith(QLatin1String("user="))
        || option.startsWith(QLatin1String("user_id="));
}

bool deviceVouches(const MountRecords &records, dev_t device, int depth, std::optional<bool> *known = nullptr);
bool vouches(const MountRecords &records, dev_t device, std::optional<quint64> mountId, int depth);

// The file behind a loop device is root's alone, on a mount that vouches
// for it, and is the very file the loop device holds (`held`): a path the
// kernel names relative to a volume since lazily unmounted, or one taken
// since by another file, is not. The mount it lies on is judged from the
// table first, so that the file of a mount that does not answer is never
// looked at.
bool isRootsBackingFile(const QByteArray &path, const tw::LoopBacking &held, const MountRecords &records, int depth)
{
    if (depth >= kDeepestBacking || !path.startsWith('/'))
        return false;
    const MountEntry *holder = nullptr;
    for (const MountEntry &mount : records.table) {
        const QByteArray &at = mount.nativeMountPoint;
        const bool holds = at == "/" || path == at || (path.startsWith(at) && path[at.size()] == '/');
        if (holds && (!holder || at.size() >= holder->nativeMountPoint.size()))
            holder = &mount;
    }
    if (!holder || !vouches(records, makedev(holder->major, holder->minor), quint64(holder->mountId), depth + 1))
        return false;
    // Reached without following any link: the kernel names the file as it
    // found it, and a user could since have swapped a folder of theirs on
    // that path for a link to a file of root's.
    open_how how {};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const int fd = int(::syscall(SYS_openat2, AT_FDCWD, path.constData(), &how, sizeof how));
    if (fd < 0)
        return false;
    struct statx info {};
    const int looked = ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC,
                               STATX_TYPE | STATX_MODE | STATX_UID | STATX_MNT_ID, &info);
    ::close(fd);
    if (looked != 0 || info.stx_ino != held.inode
        || makedev(info.stx_dev_major, info.stx_dev_minor) != dev_t(held.device))
        return false;
    return S_ISREG(info.stx_mode) && info.stx_uid == 0 && (info.stx_mode & (S_IWGRP | S_IWOTH)) == 0
        && vouches(records, makedev(info.stx_dev_major, info.stx_dev_minor),
                   (info.stx_mask & STATX_MNT_ID) ? std::optional<quint64>(info.stx_mnt_id) : std::nullopt, depth + 1);
}

// A mount whose owners the kernel vouches for: not a FUSE file system (its
// daemon says who owns what) and not one a user made: by the table's
// options, by libmount's record of a user's mount (an fstab "user" line),
// by an fstab line users may mount (user, users, owner, group: the last
// three leave no other trace) that names it, or of which it cannot be told
// whether it does (by its mount point or its device, as mount(8) matches
// them), by udisks2's records of the user it mounted for, or by the file
// behind its loop device, which must be root's alone and the very file the
// loop device holds.
bool isVouchingMount(const MountEntry &mount, const MountRecords &records, int depth)
{
    const QString &type = mount.fileSystemType;
    if (type == QLatin1String("fuse") || type == QLatin1String("fuseblk") || type.startsWith(QLatin1String("fuse.")))
        return false;
    if (std::any_of(mount.options.begin(), mount.options.end(), isUsersOption))
        return false;
    for (const tw::UserspaceMountOptions &entry : records.userspace) {
        const bool same = entry.mountId > 0 ? entry.mountId == mount.mountId : entry.target == mount.nativeMountPoint;
        if (same && std::any_of(entry.options.begin(), entry.options.end(), isUsersOption))
            return false;
    }
    for (const tw::FstabLine &line : records.usersFstab) {
        if (tw::fstabLineNames(line, mount) != tw::FstabMatch::NamesAnother)
            return false;
    }
    const dev_t device = makedev(mount.major, mount.minor);
    for (const tw::UdisksMount &made : records.udisks) {
        const bool same = made.mountPoint == mount.nativeMountPoint || (made.device && *made.device == device);
        if (same && made.mountedBy.value_or(1) != 0)
            return false;
    }
    if (const std::optional<QByteArray> backing = tw::loopBackingFile(mount.major, mount.minor)) {
        const std::optional<tw::LoopBacking> held = tw::loopBackingIdentity(mount.major, mount.minor);
        return held && isRootsBackingFile(*backing, *held, records, depth);
    }
    return true;
}

// By the device alone: *known is nullopt when no mount of the table has it.
bool deviceVouches(const MountRecords &records, dev_t device, int depth, std::optional<bool> *known)
{
    std::optional<bool> vouched;
    for (const MountEntry &mount : records.table) {
        if (makedev(mount.major, mount.minor) != device)
            continue;
        if (!isVouchingMount(mount, records, depth)) {
            vouched = false;
            break;
        }
        vouched = true;
    }
    if (known)
        *known = vouched;
    return vouched.value_or(false);
}

bool vouches(const MountRecords &records, dev_t device, std::optional<quint64> mountId, int depth)
{
    std::optional<bool> byDevice;
    deviceVouches(records, device, depth, &byDevice);
    if (byDevice)
        return *byDevice;
    // btrfs subvolumes and overlay layers report devices of their own: the
    // mount the file lies on says what it is. A file on no mount the table
    // shows (another mount namespace's) is not vouched for.
    for (const MountEntry &mount : records.table) {
        if (mountId && quint64(mount.mountId) == *mountId)
            return isVouchingMount(mount, records, depth);
    }
    return false;
}

std::optional<quint64> mountIdOf(const struct statx &info)
{
    return (info.stx_mask & STATX_MNT_ID) ? std::optional<quint64>(info.stx_mnt_id) : std::nullopt;
}

// isRootOwnedAndProtected by the records of one judgement: read when first
// needed, then kept for the judgement's other files.
bool isRootOwnedAndProtectedBy(const QString &path, bool mustBeFile, std::optional<MountRecords> &records)
{
    struct statx info {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_MODE | STATX_UID | STATX_MNT_ID, &info) < 0)
        return false;
    if (mustBeFile ? !S_ISREG(info.stx_mode) : !S_ISDIR(info.stx_mode))
        return false;
    if (info.stx_uid != 0 || (info.stx_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    if (!records)
        records.emplace();
    return vouches(*records, makedev(info.stx_dev_major, info.stx_dev_minor), mountIdOf(info), 0);
}

} // namespace

bool isAdministrator(uid_t uid, gid_t gid)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(size_t(count));
    // The reentrant form: the helper asks this off its main thread.
    std::vector<char> groupBuffer(65536);
    for (const char *name : {"sudo", "wheel", "admin"}) {
        group groupEntry {};
        group *administrators = nullptr;
        if (::getgrnam_r(name, &groupEntry, groupBuffer.data(), groupBuffer.size(), &administrators) != 0
            || !administrators)
            continue;
        for (gid_t member : groups) {
            if (member == administrators->gr_gid)
                return true;
        }
    }
    return false;
}

bool isRootOwnedAndProtected(const QString &path, bool mustBeFile)
{
    std::optional<MountRecords> records;
    return isRootOwnedAndProtectedBy(path, mustBeFile, records);
}

bool fileSystemVouchesForOwners(dev_t device, std::optional<quint64> mountId)
{
    return vouches(MountRecords(), device, mountId, 0);
}

QString protectedBundleIdentifier(const QString &executable, QString *reason)
{
    auto refuse = [&](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    const QString bundle = bundleOfExecutable(executable);
    if (bundle.isEmpty())
        return refuse(QStringLiteral("%1 is not inside a bundle").arg(executable));
    const QString contents = bundle + QStringLiteral("/Contents");
    const QString infoPlist = contents + QStringLiteral("/Info.plist");
    // One reading of the mount records for the whole bundle.
    std::optional<MountRecords> records;
    const bool protectedBundle = isRootOwnedAndProtectedBy(QFileInfo(executable).absoluteFilePath(), true, records)
        && isRootOwnedAndProtectedBy(infoPlist, true, records)
        && isRootOwnedAndProtectedBy(contents + QStringLiteral("/MacOS"), false, records)
        && isRootOwnedAndProtectedBy(contents, false, records) && isRootOwnedAndProtectedBy(bundle, false, records);
    if (!protectedBundle)
        return refuse(QStringLiteral("%1 is not an installed bundle owned by root").arg(bundle));
    const QString identifier =
        tw::readPropertyListFile(infoPlist).toMap().value(QStringLiteral("CFBundleIdentifier")).toString();
    if (identifier.isEmpty())
        return refuse(QStringLiteral("%1 has no bundle identifier").arg(bundle));
    return identifier;
}

QString foreignCodeIn(pid_t pid)
{
    const QString process = QStringLiteral("/proc/%1").arg(pid);
    QFile maps(process + QStringLiteral("/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return QStringLiteral("the code of pid %1 cannot be looked at").arg(pid);
    QSet<QByteArray> seen;
    const MountRecords records;
    // "start-end perms offset major:minor inode path", the path possibly
    // holding spaces and ending in " (deleted)".
    // Read whole: a file of /proc tells no size, so atEnd() cannot be asked.
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray &untrimmed : lines) {
        const QByteArray line = untrimmed.trimmed();
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5 || fields[1].size() < 3 || fields[1][2] != 'x')
            continue;
        bool ok = false;
        const quint64 inode = fields[4].toULongLong(&ok);
        if (!ok || inode == 0)
            continue; // no file behind it
        const QByteArray key = fields[3] + ' ' + fields[4];
        if (seen.contains(key))
            continue;
        seen.insert(key);
        qsizetype at = 0;
        for (int field = 0; field < 5; ++field) {
            at = line.indexOf(' ', at);
            while (at >= 0 && at < line.size() && line[at] == ' ')
                ++at;
        }
        const QString path = at > 0 ? QString::fromLocal8Bit(line.mid(at)) : QString();
        const QList<QByteArray> deviceFields = fields[3].split(':');
        if (deviceFields.size() != 2)
            return QStringLiteral("pid %1 runs code of %2, which cannot be looked at").arg(pid).arg(path);
        const dev_t device = makedev(deviceFields[0].toUInt(nullptr, 16), deviceFields[1].toUInt(nullptr, 16));
        // Known by its device alone, a file whose owner its file system says
        // is not looked at (that file system may not answer).
        const QString foreign = QStringLiteral("pid %1 runs code of %2, which is not root's alone").arg(pid).arg(path);
        std::optional<bool> known;
        if (!deviceVouches(records, device, 0, &known) && known)
            return foreign;
        // The mapping itself, whatever its name says now (root may read it).
        struct statx info {};
        if (::statx(AT_FDCWD,
                    QFile::encodeName(process + QStringLiteral("/map_files/") + QString::fromLatin1(fields[0])).constData(),
                    0, STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &info) != 0) {
            // Without that: the named file, when it is the one mapped.
            const bool named = ::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0,
                                       STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &info) == 0
                && info.stx_ino == inode && makedev(info.stx_dev_major, info.stx_dev_minor) == device;
            if (!named)
                return QStringLiteral("pid %1 runs code of %2, which cannot be looked at").arg(pid).arg(path);
        }
        if (info.stx_uid != 0 || (info.stx_mode & (S_IWGRP | S_IWOTH)) != 0 || !vouches(records, device, mountIdOf(info), 0))
            return foreign;
    }
    return {};
}

QStringList identifiersFromRequirements(const QStringList &requirements)
{
    static const QRegularExpression clause(QStringLiteral("identifier\\s+\"([^\"]+)\""));
    QStringList identifiers;
    for (const QString &requirement : requirements) {
        auto matches = clause.globalMatch(requirement);
        while (matches.hasNext())
            identifiers.append(matches.next().captured(1));
    }
    return identifiers;
}

QString clientRefusal(uid_t uid, gid_t gid, const QString &executable, const QStringList &authorisedIdentifiers)
{
    if (uid == 0)
        return {};
    if (!isAdministrator(uid, gid))
        return QStringLiteral("uid %1 is not an administrator").arg(uid);
    if (executable.isEmpty())
        return QStringLiteral("the program is unknown");
    QString reason;
    const QString identifier = protectedBundleIdentifier(executable, &reason);
    if (identifier.isEmpty())
        return reason;
    if (!authorisedIdentifiers.contains(identifier))
        return QStringLiteral("%1 is not an authorised client").arg(identifier);
    return {};
}

OptionalError checkClient(uid_t uid, gid_t gid, const QString &userName, const QString &executable,
                          const QStringList &authorisedIdentifiers, const QString &applicationsFolder)
{
    if (uid == 0)
        return std::nullopt;
    if (!isAdministrator(uid, gid)) {
        return Error(kSMErrorDomainLaunchd, kSMErrorAuthorizationFailure,
                     QStringLiteral("Tidewell cannot remove anything for the user %1: its root helper works only "
                                    "for administrators (members of the sudo group), and %1 is not one. An "
                                    "administrator can add %1 to that group (\"sudo adduser %1 sudo\", then log in "
                                    "again) or do the clean-up in their own session. Nothing was installed.")
                         .arg(userName));
    }
    const QString refusal = clientRefusal(uid, gid, executable, authorisedIdentifiers);
    if (refusal.isEmpty())
        return std::nullopt;
    const QString bundle = bundleOfExecutable(executable);
    const QString installed = QDir::cleanPath(applicationsFolder + QStringLiteral("/Tidewell.app"));
    return Error(kSMErrorDomainLaunchd, kSMErrorAuthorizationFailure,
                 QStringLiteral("Tidewell cannot remove anything from this copy (%1): its root helper works only "
                                "for a copy of Tidewell that root owns and nobody else can change, and %2. Start "
                                "Tidewell with scripts/run from your checkout: it installs such a copy as %3 "
                                "(asking for your password through sudo) and starts it. Nothing was installed.")
                     .arg(bundle.isEmpty() ? executable : bundle, refusal, installed));
}

OptionalError checkThisProcessIsServed(const QString &bundledHelper)
{
    const uid_t uid = ::geteuid();
    if (uid == 0)
        return std::nullopt;
    const QStringList identifiers = identifiersFromRequirements(
        embeddedInfoPlist(bundledHelper).value(QStringLiteral("SMAuthorizedClients")).toStringList());
    return checkClient(uid, ::getegid(), userNameOf(uid), QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                       identifiers, tw::rootPath(QStringLiteral("/Applications")));
}

} // namespace tw::sm
