// Universal-binary thinning: the fat header reader's checks, thinning in
// place, the saving estimate and the bundle entry points.

#include "Classes/Plugins/QuickCleanup/BinariesCutter/FatFile.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/OPXBundleThinning.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Hardware/HostArchitecture.h"
#include "tests/support/FatFileWriter.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using tw::test::FatArchEntry;
using tw::test::FatFileWriter;
using tw::test::FatSliceSpec;
using tw::test::readAll;

namespace {

constexpr uint32_t kX86 = 7;
constexpr uint32_t kX86_64 = 0x1000007;
constexpr uint32_t kPPC = 18;
constexpr uint32_t kARM64 = 0x100000C;

class BinariesThinningTest : public tw::test::TempEnvironmentTest {
protected:
    // Fixes the host to x86_64 so that the expected slice does not depend on the machine. Tests
    // that need another host override it again, and TearDown clears whichever name was set last.
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tw::setMachineNameOverride(QStringLiteral("x86_64"));
    }
    void TearDown() override
    {
        tw::setMachineNameOverride(QString());
        TempEnvironmentTest::TearDown();
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = env().base() + QLatin1Char('/') + name;
        EXPECT_TRUE(FatFileWriter::write(path, bytes));
        return path;
    }

    // Opens and reads the header; answers the read's code.
    static int readHeader(const QString &path)
    {
        // The pointer must start out null, because opening into a record that already exists is
        // refused with kFatFileAlreadyAllocated.
        FatFile *file = nullptr;
        const QByteArray encoded = path.toLocal8Bit();
        int code = fatFileOpen(&file, encoded.constData());
        if (code == kFatFileSuccess)
            code = fatFileReadHeader(file);
        // Closing is done on failure too: it accepts a record that was never opened, and it sets
        // the pointer to null, which the next line checks.
        fatFileClose(&file);
        EXPECT_EQ(file, nullptr);
        return code;
    }

    // `afterHeader`, when given, runs between the header's read and the thinning.
    static int thin(const QString &path, const std::function<void()> &afterHeader = {})
    {
        FatFile *file = nullptr;
        const QByteArray encoded = path.toLocal8Bit();
        int code = fatFileOpen(&file, encoded.constData());
        if (code == kFatFileSuccess)
            code = fatFileReadHeader(file);
        if (code == kFatFileSuccess && afterHeader)
            afterHeader();
        if (code == kFatFileSuccess)
            code = fatFileThinToHost(file);
        fatFileClose(&file);
        return code;
    }

    // Hidden files are listed as well, so a scratch file left behind under a dotted name would
    // show up. Folders are not listed.
    QStringList folderEntries()
    {
        return QDir(env().base()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(BinariesThinningTest, ThinningKeepsExactlyTheHostSliceAndSavesTheEstimate)
{
    QList<QByteArray> images;
    // The slices carry different fill letters and sizes, so keeping the wrong one cannot go
    // unnoticed; images.at(1) is the x86_64 slice.
    const QByteArray fat = FatFileWriter::build({{kX86, 5000, 'a'}, {kX86_64, 7000, 'b'}, {kPPC, 3000, 'c'}}, nullptr, &images);
    const QString path = write(QStringLiteral("Tool"), fat);
    // This is mode 0750. It differs from what a newly created file usually gets, so a thinned file
    // that failed to take over the old mode would be caught below.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup));
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &before), 0);

    // The estimate adds up the slices that would go, 5000 + 3000 = 8000; the fat header and the
    // padding between slices are not part of it.
    EXPECT_EQ(fatFileReducedSize(path), 5000u + 3000u);
    ASSERT_EQ(thin(path), kFatFileSuccess);

    const QByteArray thinned = readAll(path);
    EXPECT_EQ(thinned, images.at(1));
    EXPECT_EQ(quint64(fat.size() - thinned.size()) >= fatFileReducedSize(path), true);
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &after), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, all of which
    // must survive.
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // Nothing is left beside it, and a thin file has nothing more to give.
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("Tool")});
    EXPECT_EQ(fatFileReducedSize(path), 0u);
    // What is left is a plain Mach-O without the fat header, so a second read of the header
    // refuses it.
    EXPECT_EQ(readHeader(path), kFatFileNotMachArchive);
}

