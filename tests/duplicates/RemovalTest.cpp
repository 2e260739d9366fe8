// The Duplicates Finder's removal through the real root helper, on a
// temporary home: a checked copy goes only while a kept copy of its group is
// still the file the search compared, and the closing text names each copy
// that stayed and why. Each case changes one group after the search; a group
// nobody touched goes beside it.
//
// An overlay can be mounted only in a mount namespace of the test's own: the
// test runs again in a child process that has one (the search's threads and
// the helper it starts see the same mounts), and in place where it cannot.
#include "tests/core/HelperRemovalTestSupport.h"

#include "Classes/Plugins/Duplicates/ui/QVDuplicatesFinderPlugin.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TreeBuilder.h"
#include "tests/support/VolumeImage.h"

#include <QCryptographicHash>
#include <QMutex>

#include <functional>
#include <iostream>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw::test;

namespace {

constexpr char kInOwnNamespace[] = "TIDEWELL_DUPLICATES_REMOVAL_NAMESPACE";

QByteArray contents(int size, char seed)
{
    QByteArray data(size, 0);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i % 29);
    return data;
}

// What stands at a path: its inode, size and the sha256 of its contents.
struct OnDisk {
    ino_t inode = 0;
    qint64 size = 0;
    QByteArray sha256;
    bool operator==(const OnDisk &) const = default;
};

std::optional<OnDisk> onDisk(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return OnDisk{status.st_ino, status.st_size, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)};
}

std::string describe(const std::optional<OnDisk> &state)
{
    if (!state)
        return "nothing";
    return QStringLiteral("inode %1, %2 bytes, sha256 %3")
        .arg(state->inode)
        .arg(state->size)
        .arg(QString::fromLatin1(state->sha256.toHex().left(12)))
        .toStdString();
}

class DuplicatesRemoval : public HelperRemovalTest {
protected:
    void SetUp() override
    {
        m_rerun = !qEnvironmentVariableIsSet(kInOwnNamespace) && canUseMountNamespaces();
        if (m_rerun) {
            TempEnvironmentTest::SetUp();
            return;
        }
        HelperRemovalTest::SetUp();
        m_preferences = std::make_unique<QVPellamyPreferencesController>(*m_defaults);
        m_preferences->setNeedToCreateBackupsForDuplicatesFinderPlugin(false);
        QVDuplicatesFinderPlugin::setPreferencesController(m_preferences.get());
        OPXAlertPresenter::clearAnswers();
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        OPXAlertPresenter::clearAnswers();
        QVDuplicatesFinderPlugin::setPreferencesController(nullptr);
        m_preferences.reset();
        HelperRemovalTest::TearDown();
    }

    bool m_rerun = false;
    std::unique_ptr<QVPellamyPreferencesController> m_preferences;
};

// One case: the files it lays out in its folder, what it changes after the
// search (false when it cannot be made here), the files that must stay as
// they were, those that must go, and what the closing text must say.
struct Row {
    const char *name;
    bool needsMount = false;
    std::function<void(TreeBuilder &folder)> layOut;
    std::function<bool(TreeBuilder &folder, QVDuplicatesFinderPlugin &tool)> afterSearch;
    QStringList stay;
    QStringList go;
    QStringList said; // with %1 for the case's folder
    std::function<void(TreeBuilder &folder)> undo = {};
    // Runs as the request for `path` reaches the remover, after the tool's
    // own checks: what a user can do meanwhile. True when it changed `path`.
    std::function<bool(TreeBuilder &folder, const QString &path)> beforeRemover = {};
    std::optional<VolumeKind> volume = {}; // the kind of volume its folder lies on, when not the test's own
};

