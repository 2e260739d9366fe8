#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"
#include "FileSystemHelper/Components/SecureRemover/SRMEngine.h"
#include "FileSystemHelper/Components/SecureRemover/SecureRemoverError.h"
#include "tests/helper/SecureRemoverLockedFolder.h"
#include "tests/helper/SecureRemoverTestSupport.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <linux/fs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using srmtest::Event;
using srmtest::Record;
using srmtest::SecureRemoverCalls;
using tw::test::TreeBuilder;

namespace {

struct Completion {
    QString path;
    tw::OptionalError error;
};

// Runs one wrapper over the paths and records what it reports.
struct Removal {
    std::vector<double> progress;
    std::vector<QString> progressPaths;
    std::vector<Completion> completions;
    tw::OptionalError error;
    LUNFileWalks::Removed unlinked; // files only unlinked: they have another name

    Removal(const QStringList &paths, int level, std::function<void(LUNSRMWrapper &, double)> onProgress = {})
    {
        LUNSRMWrapper wrapper;
        wrapper.removeItems(
            paths, level,
            [&](const QString &path, double fraction) {
                progress.push_back(fraction);
                progressPaths.push_back(path);
                if (onProgress)
                    onProgress(wrapper, fraction);
            },
            [&](const QString &path, const tw::OptionalError &e) { completions.push_back({path, e}); });
        error = wrapper.error();
        unlinked = wrapper.unlinked();
    }
};

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool isRandomName(const QByteArray &name)
{
    if (name.size() != 14)
        return false;
    for (char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// The order every removal keeps, batched or not: a file is truncated or
// renamed only once its last write is flushed, and a renamed entry is unlinked
// only after a flush of its folder that follows the rename. A "sync" of a name
// never written is a folder's.
void expectSafeOrder(const std::vector<Event> &events)
{
    std::map<std::string, bool> unflushed; // file → written since its last flush
    std::set<std::string> renamedSinceFolderFlush;
    for (const Event &e : events) {
        SCOPED_TRACE(e.call + " " + e.name);
        if (e.call == "write") {
            unflushed[e.name] = true;
        } else if (e.call == "datasync" || (e.call == "sync" && unflushed.count(e.name))) {
            unflushed[e.name] = false;
        } else if (e.call == "sync") {
            renamedSinceFolderFlush.clear();
        } else if (e.call == "truncate" || e.call == "rename") {
            EXPECT_FALSE(unflushed[e.name]) << "before its data was flushed";
            if (e.call == "rename")
                renamedSinceFolderFlush.insert(e.to);
        } else if (e.call == "unlink") {
            EXPECT_EQ(renamedSinceFolderFlush.count(e.name), 0u) << "before its folder was flushed";
        }
    }
}

std::size_t countOf(const std::vector<Event> &events, const std::string &call, const std::string &name)
{
    return std::size_t(std::count_if(events.begin(), events.end(),
                                     [&](const Event &e) { return e.call == call && e.name == name; }));
}

// Stand-ins for the two flushes that a test can hook (called before the real
// flush) or fail (answering -1 with errno set).
struct FlushHooks {
    static inline std::function<int(int)> onDatasync;
    static inline std::function<int(int)> onSync;
    static void install(srm::SystemCalls &calls)
    {
        onDatasync = nullptr;
        onSync = nullptr;
        calls.fdatasync = [](int fd) { return onDatasync && onDatasync(fd) != 0 ? -1 : Record::fdatasync(fd); };
        calls.fsync = [](int fd) { return onSync && onSync(fd) != 0 ? -1 : Record::fsync(fd); };
    }
};

class SecureRemoverEngineTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<TreeBuilder>(env().base() + QStringLiteral("/work"));
        tree->dir(QStringLiteral("."));
    }
    std::unique_ptr<TreeBuilder> tree;
    SecureRemoverCalls calls;
};

} // namespace

TEST(SecureRemoverModes, FlagWordsPrecedenceAndPassTables)
{
    const struct {
        int level;
        quint32 flags;
        int passes;
    } levels[] = {
        {0, 0x10028, 1}, {1, 0x20028, 3}, {2, 0x40028, 7}, {3, 0x80028, 3}, {4, 0x100028, 36}, {9, 0x100028, 36},
    };
    for (const auto &row : levels) {
        SCOPED_TRACE(row.level);
        EXPECT_EQ(LUNSRMWrapper::flagsForLevel(row.level), row.flags);
        EXPECT_EQ(srm::passesForMode(srm::modeForFlags(row.flags)).size(), std::size_t(row.passes));
    }

    const struct {
        quint32 flags;
        srm::Mode mode;
    } precedence[] = {
        {srm::kSimpleMode | srm::kOpenBSDMode | srm::kDoEMode | srm::kDoDMode, srm::Mode::DoD},
        {srm::kSimpleMode | srm::kOpenBSDMode | srm::kDoEMode, srm::Mode::DoE},
        {srm::kSimpleMode | srm::kOpenBSDMode | srm::kGutmannMode, srm::Mode::OpenBSD},
        {srm::kSimpleMode | srm::kGutmannMode, srm::Mode::Simple},
        {srm::kForce | srm::kRecursive, srm::Mode::Gutmann},
    };
    for (const auto &row : precedence)
        EXPECT_EQ(srm::modeForFlags(row.flags), row.mode) << std::hex << row.flags;
}