TEST_F(BinariesThinningTest, ASiblingNamedLikeTheOldScratchFileIsLeftAlone)
{
    const QString path = write(QStringLiteral("Tool"), FatFileWriter::build({{kX86, 100}, {kX86_64, 200}}));
    // The neighbour's name is the target's with a "1" added. A scratch file made by that rule
    // would overwrite an unrelated program.
    const QString sibling = write(QStringLiteral("Tool1"), QByteArrayLiteral("another program"));
    ASSERT_EQ(thin(path), kFatFileSuccess);
    EXPECT_EQ(readAll(sibling), QByteArrayLiteral("another program"));
}

TEST_F(BinariesThinningTest, FilesThatCannotBeThinnedAreLeftUntouched)
{
    const QByteArray fatWithoutHost = FatFileWriter::build({{kX86, 100}, {kPPC, 200}});
    const QByteArray single = FatFileWriter::build({{kX86_64, 300}});
    QList<FatArchEntry> entries;
    const QByteArray good = FatFileWriter::build({{kX86, 100}, {kX86_64, 200}}, &entries);
    // The host's entry points at bytes that are no Mach-O of its type.
    QList<FatArchEntry> lying = entries;
    lying[1].cputype = kARM64;
    const QByteArray mislabelled = FatFileWriter::raw(FatFileWriter::kMagic, 2, lying, good.mid(8 + 40));

    // A new version renamed over the path after the header was read: the
    // thinning would put the old file's slice over it.
    const QByteArray fatForHost = FatFileWriter::build({{kX86, 100}, {kARM64, 200}});
    const QByteArray newVersion = FatFileWriter::build({{kX86, 300}, {kARM64, 400}});

    // A row gives the file's bytes, the expected estimate and the expected thinning code. The last
    // two fields may be left empty, in which case nothing happens between the header's read and
    // the thinning.
    struct Row {
        const char *name;
        QByteArray bytes;
        quint64 estimate;
        int thinCode;
        QByteArray renamedOver = {}; // after the header's read
        QString keptAs = {};         // where the old file was moved first, so that it keeps its one name
    } rows[] = {
        {"thin Mach-O", FatFileWriter::machO(kX86_64, 400), 0, kFatFileNotMachArchive},
        {"no host slice", fatWithoutHost, 0, kFatFileCannotBeReduced},
        {"single host slice", single, 0, kFatFileSuccess},
        {"host entry over another slice", mislabelled, 0, kFatFileNotMachArchive},
        {"a new version renamed over it after its header was read", fatForHost, 100, kFatFileCannotBeReduced, newVersion},
        {"a new version put in its place, the old one moved aside, after its header was read", fatForHost, 100,
         kFatFileCannotBeReduced, newVersion, QStringLiteral("Tool.old")},
    };
    // From here on the relabelled entry counts as the host's, and the file with x86 and PPC slices
    // has none for the host. TearDown clears the name.
    tw::setMachineNameOverride(QStringLiteral("arm64"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = write(QStringLiteral("Tool"), row.bytes);
        EXPECT_EQ(fatFileReducedSize(path), row.estimate);
        // The hook runs only if the header was read, so the row with a plain Mach-O fails before
        // it gets here.
        const int code = thin(path, [&] {
            // Renaming straight over the old file takes away its last name, while moving it aside
            // first leaves it with exactly one. The second case cannot be noticed by counting
            // links; the path has to be compared with the file that was opened.
            if (!row.keptAs.isEmpty()) {
                ASSERT_TRUE(QFile::rename(path, env().base() + QLatin1Char('/') + row.keptAs));
            }
            if (!row.renamedOver.isEmpty()) {
                // The new version is written under another name and renamed into place, so the
                // path leads to a different file instead of the old one with new content.
                const QString next = write(QStringLiteral("Tool.new"), row.renamedOver);
                ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
            }
        });
        if (row.thinCode != kFatFileSuccess) {
            EXPECT_EQ(code, row.thinCode);
            // Whatever lies at the path must be whole: the new version where one was put there,
            // otherwise the original bytes.
            EXPECT_EQ(readAll(path), row.renamedOver.isEmpty() ? row.bytes : row.renamedOver);
        }
        if (!row.keptAs.isEmpty()) {
            // The old file, moved aside, must not have been thinned either. It is then deleted so
            // that the folder check and the next row find only Tool.
            EXPECT_EQ(readAll(env().base() + QLatin1Char('/') + row.keptAs), row.bytes);
            QFile::remove(env().base() + QLatin1Char('/') + row.keptAs);
        }
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("Tool")});
    }
    EXPECT_EQ(fatFileErrorText(kFatFileNotMachArchive), "This file is not a mach archive.\n");
    EXPECT_EQ(fatFileErrorText(kFatFileCannotBeReduced), "The file can't be reduced.\n");
}

