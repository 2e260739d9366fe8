// TidewellBundleCheck, the reading of a build's programs that
// scripts/install-app asks for (tests/helper/InstallAppTest.cpp tries it
// through the script, on built programs): a "#!" line as the kernel reads
// it, an ELF file's loader strings from the pages the loader maps, a
// qt.conf's folders as Qt resolves them, paths judged through the links and
// the folders they pass, and the program's answer.
#include "BundleCheck/BundleCheck.h"
#include "BundleCheck/ProgramLoading.h"
#include "BundleCheck/QtConf.h"
#include "BundleCheck/ScriptLine.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw::bundlecheck;

TEST(ScriptLine, IsReadAsTheKernelReadsIt)
{
    const QByteArray blanks(254, ' ');
    const QByteArray longName = "/" + QByteArray(252, 'x'); // ends at byte 254
    const struct {
        const char *name;
        QByteArray head;
        bool taken;
        QByteArray interpreter = {};
        std::optional<QByteArray> argument = std::nullopt;
    } rows[] = {
        {"a plain line", "#!/bin/sh\necho\n", true, "/bin/sh"},
        {"blanks before the name and an argument", "#! \t/bin/sh -e\n", true, "/bin/sh", QByteArray("-e")},
        {"one argument, blanks and all, trailing blanks left out", "#!/usr/bin/env -S sh  -e \t\n", true, "/usr/bin/env",
         QByteArray("-S sh  -e")},
        {"a file that ends without a newline", "#!/bin/sh", true, "/bin/sh"},
        {"a NUL ends the name, and the line is not looked at further", QByteArray("#!/bin/sh\0 /planted/x\n", 22), true, "/bin/sh"},
        {"a NUL ends the argument", QByteArray("#!/usr/bin/nice\t/planted/x\0y\n", 29), true, "/usr/bin/nice",
         QByteArray("/planted/x")},
        {"a name that ends at the last byte read, before a blank", "#!" + longName + " and more past the bytes read\n", true,
         longName},
        {"a name that runs to the last byte read", "#!/" + QByteArray(300, 'x') + "\n", false},
        {"nothing but blanks in the bytes read", "#!" + blanks + "/bin/sh\n", false},
        {"no interpreter", "#!  \t\n", false},
        {"no #!", "echo\n", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ScriptLine line = readScriptLine(row.head.left(kScriptHeadBytes));
        EXPECT_EQ(line.script, row.head.startsWith("#!"));
        EXPECT_EQ(line.refused.isEmpty(), row.taken || !line.script) << qPrintable(line.refused);
        if (!row.taken)
            continue;
        EXPECT_EQ(line.interpreter, row.interpreter);
        EXPECT_EQ(line.argument, row.argument);
    }
}

namespace {

// A 64-bit shared object of this machine, made of `segments` (program
// headers) and bytes placed at given offsets; its program header table
// follows the ELF header and is loaded by the first segment.
struct ElfImage {
    std::vector<Elf64_Phdr> segments;
    QList<std::pair<quint64, QByteArray>> bytes;

    QByteArray build() const
    {
        const QByteArray shell = tw::test::readAll(QStringLiteral("/bin/sh"));
        Elf64_Ehdr header {};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = ET_DYN;
        header.e_machine = reinterpret_cast<const Elf64_Ehdr *>(shell.constData())->e_machine;
        header.e_version = EV_CURRENT;
        header.e_phoff = sizeof header;
        header.e_ehsize = sizeof header;
        header.e_phentsize = sizeof(Elf64_Phdr);
        header.e_phnum = Elf64_Half(segments.size());
        QByteArray image(reinterpret_cast<const char *>(&header), sizeof header);
        image.append(reinterpret_cast<const char *>(segments.data()), qsizetype(segments.size() * sizeof(Elf64_Phdr)));
        for (const auto &[at, data] : bytes) {
            if (image.size() < qsizetype(at + data.size()))
                image.resize(qsizetype(at + data.size()), '\0');
            image.replace(qsizetype(at), data.size(), data);
        }
        return image;
    }
};

Elf64_Phdr segment(quint32 type, quint64 offset, quint64 address, quint64 size)
{
    Elf64_Phdr header {};
    header.p_type = type;
    header.p_offset = offset;
    header.p_vaddr = header.p_paddr = address;
    header.p_filesz = header.p_memsz = size;
    header.p_align = 0x1000;
    return header;
}

QByteArray dynamicEntries(const QList<std::pair<Elf64_Sxword, Elf64_Xword>> &entries)
{
    QByteArray data;
    for (const auto &[tag, value] : entries) {
        const Elf64_Dyn entry {tag, {value}};
        data.append(reinterpret_cast<const char *>(&entry), sizeof entry);
    }
    return data;
}

} // namespace

// The loader maps each loadable segment from the start of the page its
// address lies in to the end of the page its end lies in: a string it reads
// is one the segment holding that page maps from the file. A page two
// segments share holds the later one's bytes wherever the earlier one's
// header says; bytes past a segment's file part are not the file's; and a
// segment placed elsewhere in its page than in the file is mapped by no
// loader.
TEST(ProgramLoading, StringsAreReadFromThePagesTheLoaderMaps)
{
    if (::sysconf(_SC_PAGESIZE) != 0x1000)
        GTEST_SKIP() << "the images are laid out for pages of 4 KiB";
    tw::test::TempEnvironment env;
    const QByteArray strings("\0$ORIGIN/../Frameworks\0", 23);
    const QByteArray dynamic = dynamicEntries({{DT_RUNPATH, 1}, {DT_STRTAB, 0x800}, {DT_STRSZ, 23}, {DT_NULL, 0}});
    const Elf64_Phdr table = segment(PT_PHDR, 64, 64, 4 * sizeof(Elf64_Phdr));
    const QString sharedPage = QStringLiteral("two of its loadable segments share a page");
    const struct {
        const char *name;
        ElfImage image;
        QString unreadable; // empty: the library path is read
    } rows[] = {
        {"segments on pages of their own",
         {{table, segment(PT_LOAD, 0, 0, 0x1000), segment(PT_LOAD, 0x1000, 0x1000, 0x100), segment(PT_DYNAMIC, 0x1000, 0x1000, 0x40)},
          {{0x800, strings}, {0x1000, dynamic}}},
         {}},
        {"a string before a segment's own start, in its first page",
         {{table, segment(PT_LOAD, 0, 0, 0x700), segment(PT_LOAD, 0x1900, 0x1900, 0x100), segment(PT_DYNAMIC, 0x1900, 0x1900, 0x40)},
          {{0x1800, strings}, {0x1900, dynamicEntries({{DT_RUNPATH, 1}, {DT_STRTAB, 0x1800}, {DT_STRSZ, 23}, {DT_NULL, 0}})}}},
         {}},
        {"a later segment on the first one's page",
         {{table, segment(PT_LOAD, 0, 0, 0x900), segment(PT_LOAD, 0x1a00, 0xa00, 0x100), segment(PT_DYNAMIC, 0x1a00, 0xa00, 0x40)},
          {{0x800, strings}, {0x1a00, dynamic}}},
         sharedPage},
        {"a string past its segment's file part, in its last page",
         {{table, segment(PT_LOAD, 0, 0, 0x800), segment(PT_LOAD, 0x1000, 0x1000, 0x100), segment(PT_DYNAMIC, 0x1000, 0x1000, 0x40)},
          {{0x800, strings}, {0x1000, dynamic}}},
         QStringLiteral("its string table is not loaded from the file")},
        {"a segment elsewhere in its page than in the file",
         {{table, segment(PT_LOAD, 0, 0, 0x1000), segment(PT_LOAD, 0x1010, 0x1000, 0x100), segment(PT_DYNAMIC, 0x1010, 0x1000, 0x40)},
          {{0x800, strings}, {0x1010, dynamic}}},
         QStringLiteral("a loadable segment lies at another place in its page than in the file")},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = tw::test::TreeBuilder(env.base()).file(QStringLiteral("lib%1.so").arg(++n), row.image.build());
        const ProgramLoading loading = readProgramLoading(path, 0x1000);
        EXPECT_TRUE(loading.elf);
        if (!row.unreadable.isEmpty()) {
            EXPECT_TRUE(loading.unreadable.startsWith(row.unreadable)) << qPrintable(loading.unreadable);
            continue;
        }
        EXPECT_EQ(loading.unreadable, QString());
        ASSERT_EQ(loading.strings.size(), 1);
        EXPECT_EQ(loading.strings.first().tag, QStringLiteral("RUNPATH"));
        EXPECT_EQ(loading.strings.first().value, QByteArray("$ORIGIN/../Frameworks"));
    }
}

// The folders Qt takes from a qt.conf: its [Paths], with Qt's defaults under
// the prefix for those it does not name, a relative prefix under the
// program's folder; none from one with only a [Platforms] group.
TEST(QtConf, FoldersAreResolvedAsQtResolvesThem)
{
    tw::test::TempEnvironment env;
    const QString program = env.base() + QStringLiteral("/App.app/Contents/MacOS");
    const struct {
        const char *name;
        QByteArray contents;
        QStringList named;
        QStringList notNamed = {};
        QString environment = {};
    } rows[] = {
        {"platform arguments only", "[Platforms]\nWindowsArguments=fontengine=freetype\n", {}},
        {"plugins elsewhere, the rest by default under the program's folder", "[Paths]\nPlugins=/opt/plugins\n",
         {QStringLiteral("/opt/plugins"), program, program + QStringLiteral("/qml"), program + QStringLiteral("/libexec")},
         {program + QStringLiteral("/plugins")}},
        {"a relative prefix", "[Paths]\nPrefix=../Resources\n",
         {env.base() + QStringLiteral("/App.app/Contents/Resources/plugins")}},
        {"QML imports by their older key, and a list", "[Paths]\nPrefix=/opt/qt\nQml2Imports=q\nPlugins=a,/b\n",
         {QStringLiteral("/opt/qt"), QStringLiteral("/opt/qt/q"), QStringLiteral("/opt/qt/a"), QStringLiteral("/b")},
         {QStringLiteral("/opt/qt/qml")}},
        {"an environment variable", "[Paths]\nPlugins=$(HOME)/plugins\n", {}, {}, QStringLiteral("$(HOME)")},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString conf = tw::test::TreeBuilder(env.base()).file(QStringLiteral("%1/qt.conf").arg(++n), row.contents);
        const QtConfFolders folders = qtConfFolders(conf, program);
        EXPECT_EQ(folders.environment, row.environment);
        for (const QString &folder : row.named)
            EXPECT_TRUE(folders.folders.contains(folder)) << qPrintable(folder) << " in " << qPrintable(folders.folders.join(u' '));
        for (const QString &folder : row.notNamed)
            EXPECT_FALSE(folders.folders.contains(folder)) << qPrintable(folder);
        if (row.named.isEmpty()) {
            EXPECT_EQ(folders.folders, QStringList());
        }
    }
}

// A path on a "#!" line is followed as the kernel follows it: through each
// link from where it lies, and out of the bundle by "..", judging every
// folder it passes outside the bundle.
TEST(BundleCheck, APathIsJudgedByEveryFolderAndLinkItPasses)
{
    tw::test::TempEnvironment env;
    const QString planted = env.base() + QStringLiteral("/planted");
    const QString script = tw::test::TreeBuilder(planted).file(QStringLiteral("interpreter"), "#!/bin/sh\n");
    // Only the folder is anyone's: the interpreter is the test's alone.
    ASSERT_TRUE(QFile::setPermissions(planted, QFileDevice::Permissions(0x7777)));
    ASSERT_TRUE(QFile::setPermissions(script, QFileDevice::Permissions(0x7755)));
    ASSERT_TRUE(QDir().mkpath(env.base() + QStringLiteral("/build/Tidewell.app")));
    const QString bundle = QFileInfo(env.base() + QStringLiteral("/build/Tidewell.app")).canonicalFilePath();
    tw::test::TreeBuilder tree(bundle);
    const QString shell = tree.path(QStringLiteral("Contents/Resources/sh"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(shell).path()));
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sh"), shell));
    const QString other = tree.file(QStringLiteral("Contents/Resources/other.sh"), "echo\n");

    // A link that only root may change, to a folder anyone may write.
    std::unique_ptr<QTemporaryDir> rootOnly;
    if (const QString folder = tw::test::folderOnlyRootMayChange(); !folder.isEmpty() && ::geteuid() == 0) {
        rootOnly = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/bundle-check-XXXXXX"));
        ASSERT_TRUE(rootOnly->isValid());
        ASSERT_TRUE(QFile::link(planted, rootOnly->path() + QStringLiteral("/link")));
    }
    const QString tool = QStringLiteral("Contents/Resources/tool");
    struct Row {
        const char *name;
        QString line;
        QString said; // empty: taken
    };
    std::vector<Row> rows{
        {"a link in the bundle to the system's shell", QStringLiteral("#!%1\n").arg(shell), {}},
        {"a file of the bundle given to the system's shell", QStringLiteral("#!/bin/sh %1\n").arg(other), {}},
        {"out of the bundle by \"..\" into a folder anyone may write",
         QStringLiteral("#!%1/Contents/../../../planted/interpreter\n").arg(bundle),
         QStringLiteral(" is run by %1/Contents/../../../planted/interpreter, not by a program of the system's").arg(bundle)},
    };
    if (rootOnly) {
        rows.push_back({"through a link only root may change, into a folder anyone may write",
                        QStringLiteral("#!/bin/sh %1/link/interpreter\n").arg(rootOnly->path()),
                        QStringLiteral(" is run by /bin/sh %1/link/interpreter, and").arg(rootOnly->path())});
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = tree.file(tool, QFile::encodeName(row.line));
        ASSERT_TRUE(QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner));
        const QString why = codeFromOutside(bundle);
        if (row.said.isEmpty()) {
            EXPECT_EQ(why, QString());
        } else {
            EXPECT_TRUE(why.startsWith(tool + row.said)) << qPrintable(why);
        }
    }
}

