// scripts/install-app makes the copy the root helper serves: one whose
// programs and libraries load code only from inside the bundle and the
// system. A bundle that names a folder outside itself (the build tree's, say),
// a library by its path, an audit library or another program loader is
// refused before anything is installed, read as the loader reads it. A copy
// is current only while it is root's alone, and never replaced under a
// Tidewell that runs from it.
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <elf.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

QString fixture(const char *kind)
{
    return QStringLiteral(TIDEWELL_BUILD_DIR "/tests/runpath-fixtures/") + QLatin1String(kind);
}

bool place(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

// Runs the C compiler in `folder` on the do-nothing program with `arguments`
// (output file and options); its output when it failed, empty otherwise.
QString compile(const QString &folder, const QStringList &arguments)
{
    QProcess compiler;
    compiler.setWorkingDirectory(folder);
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    compiler.start(QStringLiteral("cc"), QStringList{QStringLiteral(TIDEWELL_SOURCE_DIR "/tests/support/runpath_fixture.c")} + arguments);
    if (!compiler.waitForFinished(120000))
        return QStringLiteral("the compiler did not end");
    return compiler.exitCode() == 0 ? QString() : QString::fromLocal8Bit(compiler.readAll()) + QStringLiteral(" (cc failed)");
}

// Appends to the 64-bit ELF file at `path` a copy of the bytes a header points
// at (the section `section`, or else the program header of type `segment`)
// with `from` (unless empty) replaced by `to`, and points that header at the
// copy: what reads that header reads the copy, the loader what it always read.
QString pointAtDecoy(const QString &path, const QByteArray &section, quint32 segment, const QByteArray &from,
                     const QByteArray &to)
{
    QByteArray image = tw::test::readAll(path);
    if (image.size() < qsizetype(sizeof(Elf64_Ehdr)))
        return QStringLiteral("not an ELF file");
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(image.constData());
    Elf64_Off *offset = nullptr;
    quint64 size = 0;
    if (!section.isEmpty()) {
        auto *sections = reinterpret_cast<Elf64_Shdr *>(image.data() + header->e_shoff);
        const char *names = image.constData() + sections[header->e_shstrndx].sh_offset;
        for (int i = 0; i < header->e_shnum && !offset; ++i) {
            if (section == names + sections[i].sh_name)
                offset = &sections[i].sh_offset, size = sections[i].sh_size;
        }
    } else {
        auto *segments = reinterpret_cast<Elf64_Phdr *>(image.data() + header->e_phoff);
        for (int i = 0; i < header->e_phnum && !offset; ++i) {
            if (segments[i].p_type == segment)
                offset = &segments[i].p_offset, size = segments[i].p_filesz;
        }
    }
    if (!offset)
        return QStringLiteral("no such header");
    QByteArray decoy = image.mid(qsizetype(*offset), qsizetype(size));
    if (!from.isEmpty() && !decoy.contains(from))
        return QStringLiteral("the bytes do not hold %1").arg(QString::fromUtf8(from));
    if (!from.isEmpty())
        decoy.replace(from, to);
    *offset = Elf64_Off(image.size());
    image.append(decoy);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(image) != image.size())
        return QStringLiteral("cannot write %1").arg(path);
    return {};
}

// Moves the program header table of the 64-bit ELF file at `path` to its
// end, where no loadable segment holds it, and drops PT_PHDR (which would
// name where it was).
QString movePhdrsOutOfSegments(const QString &path)
{
    QByteArray image = tw::test::readAll(path);
    if (image.size() < qsizetype(sizeof(Elf64_Ehdr)))
        return QStringLiteral("not an ELF file");
    auto *header = reinterpret_cast<Elf64_Ehdr *>(image.data());
    QByteArray table = image.mid(qsizetype(header->e_phoff), qsizetype(header->e_phnum) * header->e_phentsize);
    auto *segments = reinterpret_cast<Elf64_Phdr *>(table.data());
    for (int i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type == PT_PHDR)
            segments[i].p_type = PT_NULL;
    }
    header->e_phoff = Elf64_Off(image.size());
    image.append(table);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(image) != image.size())
        return QStringLiteral("cannot write %1").arg(path);
    return {};
}