// The application's requests, with `before` run as each file request is
// handed on to the remover.
class RequestsWithAStep : public OPXRemovalRequests {
public:
    RequestsWithAStep(OPXRemovalRequests &inner, std::function<void(const QString &path)> before)
        : m_inner(inner), m_before(std::move(before))
    {
    }
    std::shared_ptr<QVFilesBackupUnit> createBackupUnit(const OPXQuickCleanupPlugin &cleaner) override
    {
        return m_inner.createBackupUnit(cleaner);
    }
    std::shared_ptr<QVFilesBackupUnit> createBackupUnitForOwner(const QVBackupOwner &owner) override
    {
        return m_inner.createBackupUnitForOwner(owner);
    }
    void completeBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &unit) override { m_inner.completeBackupUnit(unit); }
    void saveBackupIndex() override { m_inner.saveBackupIndex(); }
    void removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo) override
    {
        m_before(url.toLocalFile());
        m_inner.removeFile(url, std::move(completion), userInfo);
    }
    void moveIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url, Completion completion,
                        const QVariantMap &userInfo) override
    {
        m_before(url.toLocalFile());
        m_inner.moveIntoBackup(unit, url, std::move(completion), userInfo);
    }
    void removeListed(const QUrl &url, const std::optional<tw::ListedEntry> &listed, Completion completion,
                      const QVariantMap &userInfo) override
    {
        m_before(url.toLocalFile());
        m_inner.removeListed(url, listed, std::move(completion), userInfo);
    }
    void moveListedIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url,
                              const std::optional<tw::ListedEntry> &listed, Completion completion,
                              const QVariantMap &userInfo) override
    {
        m_before(url.toLocalFile());
        m_inner.moveListedIntoBackup(unit, url, listed, std::move(completion), userInfo);
    }
    QDateTime creationDate(const std::shared_ptr<QVFilesBackupUnit> &unit) const override
    {
        return m_inner.creationDate(unit);
    }

private:
    OPXRemovalRequests &m_inner;
    std::function<void(const QString &path)> m_before;
};

QVDuplicateItem::Ptr memberAt(QVDuplicatesFinderPlugin &tool, const QString &path)
{
    for (const auto &head : tool.duplicates()) {
        for (const auto &member : head->childObjects()) {
            if (member->path() == path)
                return member;
        }
    }
    return nullptr;
}

bool replaceWithNewVersion(const QString &path, const QByteArray &data)
{
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    return ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}

// Writes `data` over the start of the file at `path`, in place, and sets
// its modification time back to what it was: a program's save at the same
// size, which on FAT and exFAT leaves every time as it was.
bool rewriteInPlaceTimesBack(const QString &path, const QByteArray &data)
{
    struct stat before {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &before) != 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.write(data) != data.size())
        return false;
    file.close();
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
}

// A group A.bin (kept) and B.bin (checked) of 150,000 bytes each on a volume
// of `kind` mounted at the case's folder (a search stays on the volume it
// starts on; the image lies beside the folder; `volume` lets go of it
// whatever happens).
std::function<void(TreeBuilder &)> layGroupOnVolume(VolumeKind kind, std::shared_ptr<VolumeImage> &volume)
{
    return [kind, &volume](TreeBuilder &folder) {
        volume = std::make_shared<VolumeImage>(kind);
        ASSERT_TRUE(volume->mount(folder.base() + QStringLiteral(".img"), folder.base()))
            << VolumeImage::name(kind) << " could not be mounted";
        folder.file(QStringLiteral("g/A.bin"), contents(150000, 'v'));
        folder.file(QStringLiteral("g/B.bin"), contents(150000, 'v'));
    };
}

// A file's first `size` bytes mapped shared and writable, as a program that
// edits a file in memory holds it, each page written to once as it is
// mapped (its bytes unchanged): the kernel stamps a page's first write
// through the mapping, and later writes to a page already written show no
// time until the page is written back.
class WrittenThroughMapping {
public:
    WrittenThroughMapping(const QString &path, size_t size) : m_size(size)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        void *mapped = m_fd < 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        m_bytes = mapped == MAP_FAILED ? nullptr : static_cast<volatile char *>(mapped);
        for (size_t at = 0; m_bytes && at < size; at += size_t(::sysconf(_SC_PAGESIZE)))
            m_bytes[at] = m_bytes[at];
    }
    ~WrittenThroughMapping()
    {
        if (m_bytes)
            ::munmap(const_cast<char *>(m_bytes), m_size);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Writes `data` at the start, through the mapping.
    bool write(const QByteArray &data)
    {
        if (!m_bytes || size_t(data.size()) > m_size)
            return false;
        for (qsizetype i = 0; i < data.size(); ++i)
            m_bytes[i] = data.at(i);
        return true;
    }

private:
    int m_fd = -1;
    size_t m_size = 0;
    volatile char *m_bytes = nullptr;
};

} // namespace