// The program prints nothing and ends with 0 for a bundle it takes, prints
// the reason and ends with 1 for one it refuses, and ends with 2 when it
// cannot read the bundle.
TEST(BundleCheck, TheProgramAnswersByItsStatus)
{
    tw::test::TempEnvironment env;
    const QString bundle = env.base() + QStringLiteral("/Tidewell.app");
    const QString tool = tw::test::TreeBuilder(bundle).file(QStringLiteral("Contents/Resources/tool"), "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner));
    const auto check = [](const QString &folder) {
        QProcess checker;
        checker.start(QStringLiteral(TIDEWELL_BUNDLE_CHECK), {folder});
        EXPECT_TRUE(checker.waitForFinished(60000));
        return std::make_pair(checker.exitCode(), QString::fromLocal8Bit(checker.readAllStandardOutput()));
    };
    EXPECT_EQ(check(bundle), std::make_pair(0, QString()));
    tw::test::TreeBuilder(bundle).file(QStringLiteral("Contents/Resources/tool"), "#!/usr/bin/env sh\n");
    EXPECT_EQ(check(bundle),
              std::make_pair(1, QStringLiteral("Contents/Resources/tool is run by /usr/bin/env, which runs whatever program "
                                               "the PATH names\n")));
    EXPECT_EQ(check(env.base() + QStringLiteral("/missing")).first, 2);
}
