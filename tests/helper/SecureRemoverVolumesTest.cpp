// The secure remover on small volumes made for each test, in a mount
// namespace of its own (MountNamespace.h: the mounts vanish with it), read
// afterwards for what the removal left: its free space, the raw image, an
// overlay's layers. Skipped, saying why, where the machine cannot mount.

#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"
#include "FileSystemHelper/Components/SecureRemover/LUNSecureRemoveOperation.h"
#include "tests/helper/SecureRemoverTestSupport.h"
#include "tests/support/LoopMount.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

using srmtest::Record;
using srmtest::SecureRemoverCalls;

namespace {

constexpr qint64 MiB = qint64(1) << 20;

// A failure of a part run in the namespace, as text.
struct Checks {
    QStringList failures;
    void expect(bool ok, const QString &what)
    {
        if (!ok)
            failures << what;
    }
    template <typename T>
    void expectEqual(const T &actual, const T &expected, const QString &what)
    {
        if (!(actual == expected))
            failures << QStringLiteral("%1: got %2, expected %3").arg(what, QVariant::fromValue(actual).toString(),
                                                                     QVariant::fromValue(expected).toString());
    }
};

qint64 freeBytes(const QString &path)
{
    struct statfs volume {};
    if (::statfs(QFile::encodeName(path).constData(), &volume) != 0)
        return -1;
    return qint64(volume.f_bfree) * qint64(volume.f_bsize);
}

bool mountMemory(const QString &at, const char *size)
{
    QDir().mkpath(at);
    const QByteArray options = QByteArray("size=") + size + ",mode=0755";
    return ::mount("tidewell-volume", QFile::encodeName(at).constData(), "tmpfs", 0, options.constData()) == 0;
}

// A file of `size` bytes holding `data` at `offset` and nothing elsewhere.
bool makeSparse(const QString &path, qint64 size, qint64 offset, const QByteArray &data)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool made = ::ftruncate(fd, size) == 0 && ::pwrite(fd, data.constData(), size_t(data.size()), offset) == data.size()
        && ::fsync(fd) == 0;
    ::close(fd);
    return made;
}

// Fills the volume holding `folder` but for `room` bytes.
bool fillBut(const QString &folder, qint64 room)
{
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                          O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool filled = ::fallocate(fd, 0, 0, freeBytes(folder) - room) == 0;
    ::close(fd);
    return filled;
}

qint64 allocated(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_blocks) * 512 : -1;
}

// One removal through the service's operation: its error and its note.
struct Shred {
    tw::OptionalError error;
    QString note;

    explicit Shred(const QString &path, uint level = 0)
    {
        struct Finished : LUNSecureRemoveOperationDelegate {
            tw::OptionalError error;
            void removeOperationDidFinish(LUNSecureRemoveOperation *, const tw::OptionalError &e) override { error = e; }
        } finished;
        LUNSecureRemoveOperation operation(path, level, {}, &finished);
        operation.main();
        error = finished.error;
        note = operation.note();
    }
};

// How much of a volume's room the engine's calls took at most, looked at
// before and after every call that could change a file or its folder (in a
// forked child: the state is the process's).
struct RoomWatch {
    static inline QString volume;
    static inline qint64 freeAtStart = 0;
    static inline qint64 mostTaken = 0;

    static void start(const QString &path)
    {
        volume = path;
        freeAtStart = freeBytes(path);
        mostTaken = 0;
    }
    static void look() { mostTaken = std::max(mostTaken, freeAtStart - freeBytes(volume)); }
    template <typename Call>
    static auto around(Call call)
    {
        look();
        const auto result = call();
        look();
        return result;
    }
    static void install(srm::SystemCalls &calls)
    {
        calls.openat = [](int folder, const char *name, int flags, mode_t mode) {
            return around([=] { return ::openat(folder, name, flags, mode); });
        };
        calls.write = [](int fd, const void *buffer, size_t count) {
            return around([=] { return Record::write(fd, buffer, count); });
        };
        calls.fdatasync = [](int fd) { return around([=] { return Record::fdatasync(fd); }); };
        calls.fsync = [](int fd) { return around([=] { return Record::fsync(fd); }); };
        calls.ftruncate = [](int fd, off_t length) { return around([=] { return Record::ftruncate(fd, length); }); };
        calls.fstatfs = [](int fd, struct statfs *info) { return around([=] { return Record::fstatfs(fd, info); }); };
        calls.renameat2 = [](int from, const char *name, int to, const char *newName, unsigned int flags) {
            return around([=] { return Record::renameat2(from, name, to, newName, flags); });
        };
        calls.unlinkat = [](int folder, const char *name, int flags) {
            return around([=] { return Record::unlinkat(folder, name, flags); });
        };
    }
};

class SecureRemoverVolumesTest : public tw::test::TempEnvironmentTest {
protected:
    void run(const std::function<std::optional<QStringList>()> &part)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to mount the volumes it shreds on";
        const tw::test::NamespaceRun result = tw::test::runInOwnMountNamespace(part);
        if (!result.ran)
            GTEST_SKIP() << "this machine gives the test no mount namespace or volume of its own";
        EXPECT_TRUE(result.failures.isEmpty()) << qPrintable(result.failures);
    }

    SecureRemoverCalls calls;
};

} // namespace