// Each row breaks one rule of the header or its slice table. Reading the header has to refuse it,
// and neither the estimate nor the thinning may act on it afterwards.
TEST_F(BinariesThinningTest, TruncatedAndHostileHeadersAreRefused)
{
    // The table here takes 8 + 2 * 20 = 48 bytes. Cutting the file at 38 leaves the second entry
    // half there, and cutting a single byte off the end makes the last slice run past the file.
    const QByteArray good = FatFileWriter::build({{kX86, 100}, {kX86_64, 200}});
    // Filler that gives the handmade headers real bytes to point at. With one entry the file is 8
    // + 20 + 512 = 540 bytes long, so a slice at offset 64 with 16 bytes would fit.
    const QByteArray slices(512, 'z');
    // Entries hold type, subtype, offset, size and alignment. In the wrapping row 64 + 0xfffffff0
    // is 0x100000030, which in 32 bits becomes 48 and would seem to lie within the 540 bytes; the
    // end has to be computed in a wider type. In the one-byte overlap the first slice ends at 100
    // + 64 = 164 while the second starts at 163.
    struct Row {
        const char *name;
        QByteArray bytes;
        int code;
    } rows[] = {
        {"shorter than the header", QByteArray::fromHex("cafeba"), kFatFileHeaderTooShort},
        {"empty", QByteArray(), kFatFileHeaderTooShort},
        {"table cut short", good.left(8 + 30), kFatFileSliceTableUnreadable},
        {"slice cut short", good.left(good.size() - 1), kFatFileSliceTableUnreadable},
        {"count far too large", FatFileWriter::raw(FatFileWriter::kMagic, 0xffffffffu, {}, slices),
         kFatFileSliceTableUnreadable},
        {"count above the limit", FatFileWriter::raw(FatFileWriter::kMagic, kFatFileMaxSlices + 1, {}, QByteArray(4096, 'z')),
         kFatFileSliceTableUnreadable},
        {"offset past the end", FatFileWriter::raw(FatFileWriter::kMagic, 1, {{kX86_64, 3, 0x7ffffff0u, 16, 0}}, slices),
         kFatFileSliceTableUnreadable},
        {"offset plus size wraps", FatFileWriter::raw(FatFileWriter::kMagic, 1, {{kX86_64, 3, 64, 0xfffffff0u, 0}}, slices),
         kFatFileSliceTableUnreadable},
        {"slice inside the header", FatFileWriter::raw(FatFileWriter::kMagic, 1, {{kX86_64, 3, 0, 64, 0}}, slices),
         kFatFileSliceTableUnreadable},
        {"empty slice", FatFileWriter::raw(FatFileWriter::kMagic, 1, {{kX86_64, 3, 64, 0, 0}}, slices),
         kFatFileSliceTableUnreadable},
        {"wrong magic", FatFileWriter::raw(0xfeedfacf, 1, {{kX86_64, 3, 64, 16, 0}}, slices), kFatFileNotMachArchive},
        // The host's slice is a real Mach-O, so only the overlap is wrong.
        {"two slices over the same bytes",
         FatFileWriter::raw(FatFileWriter::kMagic, 3,
                            {{kX86_64, 3, 100, 64, 0}, {kARM64, 0, 164, 4000, 0}, {kARM64, 0, 164, 4000, 0}},
                            QByteArray(100 - 68, '\0') + FatFileWriter::machO(kX86_64, 64) + QByteArray(4000, 'a')),
         kFatFileSliceTableUnreadable},
        {"slices overlapping by one byte",
         FatFileWriter::raw(FatFileWriter::kMagic, 2, {{kX86_64, 3, 100, 64, 0}, {kARM64, 0, 163, 100, 0}},
                            QByteArray(100 - 48, '\0') + FatFileWriter::machO(kX86_64, 64) + QByteArray(100, 'a')),
         kFatFileSliceTableUnreadable},
        {"a slice inside another",
         FatFileWriter::raw(FatFileWriter::kMagic, 2, {{kX86_64, 3, 100, 200, 0}, {kARM64, 0, 150, 10, 0}},
                            QByteArray(100 - 48, '\0') + FatFileWriter::machO(kX86_64, 200)),
         kFatFileSliceTableUnreadable},
    };
    // The overlap rows pad from the end of the table up to offset 100: 68 bytes of header and
    // table with three entries, 48 with two. Their slices all lie within the file, so it is the
    // comparison between slices that must refuse them.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = write(QStringLiteral("Tool"), row.bytes);
        EXPECT_EQ(readHeader(path), row.code);
        EXPECT_EQ(fatFileReducedSize(path), 0u);
        // Which code the thinning answers is left open here; what counts is that it fails, the
        // bytes stay as they were and no extra file appears.
        EXPECT_NE(thin(path), kFatFileSuccess);
        EXPECT_EQ(readAll(path), row.bytes);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("Tool")});
    }
}