TEST(SecureRemoverModes, PassBuffers)
{
    const auto fill = [](srm::Mode mode, int pass, std::size_t size = 8) {
        QByteArray buffer(qsizetype(size), '\x5a');
        srm::fillBuffer(srm::passesForMode(mode)[pass - 1], reinterpret_cast<unsigned char *>(buffer.data()), size);
        return buffer;
    };
    EXPECT_EQ(fill(srm::Mode::Gutmann, 7), QByteArray::fromHex("9249249249249249"));
    EXPECT_EQ(fill(srm::Mode::Gutmann, 8), QByteArray::fromHex("4924924924924924"));
    EXPECT_EQ(fill(srm::Mode::Gutmann, 31), QByteArray::fromHex("db6db6db6db6db6d"));
    EXPECT_EQ(fill(srm::Mode::Gutmann, 25), QByteArray(8, '\xff'));
    EXPECT_EQ(fill(srm::Mode::Gutmann, 36), QByteArray(8, '\0'));
    EXPECT_EQ(fill(srm::Mode::DoE, 3, 5), QByteArray::fromHex("446f45446f"));
    EXPECT_EQ(fill(srm::Mode::DoD, 1), QByteArray(8, '\xf6'));
    EXPECT_EQ(fill(srm::Mode::OpenBSD, 2), QByteArray(8, '\0'));
    // Random passes draw fresh bytes each time.
    EXPECT_NE(fill(srm::Mode::DoD, 4, 64), fill(srm::Mode::DoD, 4, 64));
}

// One pass of Simple mode with a 4,096-byte transfer size: the writes, the
// progress reports, then truncation, a random rename, removal, one completion.
TEST_F(SecureRemoverEngineTest, SimplePassChunksAndProgress)
{
    const struct {
        qint64 size;
        std::vector<std::size_t> writes;
        std::vector<double> progress;
    } rows[] = {
        {10000, {4096, 4096, 1808}, {0.4096, 0.8192}},
        {4096, {4096}, {1.0}},
        {100, {100}, {0.0}},
        {0, {}, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.size);
        Record::reset();
        const QString file = tree->fileOfSize(QStringLiteral("f"), row.size);
        Removal run({file}, 0);

        EXPECT_EQ(Record::recordedWrites(), row.writes);
        ASSERT_EQ(run.progress.size(), row.progress.size());
        for (std::size_t i = 0; i < row.progress.size(); ++i)
            EXPECT_DOUBLE_EQ(run.progress[i], row.progress[i]);
        ASSERT_EQ(run.completions.size(), 1u);
        EXPECT_EQ(run.completions[0].path, file);
        EXPECT_FALSE(run.completions[0].error);
        EXPECT_FALSE(run.error);
        ASSERT_EQ(Record::newNames.size(), 1u);
        EXPECT_TRUE(isRandomName(Record::newNames[0])) << Record::newNames[0].constData();
        EXPECT_TRUE(entries(tree->base()).isEmpty());
    }
}

// Outside the tests' one-block setting a write covers 1 MiB (or the smallest
// whole number of blocks above the chosen floor); the file's last, partial
// block ends the pass with a shorter write, and every byte is overwritten.
TEST_F(SecureRemoverEngineTest, LargeChunksEndInsideTheLastPartialBlock)
{
    constexpr qint64 MiB = 1 << 20;
    const struct {
        std::size_t minimumChunk;
        qint64 size;
        std::vector<std::size_t> writes;
    } rows[] = {
        {srm::kDefaultMinimumChunk, 2 * MiB + 100, {MiB, MiB, 100}},
        {srm::kDefaultMinimumChunk, MiB, {MiB}},
        {srm::kDefaultMinimumChunk, 5000, {5000}},
        {10000, 30000, {12288, 12288, 5424}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.size);
        Record::reset();
        calls.calls().minimumChunk = row.minimumChunk;
        calls.calls().ftruncate = [](int, off_t) { return 0; };
        const QString file = tree->fileOfSize(QStringLiteral("f"), row.size, 's');
        const int held = ::open(QFile::encodeName(file).constData(), O_RDONLY);
        ASSERT_GE(held, 0);
        Removal run({file}, 1); // OpenBSD: FF, 00, FF

        EXPECT_FALSE(run.error);
        std::vector<std::size_t> expected;
        for (int pass = 0; pass < 3; ++pass)
            expected.insert(expected.end(), row.writes.begin(), row.writes.end());
        EXPECT_EQ(Record::recordedWrites(), expected);
        QByteArray data(row.size + 1, '\0');
        EXPECT_EQ(::pread(held, data.data(), data.size(), 0), row.size);
        data.chop(1);
        EXPECT_EQ(data, QByteArray(row.size, '\xff'));
        ::close(held);
    }
}