TEST_F(DuplicatesRemoval, ACheckedCopyGoesOnlyWhileAKeptCopyIsStillTheFileCompared)
{
    if (m_rerun) {
        rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    const bool canMount = qEnvironmentVariableIsSet(kInOwnNamespace);
    std::shared_ptr<VolumeImage> exFat, fat;
    std::shared_ptr<WrittenThroughMapping> mapped;
    const auto keptRewritten = [](TreeBuilder &folder, QVDuplicatesFinderPlugin &) {
        return rewriteInPlaceTimesBack(folder.path(QStringLiteral("g/A.bin")), QByteArray(5000, 'r'));
    };
    const QString keptRewrittenSaid = QStringLiteral(
        "\"%1/g/B.bin\" was not removed: no copy kept of its group is still the file that was compared "
        "(\"%1/g/A.bin\" holds other content now).");
    const auto layGroup = [](const QString &name, int size, char seed) {
        return [=](TreeBuilder &folder) {
            folder.file(name + QStringLiteral("/A.bin"), contents(size, seed));
            folder.file(name + QStringLiteral("/B.bin"), contents(size, seed));
        };
    };
    const Row rows[] = {
        {"the kept copy replaced by a new version", false, layGroup(QStringLiteral("g"), 5000, 'a'),
         [](TreeBuilder &folder, QVDuplicatesFinderPlugin &) {
             return replaceWithNewVersion(folder.path(QStringLiteral("g/A.bin")), contents(7000, 'n'));
         },
         {QStringLiteral("g/B.bin")},
         {},
         {QStringLiteral("\"%1/g/B.bin\" was not removed: no copy kept of its group is still the file that was "
                         "compared (\"%1/g/A.bin\" changed since the scan).")}},
        // Only the remover sees this one: the tool found the checked copy
        // still the file compared just before it asked.
        {"the checked copy replaced by a new version of the same size as the remover is asked", false,
         layGroup(QStringLiteral("g"), 5000, 'a'),
         [](TreeBuilder &, QVDuplicatesFinderPlugin &) { return true; },
         {QStringLiteral("g/A.bin"), QStringLiteral("g/B.bin")},
         {},
         {QStringLiteral("\"%1/g/B.bin\" was not removed: it changed since the scan.")},
         {},
         [](TreeBuilder &folder, const QString &path) {
             return path == folder.path(QStringLiteral("g/B.bin")) && replaceWithNewVersion(path, contents(5000, 'n'));
         }},
        {"the kept copy deleted", false, layGroup(QStringLiteral("g"), 5000, 'a'),
         [](TreeBuilder &folder, QVDuplicatesFinderPlugin &) {
             return ::unlink(QFile::encodeName(folder.path(QStringLiteral("g/A.bin"))).constData()) == 0;
         },
         {QStringLiteral("g/B.bin")},
         {},
         {QStringLiteral("\"%1/g/B.bin\" was not removed: no copy kept of its group is still the file that was "
                         "compared (\"%1/g/A.bin\" no longer exists).")}},
        {"the kept copy now a link to the checked copy", false, layGroup(QStringLiteral("g"), 5000, 'a'),
         [](TreeBuilder &folder, QVDuplicatesFinderPlugin &) {
             const QByteArray kept = QFile::encodeName(folder.path(QStringLiteral("g/A.bin")));
             return ::unlink(kept.constData()) == 0 && ::symlink("B.bin", kept.constData()) == 0;
         },
         {QStringLiteral("g/B.bin")},
         {},
         {QStringLiteral("\"%1/g/B.bin\" was not removed: no copy kept of its group is still the file that was "
                         "compared (\"%1/g/A.bin\" is a link now).")}},
        // Two copies kept, one of them still the file compared: the other,
        // now a link to a checked copy, keeps that copy; the third goes.
        {"a second kept copy now a link to a checked copy", false,
         [](TreeBuilder &folder) {
             for (const char *name : {"A", "B", "C", "D"})
                 folder.file(QStringLiteral("g/%1.bin").arg(QLatin1String(name)), contents(5000, 'a'));
         },
         [](TreeBuilder &folder, QVDuplicatesFinderPlugin &tool) {
             const auto second = memberAt(tool, folder.path(QStringLiteral("g/B.bin")));
             if (!second)
                 return false;
             second->setCheckState(0);
             const QByteArray kept = QFile::encodeName(folder.path(QStringLiteral("g/B.bin")));
             return ::unlink(kept.constData()) == 0 && ::symlink("C.bin", kept.constData()) == 0;
         },
         {QStringLiteral("g/A.bin"), QStringLiteral("g/C.bin")},
         {QStringLiteral("g/D.bin")},
         {QStringLiteral("\"%1/g/C.bin\" was not removed: it is the same file as \"%1/g/B.bin\", which is kept.")}},
        // An overlay mounted on a-merged over b-lower (its upper layer beside
        // them): a-merged/song.bin is b-lower/song.bin, one file, no group.
        {"an overlay's merged file and its lower layer's file", true,
         [](TreeBuilder &folder) {
             folder.file(QStringLiteral("ov/b-lower/song.bin"), contents(5000, 's'));
             folder.dir(QStringLiteral("ov/a-merged"));
             folder.dir(QStringLiteral("ov/c-upper"));
             folder.dir(QStringLiteral("ov/.work"));
             const QByteArray options = "lowerdir=" + QFile::encodeName(folder.path(QStringLiteral("ov/b-lower")))
                 + ",upperdir=" + QFile::encodeName(folder.path(QStringLiteral("ov/c-upper")))
                 + ",workdir=" + QFile::encodeName(folder.path(QStringLiteral("ov/.work")));
             ASSERT_EQ(::mount("tidewell-overlay", QFile::encodeName(folder.path(QStringLiteral("ov/a-merged"))).constData(),
                               "overlay", 0, options.constData()),
                       0)
                 << strerror(errno);
         },
         [](TreeBuilder &, QVDuplicatesFinderPlugin &) { return true; },
         {QStringLiteral("ov/b-lower/song.bin"), QStringLiteral("ov/a-merged/song.bin")},
         {},
         {},
         [](TreeBuilder &folder) {
             ::umount2(QFile::encodeName(folder.path(QStringLiteral("ov/a-merged"))).constData(), MNT_DETACH);
         }},
        // Where the status-change time is the modification time: a kept copy
        // written over in place at the same size, its time set back, shows
        // every fact it showed; only its bytes tell.
        // On exFAT a save that no time shows (made on the volume's device:
        // the driver keeps a write's hundredths of a second when a time is
        // set back); the kept copy lies first on the fresh volume.
        {"the kept copy rewritten in place, no time showing it, on exFAT", true,
         layGroupOnVolume(VolumeKind::ExFat, exFat),
         [&exFat](TreeBuilder &folder, QVDuplicatesFinderPlugin &) {
             const QString kept = folder.path(QStringLiteral("g/A.bin"));
             const auto before = onDisk(kept);
             const auto facts = tw::EntryIdentity::ofPath(kept);
             return exFat->overwriteOnDevice(contents(150000, 'v').left(8192), QByteArray(5000, 'r'), kept)
                 && onDisk(kept) && before && onDisk(kept)->sha256 != before->sha256
                 && tw::EntryIdentity::ofPath(kept) == facts
                 && onDisk(folder.path(QStringLiteral("g/B.bin")))->sha256 == before->sha256;
         },
         {QStringLiteral("g/B.bin")}, {}, {keptRewrittenSaid}, [&exFat](TreeBuilder &) { exFat.reset(); }, {},
         VolumeKind::ExFat},
        {"the kept copy rewritten in place, its time set back, on FAT", true,
         layGroupOnVolume(VolumeKind::Fat, fat), keptRewritten,
         {QStringLiteral("g/B.bin")}, {}, {keptRewrittenSaid}, [&fat](TreeBuilder &) { fat.reset(); }, {},
         VolumeKind::Fat},
        // Where times tell, a kept copy a program holds mapped: written to
        // through the mapping before the search, and again after it, on the
        // same pages. Only the first write shows in its times: the second
        // changes its bytes and nothing the identity holds. On tmpfs, which
        // never writes pages back (on a disk, a write-back between the two
        // writes would make the second one show, sometimes).
        {"the kept copy written through a mapping after the search, no time showing it, on tmpfs", true,
         [&mapped](TreeBuilder &folder) {
             ASSERT_TRUE(QDir().mkpath(folder.base()));
             ASSERT_EQ(::mount("tidewell-test", QFile::encodeName(folder.base()).constData(), "tmpfs", 0, "mode=0755"), 0)
                 << strerror(errno);
             folder.file(QStringLiteral("g/A.bin"), contents(150000, 'v'));
             folder.file(QStringLiteral("g/B.bin"), contents(150000, 'v'));
             mapped = std::make_shared<WrittenThroughMapping>(folder.path(QStringLiteral("g/A.bin")), 8192);
         },
         [&mapped](TreeBuilder &folder, QVDuplicatesFinderPlugin &) {
             const QString kept = folder.path(QStringLiteral("g/A.bin"));
             const auto before = onDisk(kept);
             const auto facts = tw::EntryIdentity::ofPath(kept);
             return mapped && mapped->write(QByteArray(5000, 'r')) && before && onDisk(kept)
                 && onDisk(kept)->sha256 != before->sha256 && tw::EntryIdentity::ofPath(kept) == facts;
         },
         {QStringLiteral("g/B.bin")}, {}, {keptRewrittenSaid},
         [&mapped](TreeBuilder &folder) {
             mapped.reset();
             ::umount2(QFile::encodeName(folder.base()).constData(), MNT_DETACH);
         }},
        // The same on the test's own volume, whose times tell.
        {"the kept copy rewritten in place, its time set back", false, layGroup(QStringLiteral("g"), 150000, 'v'),
         keptRewritten,
         {QStringLiteral("g/B.bin")}, {},
         {QStringLiteral("\"%1/g/B.bin\" was not removed: no copy kept of its group is still the file that was "
                         "compared (\"%1/g/A.bin\" changed since the scan).")}},
    };

    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsMount && !canMount) {
            std::cout << "[ SKIPPED  ] " << row.name << ": no mount namespace of the test's own (not root?)\n";
            continue;
        }
        if (const QString why = row.volume ? VolumeImage::cannotMount(*row.volume) : QString(); !why.isEmpty()) {
            std::cout << "[ SKIPPED  ] " << row.name << ": " << why.toStdString() << "\n";
            continue;
        }
        TreeBuilder folder(env().home() + QStringLiteral("/case%1").arg(++index));
        row.layOut(folder);
        // A group nobody touches: its checked copy goes. Not on the FUSE
        // drivers' volumes, whose inode numbers are node ids the kernel may
        // forget between search and removal, so that an untouched copy may
        // stay there (named as changed).
        QStringList stay = row.stay;
        QStringList go = row.go;
        if (!row.volume) {
            folder.file(QStringLiteral("ok/1.bin"), contents(6000, 'o'));
            folder.file(QStringLiteral("ok/2.bin"), contents(6000, 'o'));
            stay.append(QStringLiteral("ok/1.bin"));
            go.append(QStringLiteral("ok/2.bin"));
        }
        QMap<QString, std::optional<OnDisk>> before;
        for (const QString &path : stay)
            before.insert(path, onDisk(folder.path(path)));

        QVDuplicatesFinderPlugin tool;
        tool.initialize();
        tool.loadViewIfNeeded();
        tool.setSearchURL(QUrl::fromLocalFile(folder.base()));
        const auto waitFor = [](const std::function<bool()> &condition, int milliseconds = 60000) {
            return QTest::qWaitFor(condition, milliseconds);
        };
        tool.scanAction();
        ASSERT_TRUE(waitFor([&tool] { return tool.findDuplicatesOperation() == nullptr && !tool.isScanning(); }));
        ASSERT_TRUE(row.afterSearch(folder, tool)) << strerror(errno);

        // What a step before the remover changed must stay as it then stands.
        RequestsWithAStep requests(*m_requests, [&](const QString &path) {
            const QString relative = QDir(folder.base()).relativeFilePath(path);
            if (row.beforeRemover && row.beforeRemover(folder, path) && before.contains(relative))
                before[relative] = onDisk(path);
        });
        OPXRemovalRequests::setCurrent(&requests);
        QList<bool> removing;
        QObject::connect(&tool, &OPXPluginViewController::removingChanged,
                         [&removing](bool now) { removing.append(now); });
        OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
        tool.removeAction();
        const bool ended = waitFor([&removing] { return removing.size() >= 2 && !removing.last(); });
        OPXRemovalRequests::setCurrent(m_requests.get());
        ASSERT_TRUE(ended);

        // There, too, a file that stays may show another inode number.
        const auto asCompared = [&row](std::optional<OnDisk> entry) {
            if (entry && row.volume)
                entry->inode = 0;
            return entry;
        };
        for (const QString &path : stay)
            EXPECT_EQ(asCompared(onDisk(folder.path(path))), asCompared(before.value(path)))
                << path.toStdString() << ": " << describe(onDisk(folder.path(path))) << ", was "
                << describe(before.value(path));
        for (const QString &path : go)
            EXPECT_FALSE(QFileInfo::exists(folder.path(path))) << path.toStdString();

        const QString summary = tool.removalSummary();
        EXPECT_TRUE(summary.startsWith(go.isEmpty() ? QStringLiteral("0 items removed.")
                                                    : QStringLiteral("%1 item%2 removed: ")
                                                          .arg(go.size())
                                                          .arg(go.size() == 1 ? QString() : QStringLiteral("s"))))
            << summary.toStdString();
        for (const QString &sentence : row.said)
            EXPECT_TRUE(summary.contains(sentence.arg(folder.base())))
                << summary.toStdString() << "\nmissing: " << sentence.arg(folder.base()).toStdString();
        // Each copy named as kept is unchecked.
        for (const QString &sentence : row.said) {
            const QString path = sentence.arg(folder.base()).section(QLatin1Char('"'), 1, 1);
            const auto member = memberAt(tool, path);
            ASSERT_TRUE(member) << path.toStdString();
            EXPECT_EQ(member->checkState(), 0) << path.toStdString();
        }
        if (row.undo)
            row.undo(folder);
    }
}