// A bundle whose program is a copy of sleep (it loads only the system's
// libraries) and whose Info.plist reads `version`.
void makeSleepingBundle(const QString &bundle, const QByteArray &version)
{
    QDir(bundle).removeRecursively();
    tw::test::TreeBuilder(bundle).file(QStringLiteral("Contents/Info.plist"), version);
    ASSERT_TRUE(place(QStringLiteral("/bin/sleep"), bundle + QStringLiteral("/Contents/MacOS/Tidewell")));
}

} // namespace

class InstallAppTest : public tw::test::TempEnvironmentTest {
protected:
    // Installs the bundle under base/root; the script's exit code and output.
    std::pair<int, QString> install(const QString &bundle, const QString &base)
    {
        return installApp({bundle}, base);
    }
    // scripts/install-app with `arguments` under base/root.
    std::pair<int, QString> installApp(const QStringList &arguments, const QString &base)
    {
        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TIDEWELL_ROOT"), base + QStringLiteral("/root"));
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(TIDEWELL_SOURCE_DIR "/scripts/install-app"), arguments);
        EXPECT_TRUE(install.waitForFinished(120000));
        return {install.exitCode(), QString::fromLocal8Bit(install.readAll())};
    }
    // A bundle whose program is the "inside" fixture, with `file` built by cc
    // from the do-nothing program with `options`, run in env().base() (where
    // "planted/libplanted.so" is found).
    void buildInto(const QString &bundle, const QString &file, const QStringList &options)
    {
        ASSERT_TRUE(place(fixture("inside"), bundle + QStringLiteral("/Contents/MacOS/Tidewell")));
        const QString path = bundle + QLatin1Char('/') + file;
        QFile::remove(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_EQ(compile(env().base(), options + QStringList{QStringLiteral("-o"), path}), QString());
    }
    // A refused installation said `said` and left nothing under base/root.
    void expectRefused(const std::pair<int, QString> &result, const QString &base, const QString &said)
    {
        const auto &[code, output] = result;
        EXPECT_EQ(code, 1) << qPrintable(output);
        EXPECT_TRUE(output.contains(said)) << qPrintable(output);
        EXPECT_TRUE(output.contains(QStringLiteral("nothing was installed"))) << qPrintable(output);
        EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/root/Applications/Tidewell.app")));
        EXPECT_TRUE(QDir(base + QStringLiteral("/root/Applications")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << "a copy was left behind";
    }
};

TEST_F(InstallAppTest, ABundleThatLoadsCodeFromOutsideItselfIsRefused)
{
    struct Row {
        const char *name;
        const char *file; // inside the bundle
        const char *kind; // the fixture put there
        bool installed;
        QString said;
    } rows[] = {
        {"a program naming the build tree's libraries", "Contents/MacOS/Tidewell", "tree", false,
         QStringLiteral("Contents/MacOS/Tidewell loads libraries from " TIDEWELL_BUILD_DIR)},
        {"a library naming the build tree's libraries", "Contents/Frameworks/libLUNCommonUI.so.1", "tree", false,
         QStringLiteral("Contents/Frameworks/libLUNCommonUI.so.1 loads libraries from " TIDEWELL_BUILD_DIR)},
        {"a program naming a folder above the bundle", "Contents/MacOS/Tidewell", "outside", false,
         QStringLiteral("Contents/MacOS/Tidewell loads libraries from $ORIGIN/../../..")},
        {"a program naming the bundle's own libraries", "Contents/MacOS/Tidewell", "inside", true, QString()},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString base = env().base() + QStringLiteral("/%1").arg(++n);
        const QString bundle = base + QStringLiteral("/build/Tidewell.app");
        ASSERT_TRUE(place(fixture("inside"), bundle + QStringLiteral("/Contents/MacOS/Tidewell")));
        QFile::remove(bundle + QLatin1Char('/') + QLatin1String(row.file));
        ASSERT_TRUE(place(fixture(row.kind), bundle + QLatin1Char('/') + QLatin1String(row.file)));

        const auto result = install(bundle, base);
        if (row.installed) {
            EXPECT_EQ(result.first, 0) << qPrintable(result.second);
            EXPECT_TRUE(QFileInfo(base + QStringLiteral("/root/Applications/Tidewell.app/Contents/MacOS/Tidewell")).isFile());
            continue;
        }
        expectRefused(result, base, row.said);
    }
}

// Programs and libraries built here with the linker's options for each other
// way of loading code: a needed or filter library named by its path
// (absolute, or relative and so found from the current folder), an audit
// library the loader runs, a program loader of its own, and a library path
// ending in, or made of, an empty entry (the current folder). They are read
// as the loader reads them, from the dynamic segment: a loader string holding
// a newline is refused (read line by line, readelf's listing took the
// newline for the end of the entry, and a next line made to look like a
// harmless entry for the entry itself), and headers that point a reader of
// sections, or of the file rather than the loaded image, at a decoy change
// nothing.
TEST_F(InstallAppTest, EveryOtherWayOfLoadingCodeFromOutsideIsRefused)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty())
        GTEST_SKIP() << "no C compiler to build the programs with";
    const QString planted = env().base() + QStringLiteral("/planted");
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_EQ(compile(planted, {QStringLiteral("-shared"), QStringLiteral("-fPIC"), QStringLiteral("-o"), QStringLiteral("libplanted.so")}), QString());
    const QString library = planted + QStringLiteral("/libplanted.so");
    // What the rest of a string shows as a line of its own in readelf's listing.
    const QString needed = QStringLiteral("\n 0x0000000000000001 (NEEDED)             Shared library: [libc.so.6");
    const QString runpath = QStringLiteral("\n 0x000000000000001d (RUNPATH)            Library runpath: [$ORIGIN/../Frameworks");
    const QString rpath = QStringLiteral("\n 0x000000000000000f (RPATH)              Library rpath: [$ORIGIN/../Frameworks");
    const QString named = planted + QStringLiteral("/libnamed.so");
    ASSERT_EQ(compile(planted, {QStringLiteral("-shared"), QStringLiteral("-fPIC"), QStringLiteral("-Wl,-soname,") + library + needed,
                                QStringLiteral("-o"), named}),
              QString());
    const QString needs = QStringLiteral("-Wl,--no-as-needed");
    const QString program = QStringLiteral("Contents/MacOS/Tidewell"), bundleLibrary = QStringLiteral("Contents/Frameworks/libLUNCommonUI.so.1");
    const QStringList shared{QStringLiteral("-shared"), QStringLiteral("-fPIC")};
    const QString unreadable = QStringLiteral(" cannot be read as the dynamic loader reads it: ");
    const QString control = QStringLiteral(" string holds a control character: ");
    struct Row {
        const char *name;
        QString file; // inside the bundle
        QStringList options;
        QString said;
        QByteArray decoySection = {};
        quint32 decoySegment = 0; // a copy of that program header's bytes as they are
    } rows[] = {
        {"a program needing a library by its absolute path", program, {needs, library},
         program + QStringLiteral(" loads the library ") + library + QStringLiteral(" by its path")},
        {"a program needing a library by a relative path", program, {needs, QStringLiteral("planted/libplanted.so")},
         program + QStringLiteral(" loads the library planted/libplanted.so by its path")},
        {"a bundle library needing a library by its absolute path", bundleLibrary, shared + QStringList{needs, library},
         bundleLibrary + QStringLiteral(" loads the library ") + library + QStringLiteral(" by its path")},
        {"a bundle library filtering through a library by its absolute path", bundleLibrary,
         shared + QStringList{QStringLiteral("-Wl,--auxiliary,") + library},
         bundleLibrary + QStringLiteral(" loads the library ") + library + QStringLiteral(" by its path")},
        {"a bundle library standing in for a library named by its absolute path", bundleLibrary,
         shared + QStringList{QStringLiteral("-Wl,--filter,") + library},
         bundleLibrary + QStringLiteral(" loads the library ") + library + QStringLiteral(" by its path")},
        {"a program naming an audit library", program, {QStringLiteral("-Wl,--audit,") + library},
         program + QStringLiteral(" has the dynamic loader run the audit library ") + library + QStringLiteral(" (AUDIT)")},
        {"a bundle library naming an audit library for what loads it", bundleLibrary,
         shared + QStringList{QStringLiteral("-Wl,--depaudit,") + library},
         bundleLibrary + QStringLiteral(" has the dynamic loader run the audit library ") + library + QStringLiteral(" (DEPAUDIT)")},
        {"a program started by a loader of its own", program, {QStringLiteral("-Wl,--dynamic-linker,") + planted + QStringLiteral("/ld.so")},
         program + QStringLiteral(" is started by ") + planted + QStringLiteral("/ld.so, not by the system's dynamic loader")},
        {"a program whose library path ends in an empty entry", program, {QStringLiteral("-Wl,-rpath,$ORIGIN/../Frameworks:")},
         program + QStringLiteral(" loads libraries from the current folder")},
        {"a program whose library path is empty", program, {QStringLiteral("-Wl,-rpath,")},
         program + QStringLiteral(" loads libraries from the current folder")},
        {"a newline in a needed library", program, {needs, named},
         program + unreadable + QStringLiteral("its NEEDED") + control + library + QStringLiteral("\\x0a")},
        {"a newline in a library path (RUNPATH)", program, {QStringLiteral("-Wl,-rpath,") + planted + runpath},
         program + unreadable + QStringLiteral("its RUNPATH") + control + planted + QStringLiteral("\\x0a")},
        {"a newline in a library path (RPATH)", program, {QStringLiteral("-Wl,--disable-new-dtags"), QStringLiteral("-Wl,-rpath,") + planted + rpath},
         program + unreadable + QStringLiteral("its RPATH") + control + planted + QStringLiteral("\\x0a")},
        // A shell's read drops a leading tab as a separator; the loader keeps
        // it, and an entry that does not begin with "/" is in the current folder.
        {"a tab in a library path (RUNPATH)", program, {QStringLiteral("-Wl,-rpath,\t$ORIGIN/../Frameworks")},
         program + unreadable + QStringLiteral("its RUNPATH") + control + QStringLiteral("\\x09$ORIGIN/../Frameworks")},
        {"a newline in an audit library", program, {QStringLiteral("-Wl,--audit,") + library + needed},
         program + unreadable + QStringLiteral("its AUDIT") + control + library + QStringLiteral("\\x0a")},
        {"a newline in an audit library for what loads it", bundleLibrary, shared + QStringList{QStringLiteral("-Wl,--depaudit,") + library + needed},
         bundleLibrary + unreadable + QStringLiteral("its DEPAUDIT") + control + library + QStringLiteral("\\x0a")},
        {"a newline in the program loader", program,
         {QStringLiteral("-Wl,--dynamic-linker,") + planted + QStringLiteral("/ld.so\n/lib64/ld-linux-x86-64.so.2")},
         program + unreadable + QStringLiteral("its INTERP") + control + planted + QStringLiteral("/ld.so\\x0a")},
        // The library path is 21 characters long, as the decoy's is.
        {"section headers pointing at a decoy string table", program, {QStringLiteral("-Wl,-rpath,/nonexistent/planted0")},
         program + QStringLiteral(" loads libraries from /nonexistent/planted0, a folder outside the bundle"), ".dynstr"},
        {"a dynamic segment whose header points at a decoy in the file", program, {QStringLiteral("-Wl,-rpath,/nonexistent/planted0")},
         program + unreadable + QStringLiteral("its dynamic segment is loaded from elsewhere in the file"), {}, PT_DYNAMIC},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString base = env().base() + QStringLiteral("/%1").arg(++n);
        const QString bundle = base + QStringLiteral("/build/Tidewell.app");
        ASSERT_NO_FATAL_FAILURE(buildInto(bundle, row.file, row.options));
        const QString file = bundle + QLatin1Char('/') + row.file;
        if (!row.decoySection.isEmpty()) {
            ASSERT_EQ(pointAtDecoy(file, row.decoySection, 0, "/nonexistent/planted0", "$ORIGIN/../Frameworks"), QString());
        }
        if (row.decoySegment) {
            ASSERT_EQ(pointAtDecoy(file, {}, row.decoySegment, {}, {}), QString());
        }
        expectRefused(install(bundle, base), base, row.said);
    }
}