// A sparse disk image on a 16 MiB memory volume (1 GiB long, 1 MiB of data
// in its middle): the data is overwritten where it lies and the holes are
// never filled, so the removal gives the volume back exactly the file's own
// room. When an overwrite does take room (as on a volume that writes an
// overwrite to new blocks, here a stand-in writing into the file's holes
// too) and the volume fills, what it took is given back, the file keeps its
// size and room, and the error names the full volume.
TEST_F(SecureRemoverVolumesTest, ASparseFileNeverFillsItsVolume)
{
    const QString volume = env().base() + QStringLiteral("/volume");
    run([&]() -> std::optional<QStringList> {
        if (!mountMemory(volume, "16m"))
            return std::nullopt;
        Checks checks;
        const QByteArray data(int(MiB), 'd');

        const QString sparse = volume + QStringLiteral("/sparse.img");
        checks.expect(makeSparse(sparse, 1024 * MiB, 511 * MiB, data), QStringLiteral("sparse file made"));
        const qint64 room = allocated(sparse);
        const qint64 freeBefore = freeBytes(volume);
        Shred shred(sparse);
        checks.expect(!shred.error, QStringLiteral("sparse: ") + (shred.error ? shred.error->localizedDescription : QString()));
        checks.expect(!QFileInfo::exists(sparse), QStringLiteral("sparse file removed"));
        checks.expectEqual(freeBytes(volume), freeBefore + room, QStringLiteral("free space after the removal"));
        qint64 written = 0;
        for (std::size_t count : Record::recordedWrites())
            written += qint64(count);
        checks.expectEqual(written, MiB, QStringLiteral("bytes written by the one pass"));

        // Overwrites that take room, on a volume left with 256 KiB.
        const QString full = volume + QStringLiteral("/full.img");
        checks.expect(makeSparse(full, 1024 * MiB, 511 * MiB, data), QStringLiteral("second sparse file made"));
        checks.expect(fillBut(volume, 256 * 1024), QStringLiteral("volume filled"));
        const qint64 roomBefore = allocated(full);
        const qint64 freeBeforeFull = freeBytes(volume);
        calls.calls().write = [](int fd, const void *buffer, size_t count) -> ssize_t {
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (::pwrite(fd, buffer, count, at > 256 * MiB ? at - 256 * MiB : at + 256 * MiB) < 0)
                return -1;
            return ::write(fd, buffer, count);
        };
        Shred fullShred(full);
        checks.expect(fullShred.error && fullShred.error->localizedDescription
                          == full + QStringLiteral(" was not shredded: the volume “") + volume
                              + QStringLiteral("” is full. The space the overwrite took was given back and the file "
                                               "was left in place."),
                      QStringLiteral("full: ") + (fullShred.error ? fullShred.error->localizedDescription : QStringLiteral("no error")));
        checks.expectEqual(freeBytes(volume), freeBeforeFull, QStringLiteral("free space after the full volume"));
        checks.expectEqual(QFileInfo(full).size(), 1024 * MiB, QStringLiteral("size kept"));
        checks.expectEqual(allocated(full), roomBefore, QStringLiteral("room kept"));
        return checks.failures;
    });
}