// Each pass is flushed on the file, the rename on its folder: what is
// flushed is the file and the folder holding it, never the file system.
TEST_F(SecureRemoverEngineTest, FlushesTheFileAndItsFolder)
{
    static std::vector<std::string> flushed;
    flushed.clear();
    const auto kindOf = [](int fd) -> std::string {
        struct stat status;
        if (::fstat(fd, &status) != 0)
            return "?";
        return S_ISDIR(status.st_mode) ? "folder" : "file";
    };
    static decltype(+kindOf) kind = +kindOf;
    calls.calls().fdatasync = [](int fd) { flushed.push_back("data " + kind(fd)); return ::fdatasync(fd); };
    calls.calls().fsync = [](int fd) { flushed.push_back("all " + kind(fd)); return ::fsync(fd); };
    const QString file = tree->fileOfSize(QStringLiteral("f"), 5000, 's');
    Removal run({file}, 1); // three passes
    EXPECT_FALSE(run.error);
    EXPECT_EQ(flushed, (std::vector<std::string>{"data file", "data file", "data file", "all folder"}));
}

// The data and the extended attributes hold the last pass's bytes when the
// file is unlinked: read them back through a descriptor opened beforehand.
// Truncation is held back so that the overwritten blocks stay readable.
TEST_F(SecureRemoverEngineTest, DataAndAttributesOverwrittenBeforeRemoval)
{
    const QString file = tree->fileOfSize(QStringLiteral("secret"), 10000, 's');
    const QByteArray encoded = QFile::encodeName(file);
    const bool attributes = ::setxattr(encoded.constData(), "user.note", "hello", 5, 0) == 0;
    if (!attributes) {
        ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << std::strerror(errno);
    }
    const int held = ::open(encoded.constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    calls.calls().ftruncate = [](int, off_t) { return 0; };

    Removal run({file}, 1); // OpenBSD: FF, 00, FF
    EXPECT_FALSE(run.error);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(Record::recordedWrites().size(), 3u * 3u);

    QByteArray data(10000, '\0');
    EXPECT_EQ(::pread(held, data.data(), data.size(), 0), 10000);
    EXPECT_EQ(data, QByteArray(10000, '\xff'));
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::fgetxattr(held, "user.note", value, sizeof value), 5);
        EXPECT_EQ(QByteArray(value, 5), QByteArray(5, '\xff'));
    }
    ::close(held);
}

// Folders go after their contents; each entry completes once; links are
// removed, never followed; a file with another name is unlinked, not
// overwritten, and the other name keeps its data.
TEST_F(SecureRemoverEngineTest, FolderWalkRemovesLinksWithoutTouchingTargets)
{
    const QString outside = tree->file(QStringLiteral("outside/target"), "keep me");
    tree->file(QStringLiteral("outside/twin"), "twin data");
    const QString folder = tree->dir(QStringLiteral("victim"));
    tree->fileOfSize(QStringLiteral("victim/sub/data"), 5000);
    tree->file(QStringLiteral("victim/sub/empty"));
    tree->symlink(QStringLiteral("victim/link"), outside);
    tree->symlink(QStringLiteral("victim/dangling"), tree->path(QStringLiteral("nowhere")));
    tree->hardlink(QStringLiteral("victim/twin"), QStringLiteral("outside/twin"));

    Removal run({folder + QStringLiteral("///")}, 0);
    EXPECT_FALSE(run.error) << run.error->localizedDescription.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(tw::test::readAll(outside), QByteArray("keep me"));
    EXPECT_EQ(tw::test::readAll(tree->path(QStringLiteral("outside/twin"))), QByteArray("twin data"));
    EXPECT_EQ(entries(tree->base()), QStringList{QStringLiteral("outside")});
    // Only the 5,000-byte file was written; the twin is known as unlinked only.
    EXPECT_EQ(Record::recordedWrites(), (std::vector<std::size_t>{4096, 904}));
    EXPECT_EQ(run.unlinked.count, 1);
    EXPECT_EQ(run.unlinked.firstPaths, QStringList{folder + QStringLiteral("/twin")});

    QStringList order;
    for (const auto &c : run.completions) {
        EXPECT_FALSE(c.error);
        order << c.path;
    }
    EXPECT_EQ(order.size(), 7);
    EXPECT_EQ(order.removeDuplicates(), 0);
    EXPECT_EQ(order.last(), folder);
    EXPECT_LT(order.indexOf(folder + QStringLiteral("/sub/data")), order.indexOf(folder + QStringLiteral("/sub")));
    EXPECT_LT(order.indexOf(folder + QStringLiteral("/sub/empty")), order.indexOf(folder + QStringLiteral("/sub")));
}