namespace {

// A user who is not root; its group has its number.
constexpr uid_t kUser = 65534;

// What `process` starts runs as kUser.
void asUser(QProcess &process)
{
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0)
            ::_exit(126);
    });
}

} // namespace

// Every file of the bundle that may be executed is a program the kernel
// starts as it was checked: a script only with an interpreter of the
// system's that only root can change (a "#!" line is a program loader),
// nothing the kernel refuses (execvp then has the shell run it as
// commands), and no program whose headers the loader would read from
// elsewhere.
TEST_F(InstallAppTest, EveryProgramIsOneTheKernelStartsAsChecked)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty())
        GTEST_SKIP() << "no C compiler to build the programs with";
    const QString planted = env().base() + QStringLiteral("/planted");
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_TRUE(QFile::setPermissions(planted, QFileDevice::Permissions(0x7777)));
    const QString tool = QStringLiteral("Contents/Resources/tool");
    const QString program = QStringLiteral("Contents/MacOS/Tidewell");
    struct Row {
        const char *name;
        QString file; // inside the bundle, executable
        QByteArray contents; // empty: the fixture program, built by cc with `options`
        QStringList options;
        QString said; // empty: installed
    } rows[] = {
        {"a script of the system's shell", tool, "#! /bin/sh -e\nexit 0\n", {}, {}},
        {"a script run by a program in a folder anyone may write", tool,
         "#!" + QFile::encodeName(planted) + "/interpreter\n", {},
         tool + QStringLiteral(" is run by ") + planted + QStringLiteral("/interpreter, not by a program of the system's")},
        {"a script run by whatever the PATH names", tool, "#!/usr/bin/env sh\n", {},
         tool + QStringLiteral(" is run by /usr/bin/env, which runs whatever program the PATH names")},
        {"a script run by a relative interpreter", tool, "#!sh\n", {},
         tool + QStringLiteral(" is run by sh, not by a program of the system's")},
        {"commands without a #! line", tool, "PATH=" + QFile::encodeName(planted) + " tool\n", {},
         tool + QStringLiteral(" may be executed but is neither a program (ELF) nor a script (#!)")},
        {"an object file the kernel refuses", tool, {}, {QStringLiteral("-c")},
         tool + QStringLiteral(" may be executed but is not a program of this system's kind")},
        {"a program whose headers no loaded segment holds", program, {}, {},
         program + QStringLiteral(" cannot be read as the dynamic loader reads it: its program headers are in no loaded segment")},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString base = env().base() + QStringLiteral("/%1").arg(++n);
        const QString bundle = base + QStringLiteral("/build/Tidewell.app");
        const QString file = bundle + QLatin1Char('/') + row.file;
        if (row.contents.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(buildInto(bundle, row.file, row.options));
            if (row.file == program) {
                ASSERT_EQ(movePhdrsOutOfSegments(file), QString());
            }
        } else {
            ASSERT_TRUE(place(fixture("inside"), bundle + QLatin1Char('/') + program));
            tw::test::TreeBuilder(bundle).file(row.file, row.contents);
        }
        ASSERT_TRUE(QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner | QFileDevice::ExeOther));
        if (row.said.isEmpty()) {
            if (::geteuid() != 0)
                continue; // installing asks sudo
            const auto [code, said] = install(bundle, base);
            EXPECT_EQ(code, 0) << qPrintable(said);
        } else {
            expectRefused(install(bundle, base), base, row.said);
        }
    }
}