// A log a program appends to while it is shredded (on a loop-mounted ext4
// image): it is overwritten again to its new end, so nothing it held, nor
// anything appended during the passes, stays in the image's free blocks. A
// file still written to after the last round is removed but said to be not
// fully overwritten.
TEST_F(SecureRemoverVolumesTest, AFileWrittenToWhileItIsShreddedIsOverwrittenToItsNewEnd)
{
    const QString base = env().base();
    run([&]() -> std::optional<QStringList> {
        const QString empty = base + QStringLiteral("/empty"), image = base + QStringLiteral("/volume.img");
        const QString volume = base + QStringLiteral("/volume");
        QDir().mkpath(empty);
        QDir().mkpath(volume);
        if (!tw::test::makeExt4Image(empty, image)
            || !tw::test::mountThroughLoop(QFile::encodeName(image), QFile::encodeName(volume), QFile::encodeName(base)))
            return std::nullopt;
        Checks checks;

        QByteArray lines;
        for (int i = 0; lines.size() < 256 * 1024; ++i)
            lines += "original line " + QByteArray::number(i) + " of big.log\n";
        const QString log = volume + QStringLiteral("/big.log");
        tw::test::TreeBuilder(volume).file(QStringLiteral("big.log"), lines);
        const int appender = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        checks.expect(appender >= 0, QStringLiteral("log opened for appending"));
        // The program appends three blocks while the first pass is written.
        int appended = 0;
        Record::beforeWrite = [&] {
            if (appended >= 3)
                return;
            QByteArray block;
            while (block.size() < 4096)
                block += "APPENDED-MARKER-" + QByteArray::number(appended) + "\n";
            checks.expect(::write(appender, block.constData(), 4096) == 4096, QStringLiteral("appended"));
            ++appended;
        };
        Shred shred(log);
        Record::beforeWrite = nullptr;
        ::close(appender);
        checks.expect(!shred.error, QStringLiteral("log: ") + (shred.error ? shred.error->localizedDescription : QString()));
        checks.expectEqual(shred.note, QString(), QStringLiteral("note"));
        checks.expect(!QFileInfo::exists(log), QStringLiteral("log removed"));
        checks.expect(::umount(QFile::encodeName(volume).constData()) == 0, QStringLiteral("volume unmounted"));
        const QByteArray raw = tw::test::readAll(image);
        checks.expect(!raw.isEmpty(), QStringLiteral("image read"));
        checks.expect(!raw.contains("APPENDED-MARKER"), QStringLiteral("an appended line stays in the image"));
        checks.expect(!raw.contains("of big.log"), QStringLiteral("an original line stays in the image"));

        // Written to without end: four rounds, then removed, and said so.
        const QString busy = base + QStringLiteral("/busy");
        if (!mountMemory(busy, "16m"))
            return std::nullopt;
        const QString endless = tw::test::TreeBuilder(busy).fileOfSize(QStringLiteral("endless.log"), 64 * 1024);
        const int writer = ::open(QFile::encodeName(endless).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        Record::beforeWrite = [writer] { (void)!::write(writer, "more\n", 5); };
        Shred busyShred(endless);
        Record::beforeWrite = nullptr;
        ::close(writer);
        checks.expect(!busyShred.error, QStringLiteral("endless: ") + (busyShred.error ? busyShred.error->localizedDescription : QString()));
        checks.expectEqual(busyShred.note,
                           endless + QStringLiteral(" was still being written to while it was overwritten: it was "
                                                    "removed, but not fully overwritten."),
                           QStringLiteral("endless note"));
        checks.expect(!QFileInfo::exists(endless), QStringLiteral("endless log removed"));
        return checks.failures;
    });
}

// A file of an overlay's lower layer is removed from the overlay, not
// overwritten (the layer beneath keeps it, untouched, and nothing is copied
// up into the upper layer at any moment of the removal: the upper layer's
// room is looked at around every call of the engine), and the reply says so
// beside its success, as for a file with another name; so does a folder's.
TEST_F(SecureRemoverVolumesTest, AnOverlaysFileIsRemovedHereNotOverwritten)
{
    const QString base = env().base();
    run([&]() -> std::optional<QStringList> {
        const QString lower = base + QStringLiteral("/lower"), upper = base + QStringLiteral("/upper"),
                      merged = base + QStringLiteral("/merged");
        for (const QString &folder : {lower, upper, merged})
            QDir().mkpath(folder);
        const QByteArray secret(700 * 1000, 's');
        const bool mounted = tw::test::mountOverlayOfTwoMemoryFileSystems(lower, upper, merged, [&](const QString &layer) {
            tw::test::TreeBuilder tree(layer);
            tree.file(QStringLiteral("secret.txt"), secret);
            tree.file(QStringLiteral("folder/a.txt"), secret.left(5000));
            tree.file(QStringLiteral("folder/b.txt"), secret.left(6000));
        });
        if (!mounted)
            return std::nullopt;
        Checks checks;
        const qint64 upperFree = freeBytes(upper);
        RoomWatch::start(upper);
        RoomWatch::install(calls.calls());

        const QString file = merged + QStringLiteral("/secret.txt");
        Shred shred(file);
        checks.expect(!shred.error, QStringLiteral("file: ") + (shred.error ? shred.error->localizedDescription : QString()));
        checks.expectEqual(shred.note,
                           file + QStringLiteral(" lies on an overlay, where writing a file does not reach its data: it "
                                                 "was removed here, not overwritten, and its contents can still be read "
                                                 "in the layer beneath."),
                           QStringLiteral("file note"));
        checks.expect(!QFileInfo::exists(file), QStringLiteral("gone from the overlay"));

        const QString folder = merged + QStringLiteral("/folder");
        Shred folderShred(folder);
        checks.expect(!folderShred.error, QStringLiteral("folder: ") + (folderShred.error ? folderShred.error->localizedDescription : QString()));
        checks.expect(folderShred.note.startsWith(folder + QStringLiteral(" lies on an overlay, where writing a file does "
                                                                        "not reach its data: its 2 file(s) were removed here")),
                      QStringLiteral("folder note: ") + folderShred.note);
        checks.expect(!QFileInfo::exists(folder), QStringLiteral("folder gone from the overlay"));

        checks.expect(tw::test::readAll(lower + QStringLiteral("/secret.txt")) == secret, QStringLiteral("lower layer untouched"));
        checks.expect(upperFree - freeBytes(upper) < 64 * 1024, QStringLiteral("nothing copied up"));
        checks.expect(RoomWatch::mostTaken < 64 * 1024,
                      QStringLiteral("%1 bytes copied up while the removal ran").arg(RoomWatch::mostTaken));
        return checks.failures;
    });
}