TEST_F(BinariesThinningTest, RecordLifecycleAndSwappedMagic)
{
    FatFile *file = nullptr;
    // An empty path and a null path answer the same code as a record already in use, although the
    // pointer is still null here.
    EXPECT_EQ(fatFileOpen(&file, ""), kFatFileAlreadyAllocated);
    EXPECT_EQ(fatFileOpen(&file, nullptr), kFatFileAlreadyAllocated);
    const QByteArray missing = (env().base() + QStringLiteral("/missing")).toLocal8Bit();
    EXPECT_EQ(fatFileOpen(&file, missing.constData()), kFatFileOpenFailed);
    // A failed open must leave the pointer null, because the same variable is used for a
    // successful open further down.
    EXPECT_EQ(file, nullptr);
    // Without a record the calls answer with a code, -1 or false instead of reading through the
    // null pointer.
    EXPECT_EQ(fatFileReadHeader(nullptr), kFatFileNoRecord);
    EXPECT_EQ(fatFileThinToHost(nullptr), kFatFileNoRecord);
    EXPECT_EQ(fatFileHostSliceIndex(nullptr), -1);
    EXPECT_FALSE(fatFileIsUniversal(nullptr));
    fatFileClose(&file);

    // The swapped magic is accepted and its fields are still read big-endian.
    QList<FatArchEntry> entries;
    QByteArray bytes = FatFileWriter::build({{kPPC, 100}, {kX86_64, 200}}, &entries);
    bytes.replace(0, 4, QByteArray::fromHex("bebafeca"));
    const QByteArray path = write(QStringLiteral("Swapped"), bytes).toLocal8Bit();
    ASSERT_EQ(fatFileOpen(&file, path.constData()), kFatFileSuccess);
    // The second open must refuse and leave the existing record alone; the lines below go on using
    // it.
    EXPECT_EQ(fatFileOpen(&file, path.constData()), kFatFileAlreadyAllocated);
    ASSERT_EQ(fatFileReadHeader(file), kFatFileSuccess);
    EXPECT_TRUE(fatFileIsUniversal(file));
    // Read in the swapped order the count 2 would come out as 0x02000000, far more slices than the
    // file holds, so this shows that the fields keep their big-endian reading.
    ASSERT_EQ(file->sliceCount, 2u);
    EXPECT_EQ(file->slices[1].offset, entries[1].offset);
    EXPECT_EQ(fatFileHostSliceIndex(file), 1);
    // The record is still the one read for x86_64. The host is looked up at each call, so an
    // unknown machine name turns the index from 1 into -1 without a new read.
    tw::setMachineNameOverride(QStringLiteral("sparc"));
    EXPECT_EQ(fatFileHostSliceIndex(file), -1);
    fatFileClose(&file);
    EXPECT_EQ(file, nullptr);
}