// A build and the copy installed from it, by root itself.
class InstalledCopyTest : public InstallAppTest {
protected:
    void SetUp() override
    {
        InstallAppTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "installs as root, without sudo";
        base = env().base();
        build = base + QStringLiteral("/build/Tidewell.app");
        installed = base + QStringLiteral("/root/Applications/Tidewell.app");
    }
    QString base, build, installed;
};

// Between scripts/run's look for a running Tidewell and the copy's
// replacement, sudo may wait a long while for the password: a Tidewell
// started from the copy meanwhile is found by the root step, which then
// replaces nothing. Once it has quit, the copy is replaced.
TEST_F(InstalledCopyTest, ATidewellStartedFromTheCopyAfterTheFirstLookKeepsIt)
{
    const QString program = installed + QStringLiteral("/Contents/MacOS/Tidewell");
    makeSleepingBundle(build, "first\n");
    ASSERT_EQ(install(build, base).first, 0);
    makeSleepingBundle(build, "second\n");

    // scripts/run's look: nothing runs from the copy.
    const auto looked = installApp({QStringLiteral("--running"), program}, base);
    ASSERT_EQ(looked, std::make_pair(0, QString()));
    QProcess tidewell;
    tidewell.start(program, {QStringLiteral("300")});
    ASSERT_TRUE(tidewell.waitForStarted(10000));
    EXPECT_EQ(installApp({QStringLiteral("--running"), program}, base).second,
              QStringLiteral("%1 %2\n").arg(tidewell.processId()).arg(program));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &before), 0);

    const auto [code, said] = install(build, base);
    EXPECT_EQ(code, 1) << qPrintable(said);
    EXPECT_TRUE(said.contains(QStringLiteral("Tidewell started from %1 (pid %2)").arg(installed).arg(tidewell.processId())))
        << qPrintable(said);
    EXPECT_TRUE(said.contains(QLatin1String("Nothing was replaced."))) << qPrintable(said);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the program it runs is still the copy's";
    EXPECT_EQ(tw::test::readAll(installed + QStringLiteral("/Contents/Info.plist")), QByteArray("first\n"));
    EXPECT_EQ(QDir(base + QStringLiteral("/root/Applications")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Tidewell.app")})
        << "nothing was left beside the copy";
    EXPECT_EQ(tidewell.state(), QProcess::Running);

    tidewell.kill();
    ASSERT_TRUE(tidewell.waitForFinished(10000));
    EXPECT_EQ(install(build, base).first, 0);
    EXPECT_EQ(tw::test::readAll(installed + QStringLiteral("/Contents/Info.plist")), QByteArray("second\n"));
}

// The same, run by a user who is not root through sudo: the root step looks
// for the Tidewell of the user who ran the script (a stand-in for sudo runs
// it as root, as sudo does once the password is given).
TEST_F(InstalledCopyTest, ATidewellOfTheUserWhoRanItIsFoundByTheRootStep)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty())
        GTEST_SKIP() << "no C compiler to build the stand-in for sudo with";
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    // Only the user may run the stand-in: its folder is root's and the user's group's.
    const QString bin = base + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_EQ(::chown(QFile::encodeName(bin).constData(), 0, kUser), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(bin).constData(), 0750), 0);
    const QString standIn = bin + QStringLiteral("/sudo");
    tw::test::TreeBuilder(base).file(QStringLiteral("sudo.c"),
                                     "#define _GNU_SOURCE\n#include <grp.h>\n#include <unistd.h>\n"
                                     "int main(int argc, char **argv)\n{\n"
                                     "    if (argc < 2 || setgroups(0, 0) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0)\n"
                                     "        return 126;\n"
                                     "    execv(argv[1], argv + 1);\n"
                                     "    return 127;\n}\n");
    QProcess compiler;
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    compiler.start(QStringLiteral("cc"), {base + QStringLiteral("/sudo.c"), QStringLiteral("-o"), standIn});
    ASSERT_TRUE(compiler.waitForFinished(120000) && compiler.exitCode() == 0) << compiler.readAll().constData();
    ASSERT_EQ(::chown(QFile::encodeName(standIn).constData(), 0, kUser), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(standIn).constData(), 04750), 0);
    const QString userTemporary = base + QStringLiteral("/user-tmp");
    ASSERT_TRUE(QDir().mkpath(userTemporary));
    ASSERT_EQ(::chown(QFile::encodeName(userTemporary).constData(), kUser, kUser), 0);

    const QString program = installed + QStringLiteral("/Contents/MacOS/Tidewell");
    makeSleepingBundle(build, "first\n");
    ASSERT_EQ(install(build, base).first, 0);
    makeSleepingBundle(build, "second\n");
    QProcess tidewell;
    asUser(tidewell);
    tidewell.start(program, {QStringLiteral("300")});
    ASSERT_TRUE(tidewell.waitForStarted(10000));

    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TIDEWELL_ROOT"), base + QStringLiteral("/root"));
    environment.insert(QStringLiteral("TMPDIR"), userTemporary);
    environment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    install.setProcessEnvironment(environment);
    install.setProcessChannelMode(QProcess::MergedChannels);
    asUser(install);
    install.start(QStringLiteral(TIDEWELL_SOURCE_DIR "/scripts/install-app"), {build});
    ASSERT_TRUE(install.waitForFinished(120000));
    const QString said = QString::fromLocal8Bit(install.readAll());
    EXPECT_EQ(install.exitCode(), 1) << qPrintable(said);
    EXPECT_TRUE(said.contains(QLatin1String("sudo may ask for your password"))) << qPrintable(said);
    EXPECT_TRUE(said.contains(QStringLiteral("Tidewell started from %1 (pid %2)").arg(installed).arg(tidewell.processId())))
        << qPrintable(said);
    EXPECT_TRUE(said.contains(QLatin1String("Nothing was replaced."))) << qPrintable(said);
    EXPECT_EQ(tw::test::readAll(installed + QStringLiteral("/Contents/Info.plist")), QByteArray("first\n"));
    EXPECT_EQ(tidewell.state(), QProcess::Running);
    tidewell.kill();
    ASSERT_TRUE(tidewell.waitForFinished(10000));
}