// A locked (immutable or append-only) folder cannot lose an entry: a folder
// met on the walk, the folder holding the chosen file and the one holding
// the chosen folder are each refused before anything is written, truncated
// or renamed, with a text naming the locked folder.
TEST_F(SecureRemoverEngineTest, LockedFoldersAreRefusedBeforeAnythingIsTouched)
{
    const auto lockedText = [](const QString &folder) {
        return folder + QStringLiteral(" is locked (immutable or append-only), so nothing in it can be removed; it was left as it is.");
    };
    const auto inLockedText = [](const QString &item, const QString &folder) {
        return item + QStringLiteral(" lies in a locked folder (") + folder
            + QStringLiteral(" is immutable or append-only), so it cannot be removed; it was left as it is.");
    };
    // Each row's tree: outer/inner/file.
    const struct {
        const char *name;
        const char *chosen;
        const char *locked;
        int flag;
        const char *refused; // the entry whose completion carries the error
        bool chosenInLockedFolder;
    } rows[] = {
        {"a folder inside the chosen one", "outer", "outer/inner", FS_IMMUTABLE_FL, "outer/inner", false},
        {"the chosen file's folder, immutable", "outer/inner/file", "outer/inner", FS_IMMUTABLE_FL, "outer/inner/file", true},
        {"the chosen file's folder, append-only", "outer/inner/file", "outer/inner", FS_APPEND_FL, "outer/inner/file", true},
        {"the chosen folder's folder", "outer/inner", "outer", FS_IMMUTABLE_FL, "outer/inner", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = tree->file(QStringLiteral("outer/inner/file"), "untouched");
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        const QString chosen = tree->path(QString::fromLatin1(row.chosen));
        const QString locked = tree->path(QString::fromLatin1(row.locked));
        Record::reset();
        {
            srmtest::LockedFolder lock(locked, row.flag);
            if (!lock.isLocked())
                GTEST_SKIP() << lock.skipReason();
            Removal run({chosen}, 0);

            ASSERT_TRUE(run.error);
            EXPECT_EQ(run.error->domain, QStringLiteral("LUNSRMWrapper"));
            EXPECT_EQ(run.error->code, 0);
            const QString refused = tree->path(QString::fromLatin1(row.refused));
            EXPECT_EQ(run.error->localizedDescription,
                      row.chosenInLockedFolder ? inLockedText(refused, locked) : lockedText(refused));
            ASSERT_FALSE(run.completions.empty());
            EXPECT_EQ(run.completions.back().path, refused);
        }
        EXPECT_TRUE(Record::recordedWrites().empty());
        for (const Event &event : Record::recordedEvents())
            EXPECT_EQ(event.call, "sync") << event.call << " " << event.name;
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(tw::test::readAll(file), QByteArray("untouched"));
        QDir(tree->path(QStringLiteral("outer"))).removeRecursively();
    }
}

// Failures of the system calls: the file stays (under its own name unless
// it was renamed already) and the removal reports "Unable to remove"; a short
// write is continued. A folder that cannot be flushed after the rename keeps
// the renamed entry rather than remove it unrecorded; one that refuses
// flushes altogether (EINVAL) has nothing more to offer, nor has a file
// system that cannot rename the entry (EXDEV).
TEST_F(SecureRemoverEngineTest, SystemCallFailures)
{
    using Setup = void (*)(srm::SystemCalls &);
    const struct {
        const char *name;
        Setup setup;
        bool fails;
        bool keepsName = true;
    } rows[] = {
        {"no space", [](srm::SystemCalls &c) { c.write = [](int, const void *, size_t) -> ssize_t { errno = ENOSPC; return -1; }; }, true},
        {"flush fails", [](srm::SystemCalls &c) {
             c.fdatasync = [](int) { errno = EIO; return -1; };
             c.fsync = [](int) { errno = EIO; return -1; };
         }, true},
        {"open fails", [](srm::SystemCalls &c) { c.openat = [](int, const char *, int, mode_t) { errno = EPERM; return -1; }; }, true},
        {"unlink fails", [](srm::SystemCalls &c) { c.unlinkat = [](int, const char *, int) { errno = EBUSY; return -1; }; }, true, false},
        {"folder flush fails", [](srm::SystemCalls &c) {
             c.fsync = [](int fd) { struct stat s; ::fstat(fd, &s); errno = EIO; return S_ISDIR(s.st_mode) ? -1 : ::fsync(fd); };
         }, true, false},
        {"folder flush refused", [](srm::SystemCalls &c) {
             c.fsync = [](int fd) { struct stat s; ::fstat(fd, &s); errno = EINVAL; return S_ISDIR(s.st_mode) ? -1 : ::fsync(fd); };
         }, false},
        {"short writes", [](srm::SystemCalls &c) {
             c.write = [](int fd, const void *b, size_t n) { return ::write(fd, b, n > 1000 ? 1000 : n); };
         }, false},
        // As for an overlay's lower folders: removed under their own names.
        {"no rename on this file system", [](srm::SystemCalls &c) {
             c.renameat2 = [](int, const char *, int, const char *, unsigned int) { errno = EXDEV; return -1; };
         }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        srm::ScopedSystemCalls scope;
        row.setup(scope.calls());
        const QString file = tree->fileOfSize(QStringLiteral("f"), 6000, 's');
        Removal run({file}, 0);
        if (!row.fails) {
            EXPECT_FALSE(run.error);
            EXPECT_FALSE(QFileInfo::exists(file));
            continue;
        }
        ASSERT_TRUE(run.error);
        // Out of room, it says which volume is full.
        if (std::string(row.name) == "no space")
            EXPECT_TRUE(run.error->localizedDescription.startsWith(file + QStringLiteral(" was not shredded: the volume “")))
                << qPrintable(run.error->localizedDescription);
        else
            EXPECT_EQ(run.error->localizedDescription, QStringLiteral("Unable to remove"));
        ASSERT_EQ(run.completions.size(), 1u);
        EXPECT_EQ(run.completions[0].path, file);
        EXPECT_TRUE(run.completions[0].error);
        if (row.keepsName) {
            EXPECT_TRUE(QFileInfo::exists(file));
        } else {
            EXPECT_EQ(entries(tree->base()).size(), 1);
        }
        QDir(tree->base()).removeRecursively();
        tree->dir(QStringLiteral("."));
    }
}

// What the engine refuses is left as it is, and the error says why in words
// its user can act on (the Shredder shows them on the item's row): a link on
// the way (in a folder of a user's, which the engine never follows), an item
// or folder that is gone, a path naming nothing of its own, folders nested
// too deep.
TEST_F(SecureRemoverEngineTest, RefusalsSayWhyTheItemWasLeft)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    const QString home = tree->dir(QStringLiteral("home"));
    const QString kept = tree->file(QStringLiteral("home/real/one.txt"), "kept");
    const QString link = tree->symlink(QStringLiteral("home/lnk"), tree->path(QStringLiteral("home/real")));
    // The user's own folder: a link in it is theirs to change.
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
    QString deep = tree->dir(QStringLiteral("deep"));
    for (int level = 0; level < 260; ++level)
        deep += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(deep));

    const QString throughLink = link + QStringLiteral("/one.txt");
    const QString missing = tree->path(QStringLiteral("missing"));
    const QString missingFolder = tree->path(QStringLiteral("gone/one.txt"));
    const struct {
        const char *name;
        QString path;
        QString said;
    } rows[] = {
        {"a link on the way", throughLink,
         throughLink + QStringLiteral(" is reached through a link (") + link
             + QStringLiteral("); Tidewell does not follow links: choose the folder itself.")},
        {"gone", missing, missing + QStringLiteral(" no longer exists: nothing was removed.")},
        {"its folder gone", missingFolder, missingFolder + QStringLiteral(" no longer exists: nothing was removed.")},
        {"no name of its own", tree->path(QStringLiteral("home/..")),
         QStringLiteral("“%1” names no file or folder of its own: choose the item itself.").arg(tree->path(QStringLiteral("home/..")))},
        {"nested too deep", tree->path(QStringLiteral("deep")), QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Removal run({row.path}, 0);
        ASSERT_TRUE(run.error);
        EXPECT_EQ(run.error->domain, QStringLiteral("LUNSRMWrapper"));
        EXPECT_EQ(run.error->code, 0);
        if (!row.said.isEmpty()) {
            EXPECT_EQ(run.error->localizedDescription, row.said);
        } else {
            EXPECT_TRUE(run.error->localizedDescription.contains(QLatin1String(" lies in folders nested too deep for Tidewell to shred")))
                << qPrintable(run.error->localizedDescription);
        }
    }
    EXPECT_EQ(tw::test::readAll(kept), QByteArray("kept"));
    EXPECT_TRUE(QFileInfo::exists(deep));
    ::chown(QFile::encodeName(home).constData(), 0, 0);
}

TEST_F(SecureRemoverEngineTest, PathThatCannotBeWalkedIsAnError)
{
    for (const QString &path : {tree->path(QStringLiteral("missing")), QStringLiteral("/"), QString()}) {
        SCOPED_TRACE(path.toStdString());
        Removal run({path}, 0);
        ASSERT_TRUE(run.error);
        EXPECT_EQ(run.error->code, 0);
        EXPECT_EQ(run.completions.size(), 1u);
    }
}

// A program rewrites a file in place, at the same size, while it is shredded:
// in the moment the last pass is flushed, once every pass was written. What
// it wrote is overwritten too, by another round, before the file goes, and
// the file counts as fully overwritten; a small file of a batch as a large
// one on its own. Read back through a descriptor opened beforehand, with the
// truncation held back.
TEST_F(SecureRemoverEngineTest, AFileRewrittenInPlaceWhileItIsShreddedIsOverwrittenAgain)
{
    const struct {
        const char *name;
        qint64 size;
    } rows[] = {{"a small file, in a batch", 10000}, {"a large file, on its own", (2 << 20) + 100}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        srm::ScopedSystemCalls scope;
        FlushHooks::install(scope.calls());
        scope.calls().ftruncate = [](int, off_t) { return 0; };
        const QString folder = tree->dir(QStringLiteral("victim"));
        const QString file = tree->fileOfSize(QStringLiteral("victim/f"), row.size, 's');
        const QByteArray encoded = QFile::encodeName(file);
        const int held = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
        const int writer = ::open(encoded.constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_GE(writer, 0);
        int flushes = 0;
        FlushHooks::onDatasync = [&](int) {
            if (++flushes != 3) // OpenBSD: FF, 00, FF; the third pass's flush
                return 0;
            // On a clock tick after the last pass's write, as a program
            // writing a moment later would be.
            struct stat written {};
            ::fstat(writer, &written);
            timespec clock {};
            do
                ::clock_gettime(CLOCK_REALTIME_COARSE, &clock);
            while (clock.tv_sec < written.st_mtim.tv_sec
                   || (clock.tv_sec == written.st_mtim.tv_sec && clock.tv_nsec <= written.st_mtim.tv_nsec));
            const QByteArray rewritten(int(row.size), 'N');
            EXPECT_EQ(::pwrite(writer, rewritten.constData(), size_t(rewritten.size()), 0), row.size);
            return 0;
        };
        LUNSRMWrapper wrapper;
        wrapper.removeItems({folder}, 1, {}, {});
        FlushHooks::onDatasync = nullptr;
        ::close(writer);
        EXPECT_FALSE(wrapper.error()) << qPrintable(wrapper.error()->localizedDescription);
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_GT(flushes, 3) << "no second round";
        EXPECT_EQ(wrapper.notOverwritten(LUNSRMWrapper::NotOverwritten::WrittenMeanwhile).count, 0);
        QByteArray data(int(row.size), '\0');
        EXPECT_EQ(::pread(held, data.data(), size_t(data.size()), 0), row.size);
        ::close(held);
        EXPECT_EQ(data.count('N'), 0) << "the rewritten data stayed";
        EXPECT_EQ(data, QByteArray(int(row.size), '\xff'));
    }
}

// Cancelled during the third pass: that pass stops after the current buffer;
// the file keeps its name and its partly overwritten data.
TEST_F(SecureRemoverEngineTest, CancelDuringThirdPassKeepsFile)
{
    const QString file = tree->fileOfSize(QStringLiteral("big"), 10 * 4096, 's');
    Removal run({file}, 1, [](LUNSRMWrapper &wrapper, double fraction) {
        if (fraction > 2.0 / 3.0)
            wrapper.setCancelled(true);
    });
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code, 2);
    EXPECT_EQ(run.error->localizedDescription, QStringLiteral("The operation was canceled"));
    ASSERT_EQ(run.completions.size(), 1u);
    EXPECT_EQ(run.completions[0].error, run.error);
    // Two whole passes of ten buffers; in the third, the buffer being written
    // when the flag was set is the last.
    EXPECT_EQ(Record::recordedWrites().size(), 22u);
    EXPECT_EQ(entries(tree->base()), QStringList{QStringLiteral("big")});
    const QByteArray data = tw::test::readAll(file);
    ASSERT_EQ(data.size(), 10 * 4096);
    EXPECT_EQ(data.left(2 * 4096), QByteArray(2 * 4096, '\xff'));
    EXPECT_EQ(data.mid(2 * 4096), QByteArray(8 * 4096, '\0'));
}

// Small files of a folder are written first, then flushed, renamed, and
// removed after one flush of the folder per batch (up to 256 files or
// 64 MiB, and no more files than a sixteenth of the descriptors the process
// may open); files above 1 MiB go one at a time. Every file still gets one
// flush per pass and its own progress reports.
TEST_F(SecureRemoverEngineTest, SmallFilesOfAFolderAreRemovedInBatches)
{
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 4096)
        GTEST_SKIP() << "fewer than 4,096 descriptors allowed";
    const std::unique_ptr<struct rlimit, void (*)(struct rlimit *)> restore(
        &saved, [](struct rlimit *limit) { ::setrlimit(RLIMIT_NOFILE, limit); });
    constexpr qint64 MiB = 1 << 20;
    const struct {
        int files;
        qint64 size;
        int level;
        rlim_t descriptors;
        std::size_t folderFlushes;
    } rows[] = {
        {6, 10000, 1, 4096, 1},
        {300, 100, 0, 4096, 2},
        {300, 100, 0, 1024, 5},
        {65, MiB, 0, 4096, 2},
        {3, MiB + 1, 0, 4096, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.files);
        struct rlimit limit = saved;
        limit.rlim_cur = row.descriptors;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        Record::reset();
        calls.calls().minimumChunk = row.size > 100000 ? srm::kDefaultMinimumChunk : 0;
        const QString folder = tree->dir(QStringLiteral("victim"));
        for (int i = 0; i < row.files; ++i)
            tree->fileOfSize(QStringLiteral("victim/f%1").arg(i), row.size, 's');
        Removal run({folder}, row.level);

        EXPECT_FALSE(run.error);
        EXPECT_EQ(run.completions.size(), std::size_t(row.files) + 1);
        EXPECT_TRUE(entries(tree->base()).isEmpty());
        const auto events = Record::recordedEvents();
        expectSafeOrder(events);
        EXPECT_EQ(countOf(events, "sync", "victim"), row.folderFlushes);
        const std::size_t passes = row.level == 1 ? 3 : 1;
        for (int i = 0; i < row.files; ++i)
            EXPECT_EQ(countOf(events, "datasync", "f" + std::to_string(i)), passes) << i;
    }

    // The first row once more, in detail: every write before the first
    // rename, and each file's progress reports together, as for one file.
    Record::reset();
    calls.calls().minimumChunk = 0;
    const QString folder = tree->dir(QStringLiteral("victim"));
    for (int i = 0; i < 6; ++i)
        tree->fileOfSize(QStringLiteral("victim/f%1").arg(i), 10000, 's');
    Removal run({folder}, 1);
    const auto events = Record::recordedEvents();
    const auto firstRename = std::find_if(events.begin(), events.end(), [](const Event &e) { return e.call == "rename"; });
    EXPECT_EQ(std::count_if(firstRename, events.end(), [](const Event &e) { return e.call == "write"; }), 0);
    ASSERT_EQ(run.progress.size(), 6u * 6u);
    for (std::size_t i = 0; i < run.progress.size(); ++i) {
        const std::size_t pass = (i % 6) / 2;
        EXPECT_EQ(run.progressPaths[i], run.progressPaths[i - i % 6]) << i;
        EXPECT_DOUBLE_EQ(run.progress[i], (double(pass) + (i % 2 ? 0.8192 : 0.4096)) / 3.0) << i;
    }
}