TEST_F(BinariesThinningTest, BundleEntryPointsFollowLinksAndAnswerZeroOnFailure)
{
    tw::test::TreeBuilder tree(env().base());
    QList<QByteArray> images;
    // The host's slice comes first here, so images.at(0) is what must remain and the 900-byte x86
    // slice is what can be saved.
    const QByteArray fat = FatFileWriter::build({{kX86_64, 600}, {kX86, 900}}, nullptr, &images);
    tree.dir(QStringLiteral("App.app/Contents/Resources"));
    FatFileWriter::write(tree.path(QStringLiteral("App.app/Contents/Resources/Tool")), fat);
    tree.file(QStringLiteral("App.app/Contents/Info.plist"),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>App</string>"
              "<key>CFBundleIdentifier</key><string>org.example.App</string></dict></plist>");
    // The link is relative and stays inside the bundle, which makes its target a file that may be
    // thinned.
    tree.symlink(QStringLiteral("App.app/Contents/MacOS/App"), QStringLiteral("../Resources/Tool"));
    const tw::Bundle bundle(tree.path(QStringLiteral("App.app")));

    EXPECT_EQ(OPXBundleThinning::reducedFileSize(bundle), 900u);
    // The entry point that takes a path follows the link as well and gives the same saving as the
    // one that takes the bundle.
    EXPECT_EQ(OPXBundleThinning::reducedFileSizeAtPath(tree.path(QStringLiteral("App.app/Contents/MacOS/App"))), 900u);
    // The answer is 1 when the executable was thinned. The second call below finds a thin file and
    // answers 0.
    EXPECT_EQ(OPXBundleThinning::reduceUnusedArchitectures(bundle), 1);
    // The link still leads to the (now thin) executable.
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("App.app/Contents/MacOS/App"))).isSymLink());
    EXPECT_EQ(readAll(tree.path(QStringLiteral("App.app/Contents/Resources/Tool"))), images.at(0));
    EXPECT_EQ(OPXBundleThinning::reduceUnusedArchitectures(bundle), 0);

    // A bundle folder without Info.plist or executable gives 0 from both calls rather than an
    // error code.
    const tw::Bundle empty(tree.dir(QStringLiteral("Empty.app")));
    EXPECT_EQ(OPXBundleThinning::reducedFileSize(empty), 0u);
    EXPECT_EQ(OPXBundleThinning::reduceUnusedArchitectures(empty), 0);
}