// Whose Tidewell runs from the copy goes by the process's real user, not by
// the owner of its /proc entries: a user's process that made itself
// non-dumpable (prctl, here from a library it preloads) has entries owned
// by root, yet stops no installation by root.
TEST_F(InstalledCopyTest, AUsersNonDumpableTidewellIsTheUsersNotRoots)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty())
        GTEST_SKIP() << "no C compiler to build the library with";
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    const QString source = tw::test::TreeBuilder(base).file(
        QStringLiteral("nondumpable.c"),
        "#include <sys/prctl.h>\n"
        "__attribute__((constructor)) static void hide(void) { prctl(PR_SET_DUMPABLE, 0); }\n");
    const QString library = base + QStringLiteral("/nondumpable.so");
    QProcess compiler;
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    compiler.start(QStringLiteral("cc"), {QStringLiteral("-shared"), QStringLiteral("-fPIC"), QStringLiteral("-o"), library, source});
    ASSERT_TRUE(compiler.waitForFinished(120000));
    ASSERT_EQ(compiler.exitCode(), 0) << compiler.readAll().constData();
    const QString program = installed + QStringLiteral("/Contents/MacOS/Tidewell");
    makeSleepingBundle(build, "first\n");
    ASSERT_EQ(install(build, base).first, 0);
    makeSleepingBundle(build, "second\n");
    QProcess tidewell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), library);
    tidewell.setProcessEnvironment(environment);
    asUser(tidewell);
    tidewell.start(program, {QStringLiteral("300")});
    ASSERT_TRUE(tidewell.waitForStarted(10000));
    struct stat entry {};
    const QByteArray exe = "/proc/" + QByteArray::number(tidewell.processId()) + "/exe";
    for (int i = 0; i < 500 && tidewell.state() == QProcess::Running; ++i) {
        if (::lstat(exe.constData(), &entry) == 0 && entry.st_uid == 0)
            break;
        ::usleep(20000);
    }
    ASSERT_EQ(tidewell.state(), QProcess::Running) << "the user could not run the copy";
    ASSERT_EQ(entry.st_uid, 0u) << "the user's process did not become non-dumpable";

    const auto [code, said] = install(build, base);
    EXPECT_EQ(code, 0) << qPrintable(said);
    EXPECT_EQ(tw::test::readAll(installed + QStringLiteral("/Contents/Info.plist")), QByteArray("second\n"));
    tidewell.kill();
    EXPECT_TRUE(tidewell.waitForFinished(10000));
}