// A file larger than a batch takes its own path between small ones: nothing
// of any other file happens from its first write to its removal.
TEST_F(SecureRemoverEngineTest, LargeFileIsHandledOnItsOwn)
{
    calls.calls().minimumChunk = srm::kDefaultMinimumChunk;
    const QString folder = tree->dir(QStringLiteral("victim"));
    for (int i = 0; i < 4; ++i)
        tree->fileOfSize(QStringLiteral("victim/f%1").arg(i), 5000, 's');
    tree->fileOfSize(QStringLiteral("victim/big"), 2 << 20, 's');
    Removal run({folder}, 0);
    EXPECT_FALSE(run.error);
    EXPECT_TRUE(entries(tree->base()).isEmpty());

    const auto events = Record::recordedEvents();
    expectSafeOrder(events);
    const auto first = std::find_if(events.begin(), events.end(), [](const Event &e) { return e.name == "big"; });
    ASSERT_NE(first, events.end());
    const auto renamed = std::find_if(first, events.end(), [](const Event &e) { return e.call == "rename"; });
    ASSERT_NE(renamed, events.end());
    std::vector<std::string> own;
    for (auto it = first; it != events.end() && !(it->call == "unlink" && it->name == renamed->to); ++it)
        own.push_back(it->call + " " + (it->call == "sync" && it->name == "victim" ? "folder" : it->name));
    EXPECT_EQ(own, (std::vector<std::string>{"write big", "write big", "datasync big", "truncate big", "rename big",
                                             "sync folder"}));
}