// Thinning rewrites only a file the bundle holds alone: an executable that is
// a link out of the bundle, or that has another hard link, stays as it is.
TEST_F(BinariesThinningTest, AnExecutableOutsideItsBundleOrHardLinkedIsLeftAlone)
{
    tw::test::TreeBuilder tree(env().base());
    // By its content this file would give up 900 bytes, so the zero estimates below come from
    // where the file lies and how many names it has.
    const QByteArray fat = FatFileWriter::build({{kX86_64, 600}, {kX86, 900}});
    const QByteArray info = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                            "<string>App</string></dict></plist>";
    tree.dir(QStringLiteral("Shared"));
    FatFileWriter::write(tree.path(QStringLiteral("Shared/tool")), fat);
    tree.file(QStringLiteral("Linked.app/Contents/Info.plist"), info);
    // An absolute link to a file outside the bundle, unlike the relative one within the bundle
    // that the previous test thins.
    tree.symlink(QStringLiteral("Linked.app/Contents/MacOS/App"), tree.path(QStringLiteral("Shared/tool")));
    tree.file(QStringLiteral("Hard.app/Contents/Info.plist"), info);
    tree.dir(QStringLiteral("Hard.app/Contents/MacOS"));
    FatFileWriter::write(tree.path(QStringLiteral("Hard.app/Contents/MacOS/App")), fat);
    // The executable itself lies inside Hard.app, but its second name in Shared means that
    // rewriting it would also alter a file the bundle does not hold alone.
    ASSERT_EQ(link(QFile::encodeName(tree.path(QStringLiteral("Hard.app/Contents/MacOS/App"))).constData(),
                   QFile::encodeName(tree.path(QStringLiteral("Shared/other-name"))).constData()),
              0);

    for (const char *name : {"Linked.app", "Hard.app"}) {
        SCOPED_TRACE(name);
        const tw::Bundle bundle(tree.path(QString::fromLatin1(name)));
        const QString executable = bundle.executablePath();
        // An empty path is the answer for an executable that must not be rewritten. The estimate
        // then is 0, while the reduction answers kFatFileCannotBeReduced and not the 0 it gives
        // for a bundle with nothing to thin.
        EXPECT_TRUE(OPXBundleThinning::thinnableExecutable(bundle.bundlePath(), executable).isEmpty());
        EXPECT_EQ(OPXBundleThinning::reducedFileSize(bundle), 0u);
        EXPECT_EQ(OPXBundleThinning::reduceUnusedArchitectures(bundle), kFatFileCannotBeReduced);
        // Reading through the link shows the shared file, so for Linked.app this checks the
        // program outside the bundle.
        EXPECT_EQ(readAll(executable), fat);
    }
    // The thinning itself refuses a file with another name.
    FatFile *file = nullptr;
    ASSERT_EQ(fatFileOpen(&file, QFile::encodeName(tree.path(QStringLiteral("Shared/other-name"))).constData()),
              kFatFileSuccess);
    // Opening and reading the header work as for any other fat file; it is the thinning step that
    // looks at the number of names and refuses. No bundle is involved, so this check does not
    // depend on the bundle entry points.
    ASSERT_EQ(fatFileReadHeader(file), kFatFileSuccess);
    EXPECT_EQ(fatFileThinToHost(file), kFatFileCannotBeReduced);
    fatFileClose(&file);
    EXPECT_EQ(readAll(tree.path(QStringLiteral("Shared/other-name"))), fat);
}

// There is no fixture here to clear the machine name, so the test has to do it itself before it
// ends.
TEST(HostArchitectureTest, NamesMapToMachOTypes)
{
    EXPECT_FALSE(tw::hostMachineName().isEmpty());
    // Several names share one type, for instance aarch64 and arm64. The 64-bit types are the
    // 32-bit ones plus 0x1000000, so ppc with 18 (0x12) gives ppc64 0x1000012. The type is signed
    // so that -1 can stand for an unknown or empty name.
    const struct {
        const char *name;
        int32_t type;
    } rows[] = {{"x86_64", 0x1000007}, {"amd64", 0x1000007}, {"i686", 7},     {"i386", 7},
                {"aarch64", 0x100000C}, {"arm64", 0x100000C}, {"ppc", 18}, {"ppc64", 0x1000012}, {"sparc64", -1}, {"", -1}};
    for (const auto &row : rows)
        EXPECT_EQ(tw::cpuTypeForArchitectureName(QString::fromLatin1(row.name)), row.type) << row.name;
    tw::setMachineNameOverride(QStringLiteral("i686"));
    EXPECT_EQ(hostCPUType(), 7);
    // An empty name lifts the override. The last check then compares against the real machine's
    // name instead of a fixed number, so it holds on any host.
    tw::setMachineNameOverride(QString());
    EXPECT_EQ(tw::hostCPUType(), tw::cpuTypeForArchitectureName(tw::hostMachineName()));
}

} // namespace