// --check calls the installed copy current only when it is the build's and
// root's alone: equal contents with a file another user owns or can write
// would have scripts/run start a copy that user can change.
TEST_F(InstalledCopyTest, ACopyEqualToTheBuildIsCurrentOnlyWhileItIsRootsAlone)
{
    makeSleepingBundle(build, "built\n");
    const struct {
        const char *name;
        const char *file; // in the installed copy
        uid_t owner;
        mode_t mode;
        int check;
    } rows[] = {
        {"root's alone", "Contents/Info.plist", 0, 0644, 0},
        {"a file owned by a user", "Contents/Info.plist", 65534, 0644, 1},
        {"a file its group may write", "Contents/Info.plist", 0, 0664, 1},
        {"a file others may write", "Contents/MacOS/Tidewell", 0, 0757, 1},
        {"a folder others may write", "Contents", 0, 0757, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(installed).removeRecursively();
        ASSERT_EQ(install(build, base).first, 0);
        const QByteArray file = QFile::encodeName(installed + QLatin1Char('/') + QLatin1String(row.file));
        ASSERT_EQ(::chown(file.constData(), row.owner, 0), 0);
        ASSERT_EQ(::chmod(file.constData(), row.mode), 0);
        const auto [code, said] = installApp({QStringLiteral("--check"), build}, base);
        EXPECT_EQ(code, row.check) << qPrintable(said);
    }
}