// One file of a batch that cannot be removed fails alone: the other files of
// its batch, before and after it, are still removed; files the walk had not
// reached when it stopped are untouched. Nothing is removed that is not the
// file overwritten.
TEST_F(SecureRemoverEngineTest, FileThatFailsFailsAlone)
{
    static QString victim;
    using Setup = void (*)(srm::SystemCalls &);
    const struct {
        const char *name;
        Setup setup;
        QStringList left; // besides the files never reached
    } rows[] = {
        {"vanishes before its rename", [](srm::SystemCalls &) {
             FlushHooks::onDatasync = [](int) { QFile::remove(victim); return 0; };
         }, {}},
        {"replaced before its rename", [](srm::SystemCalls &) {
             FlushHooks::onDatasync = [](int) {
                 if (QFile::rename(victim, victim + QStringLiteral("-moved")))
                     tw::test::TreeBuilder(QFileInfo(victim).path()).file(QStringLiteral("f2"), "new");
                 return 0;
             };
         }, {QStringLiteral("f2"), QStringLiteral("f2-moved")}},
        {"replaced after its rename", [](srm::SystemCalls &) {
             FlushHooks::onSync = [](int) {
                 for (const Event &e : Record::recordedEvents()) {
                     if (e.call == "rename" && e.name == "f2") {
                         // Moved, not removed: a new file could reuse a freed inode.
                         const QString renamed = QFileInfo(victim).path() + QLatin1Char('/') + QString::fromStdString(e.to);
                         QFile::rename(renamed, victim + QStringLiteral("-moved"));
                         tw::test::TreeBuilder(QFileInfo(victim).path()).file(QString::fromStdString(e.to), "new");
                     }
                 }
                 return 0;
             };
         }, {QStringLiteral("*"), QStringLiteral("f2-moved")}},
        {"its flush fails", [](srm::SystemCalls &) {
             FlushHooks::onDatasync = [](int fd) {
                 errno = EIO;
                 return srmtest::nameOfDescriptor(fd) == "f2" ? -1 : 0;
             };
         }, {QStringLiteral("f2")}},
        {"cannot be opened", [](srm::SystemCalls &c) {
             c.openat = [](int dir, const char *name, int flags, mode_t mode) {
                 errno = EACCES;
                 return std::string(name) == "f2" ? -1 : ::openat(dir, name, flags, mode);
             };
         }, {QStringLiteral("f2")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        srm::ScopedSystemCalls scope;
        Record::reset();
        FlushHooks::install(scope.calls());
        row.setup(scope.calls());
        const QString folder = tree->dir(QStringLiteral("victim"));
        for (int i = 1; i <= 4; ++i)
            tree->fileOfSize(QStringLiteral("victim/f%1").arg(i), 5000, 's');
        victim = folder + QStringLiteral("/f2");
        Removal run({folder}, 0);

        ASSERT_TRUE(run.error);
        EXPECT_EQ(run.error->code, 0);
        QStringList left = row.left;
        bool failedSeen = false;
        QStringList reported;
        for (const auto &c : run.completions) {
            const QString name = QFileInfo(c.path).fileName();
            reported << name;
            if (name == QStringLiteral("f2")) {
                EXPECT_TRUE(c.error);
                failedSeen = true;
            } else {
                EXPECT_EQ(bool(c.error), failedSeen) << name.toStdString(); // the removal's error so far
                EXPECT_FALSE(QFileInfo::exists(c.path)) << name.toStdString();
            }
        }
        EXPECT_TRUE(reported.contains(QStringLiteral("f2")));
        for (int i = 1; i <= 4; ++i) {
            const QString name = QStringLiteral("f%1").arg(i);
            if (!reported.contains(name)) {
                EXPECT_EQ(tw::test::readAll(folder + QLatin1Char('/') + name), QByteArray(5000, 's'));
                left << name;
            }
        }
        QStringList found = entries(folder);
        if (left.removeAll(QStringLiteral("*")) == 1) { // the replacement under the random name
            const auto random = std::find_if(found.begin(), found.end(),
                                             [](const QString &name) { return isRandomName(name.toLatin1()); });
            ASSERT_NE(random, found.end());
            EXPECT_EQ(tw::test::readAll(folder + QLatin1Char('/') + *random), QByteArray("new"));
            found.erase(random);
        }
        left.sort();
        found.sort();
        EXPECT_EQ(found, left);
        if (row.left.contains(QStringLiteral("f2-moved")) && !row.left.contains(QStringLiteral("*"))) {
            EXPECT_EQ(tw::test::readAll(victim), QByteArray("new")); // the replacement under the old name
        }
        expectSafeOrder(Record::recordedEvents());
        QDir(tree->base()).removeRecursively();
        tree->dir(QStringLiteral("."));
    }
}

// Cancelled where a lone file would check (here at the second file, whose
// only pass is written), that file keeps its name, truncated after its
// flush, and the walk stops; the file batched before it is still removed.
// Cancelled while a batch is being finished, every file of the batch is
// removed and the walk stops at the folder. No random name is left.
TEST_F(SecureRemoverEngineTest, CancelBetweenFilesLeavesNoRenamedEntry)
{
    static LUNSRMWrapper *running = nullptr;
    const struct {
        const char *name;
        int cancelAtReport; // 0: while the batch is flushed
        int removed;
    } rows[] = {{"at the second file", 2, 1}, {"while the batch is flushed", 0, 4}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        srm::ScopedSystemCalls scope;
        Record::reset();
        FlushHooks::install(scope.calls());
        if (row.cancelAtReport == 0)
            FlushHooks::onDatasync = [](int) { running->setCancelled(true); return 0; };
        const QString folder = tree->dir(QStringLiteral("victim"));
        for (int i = 1; i <= 4; ++i)
            tree->fileOfSize(QStringLiteral("victim/f%1").arg(i), 100, 's');
        int reports = 0;
        Removal run({folder}, 0, [&](LUNSRMWrapper &wrapper, double) {
            running = &wrapper;
            if (++reports == row.cancelAtReport)
                wrapper.setCancelled(true);
        });

        ASSERT_TRUE(run.error);
        EXPECT_EQ(run.error->code, 2);
        ASSERT_EQ(run.completions.size(), std::size_t(row.removed) + 1);
        for (int i = 0; i < row.removed; ++i) {
            EXPECT_FALSE(run.completions[std::size_t(i)].error);
            EXPECT_FALSE(QFileInfo::exists(run.completions[std::size_t(i)].path));
        }
        const QString stopped = run.completions.back().path;
        EXPECT_EQ(run.completions.back().error, run.error);
        QStringList expected;
        for (int i = 1; i <= 4; ++i) {
            const QString name = QStringLiteral("f%1").arg(i);
            const QString path = folder + QLatin1Char('/') + name;
            if (QFileInfo::exists(path))
                expected << name;
            if (path == stopped) {
                EXPECT_EQ(QFileInfo(path).size(), 0);
            } else if (QFileInfo::exists(path)) {
                EXPECT_EQ(tw::test::readAll(path), QByteArray(100, 's'));
            }
        }
        EXPECT_EQ(expected.size(), 4 - row.removed);
        EXPECT_EQ(entries(folder), expected); // nothing under a random name
        if (row.cancelAtReport == 0) {
            EXPECT_EQ(stopped, folder);
        }
        expectSafeOrder(Record::recordedEvents());
        QDir(tree->base()).removeRecursively();
        tree->dir(QStringLiteral("."));
    }
}

// A batch holds its files open until their flush: when descriptors run out,
// the batch is finished at once and the file that could not be opened gets
// its turn in the next one.
TEST_F(SecureRemoverEngineTest, RunningOutOfDescriptorsFinishesTheBatchEarly)
{
    static int opens = 0;
    opens = 0;
    calls.calls().openat = [](int dir, const char *name, int flags, mode_t mode) {
        if (++opens == 3) {
            errno = EMFILE;
            return -1;
        }
        return ::openat(dir, name, flags, mode);
    };
    const QString folder = tree->dir(QStringLiteral("victim"));
    for (int i = 1; i <= 5; ++i)
        tree->fileOfSize(QStringLiteral("victim/f%1").arg(i), 100, 's');
    Removal run({folder}, 0);
    EXPECT_FALSE(run.error);
    EXPECT_TRUE(entries(tree->base()).isEmpty());
    const auto events = Record::recordedEvents();
    expectSafeOrder(events);
    EXPECT_EQ(countOf(events, "sync", "victim"), 2u);
}
