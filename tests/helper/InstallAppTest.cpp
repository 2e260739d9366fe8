// scripts/install-app makes the copy the root helper serves: one whose
// programs and libraries load code only from inside the bundle and the
// system. A bundle that names a folder outside itself (the build tree's, say),
// a library by its path, an audit library or another program loader, a
// script whose interpreter (or a file it is given) others may change, or a
// qt.conf naming a folder others may change is refused before anything is
// installed, read as the kernel and the loader read it (by
// TidewellBundleCheck, whose own tests are in tests/bundlecheck). A copy is
// current only while it is root's alone, and never replaced under a
// Tidewell that runs from it.
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Has a later loadable segment of the 64-bit ELF file at `path` map, over
// the start of its first one, a copy of the first page, appended to the
// file, in which `from` is replaced by `to` (of the same length): a PT_NOTE
// header becomes that segment, right after the first PT_LOAD. The kernel
// maps the copy over the first segment's page; what reads that page from
// the first segment alone reads `from`, the loader `to`.
QString mapDecoyOverFirstPage(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QByteArray image = tw::test::readAll(path);
    const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
    if (image.size() < page || from.size() != to.size())
        return QStringLiteral("not an ELF file of a page, or strings of different lengths");
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(image.constData());
    auto *segments = reinterpret_cast<Elf64_Phdr *>(image.data() + header->e_phoff);
    std::vector<Elf64_Phdr> table(segments, segments + header->e_phnum);
    const auto first = std::find_if(table.begin(), table.end(), [](const Elf64_Phdr &h) { return h.p_type == PT_LOAD; });
    const auto note = std::find_if(first, table.end(), [](const Elf64_Phdr &h) { return h.p_type == PT_NOTE; });
    if (first == table.end() || note == table.end())
        return QStringLiteral("no PT_LOAD followed by a PT_NOTE");
    const qsizetype at = (image.size() + page - 1) / page * page;
    Elf64_Phdr decoy = *note;
    decoy.p_type = PT_LOAD;
    decoy.p_flags = PF_R;
    decoy.p_offset = Elf64_Off(at + 8);
    decoy.p_vaddr = decoy.p_paddr = first->p_vaddr + 8;
    decoy.p_filesz = decoy.p_memsz = 8;
    decoy.p_align = Elf64_Xword(page);
    const qsizetype firstIndex = first - table.begin();
    table.erase(note);
    table.insert(table.begin() + firstIndex + 1, decoy);
    std::copy(table.begin(), table.end(), segments);
    QByteArray copy = image.left(page);
    if (!copy.contains(from))
        return QStringLiteral("the first page does not hold %1").arg(QString::fromUtf8(from));
    copy.replace(from, to);
    image.append(QByteArray(at - image.size(), '\0'));
    image.append(copy);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(image) != image.size())
        return QStringLiteral("cannot write %1").arg(path);
    return {};
}

// Gives the ELF file at `path` the machine `machine` (e_machine).
QString changeMachine(const QString &path, quint16 machine)
{
    QByteArray image = tw::test::readAll(path);
    if (image.size() < qsizetype(sizeof(Elf64_Ehdr)))
        return QStringLiteral("not an ELF file");
    reinterpret_cast<Elf64_Ehdr *>(image.data())->e_machine = machine;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(image) != image.size())
        return QStringLiteral("cannot write %1").arg(path);
    return {};
}

// A program for another machine than this one.
QString forAnotherMachine(const QString &path)
{
    return changeMachine(path, reinterpret_cast<const Elf64_Ehdr *>(tw::test::readAll(QStringLiteral("/bin/sh")).constData())->e_machine == EM_X86_64
                                   ? EM_AARCH64
                                   : EM_X86_64);
}

// The header of a 32-bit program for the 386, without program headers.
QByteArray program32()
{
    Elf32_Ehdr header {};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_386;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf32_Ehdr);
    header.e_phentsize = sizeof(Elf32_Phdr);
    return QByteArray(reinterpret_cast<const char *>(&header), sizeof header);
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
        environment.insert(QStringLiteral("TIDEWELL_BUNDLE_CHECK"), QStringLiteral(TIDEWELL_BUNDLE_CHECK));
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
    bool installingSkipped = false;
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString base = env().base() + QStringLiteral("/%1").arg(++n);
        const QString bundle = base + QStringLiteral("/build/Tidewell.app");
        ASSERT_TRUE(place(fixture("inside"), bundle + QStringLiteral("/Contents/MacOS/Tidewell")));
        QFile::remove(bundle + QLatin1Char('/') + QLatin1String(row.file));
        ASSERT_TRUE(place(fixture(row.kind), bundle + QLatin1Char('/') + QLatin1String(row.file)));

        if (row.installed && ::geteuid() != 0) {
            installingSkipped = true; // installing asks sudo
            continue;
        }
        const auto result = install(bundle, base);
        if (row.installed) {
            EXPECT_EQ(result.first, 0) << qPrintable(result.second);
            EXPECT_TRUE(QFileInfo(base + QStringLiteral("/root/Applications/Tidewell.app/Contents/MacOS/Tidewell")).isFile());
            continue;
        }
        expectRefused(result, base, row.said);
    }
    if (installingSkipped)
        GTEST_SKIP() << "the refusals were checked; the row that installs needs root (install-app asks sudo)";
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
        bool decoyPage = false;   // a copy of the first page, mapped over it by a later segment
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
        // Beside the bundle, in a folder whose name begins with the bundle's:
        // judged on the build itself, where the folder lies.
        {"a program whose library path leads beside the bundle", program,
         {QStringLiteral("-Wl,-rpath,$ORIGIN/../../../Tidewell.app-x/lib")},
         QStringLiteral("/build/Tidewell.app-x/lib), a folder outside the bundle")},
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
        // The library path the first segment holds is 21 characters long, as the decoy's is.
        {"a later segment mapping a decoy over the first one's page", program, {QStringLiteral("-Wl,-rpath,$ORIGIN/../Frameworks")},
         program + unreadable + QStringLiteral("two of its loadable segments share a page"), {}, 0, true},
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
        if (row.decoyPage) {
            ASSERT_EQ(mapDecoyOverFirstPage(file, "$ORIGIN/../Frameworks", "/nonexistent/planted0"), QString());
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
// system's that only root can change (a "#!" line is a program loader), its
// "#!" line read as execve reads it (the first 256 bytes: a line the kernel
// gives up on has execvp run the file as commands), with no argument naming
// a file (an interpreter runs or reads what it names: a shell or perl given
// a script, env, nice or nohup given a program) or a path in its options
// that others may change; nothing the kernel refuses (another kind of ELF
// file, of another class or machine, or no program at all); and no program
// whose headers the loader would read from elsewhere.
TEST_F(InstallAppTest, EveryProgramIsOneTheKernelStartsAsChecked)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty())
        GTEST_SKIP() << "no C compiler to build the programs with";
    const QString planted = env().base() + QStringLiteral("/planted");
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_TRUE(QFile::setPermissions(planted, QFileDevice::Permissions(0x7777)));
    for (const char *name : {"interpreter", "plant.sh"}) {
        const QString file = tw::test::TreeBuilder(planted).file(QLatin1String(name), "#!/bin/sh\necho planted\n");
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions(0x7777)));
    }
    const QByteArray plantedName = QFile::encodeName(planted);
    const QString tool = QStringLiteral("Contents/Resources/tool");
    const QString program = QStringLiteral("Contents/MacOS/Tidewell");
    const QString notTaken = tool + QStringLiteral(" may be executed but the kernel does not take its \"#!\" line");
    const QString otherKind = QStringLiteral(" may be executed but is not a program of this system's kind");
    struct Row {
        const char *name;
        QString file; // inside the bundle, executable
        QByteArray contents; // empty: the fixture program, built by cc with `options`
        QStringList options;
        QString said; // empty: installed
        QString (*change)(const QString &path) = nullptr; // applied to the built program
    };
    std::vector<Row> rows{
        {"a script of the system's shell", tool, "#! /bin/sh -e\nexit 0\n", {}, {}},
        {"a script run by a program in a folder anyone may write", tool,
         "#!" + plantedName + "/interpreter\n", {},
         tool + QStringLiteral(" is run by ") + planted + QStringLiteral("/interpreter, not by a program of the system's")},
        {"a script run by whatever the PATH names", tool, "#!/usr/bin/env sh\n", {},
         tool + QStringLiteral(" is run by /usr/bin/env, which runs whatever program the PATH names")},
        {"a script run by env with options that find the program through the PATH", tool, "#!/usr/bin/env -S sh -e\n", {},
         tool + QStringLiteral(" is run by /usr/bin/env, which runs whatever program the PATH names")},
        {"a script run by a relative interpreter", tool, "#!sh\n", {},
         tool + QStringLiteral(" is run by sh, not by a program of the system's")},
        {"a #! line of blanks past the bytes the kernel reads", tool, "#!" + QByteArray(300, ' ') + "/bin/sh\n", {}, notTaken},
        {"an interpreter's name past the bytes the kernel reads", tool, "#!" + QByteArray(260, '/') + "bin/sh\n", {}, notTaken},
        {"the system's shell given a script anyone may write", tool, "#!/bin/sh " + plantedName + "/plant.sh\n", {},
         tool + QStringLiteral(" is run by /bin/sh %1/plant.sh, and %1/plant.sh is not a file of the system's").arg(planted)},
        {"nice given a program anyone may write", tool, "#!/usr/bin/nice " + plantedName + "/interpreter\n", {},
         tool + QStringLiteral(" is run by /usr/bin/nice %1/interpreter, and %1/interpreter is not a file of the system's").arg(planted)},
        {"nohup given a program the PATH finds", tool, "#!/usr/bin/nohup interpreter\n", {},
         tool + QStringLiteral(" is run by /usr/bin/nohup interpreter, which runs or reads interpreter wherever the current "
                               "folder or the PATH finds it")},
        {"an interpreter's options naming a folder anyone may write", tool, "#!/usr/bin/perl -I" + plantedName + "\n", {},
         tool + QStringLiteral(" is run by /usr/bin/perl with the options \"-I%1\", which name a path").arg(planted)},
        {"nice given the system's shell", tool, "#!/usr/bin/nice /bin/sh\n", {}, {}},
        {"commands without a #! line", tool, "PATH=" + plantedName + " tool\n", {},
         tool + QStringLiteral(" may be executed but is neither a program (ELF) nor a script (#!)")},
        {"an object file the kernel refuses", tool, {}, {QStringLiteral("-c")}, tool + otherKind},
        {"a program for another machine", program, {}, {}, program + otherKind, forAnotherMachine},
        {"a program of another class", tool, program32(), {}, tool + otherKind},
        {"a program whose headers no loaded segment holds", program, {}, {},
         program + QStringLiteral(" cannot be read as the dynamic loader reads it: its program headers are in no loaded segment"),
         movePhdrsOutOfSegments},
    };
    // An interpreter reached through folders only root may change, and one
    // through a folder its group may write.
    std::unique_ptr<QTemporaryDir> interpreters;
    if (const QString rootOnly = tw::test::folderOnlyRootMayChange(); !rootOnly.isEmpty() && ::geteuid() == 0) {
        interpreters = std::make_unique<QTemporaryDir>(rootOnly + QStringLiteral("/install-app-XXXXXX"));
        ASSERT_TRUE(interpreters->isValid());
        for (const auto &[folder, mode] : {std::pair{"own", 0755}, std::pair{"group", 0775}}) {
            const QString shell = interpreters->path() + QLatin1Char('/') + QLatin1String(folder) + QStringLiteral("/sh");
            ASSERT_TRUE(place(QStringLiteral("/bin/sh"), shell));
            ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(shell).path()).constData(), mode_t(mode)), 0);
        }
        const QByteArray at = QFile::encodeName(interpreters->path());
        rows.push_back({"a script run by a program in folders only root may change", tool, "#!" + at + "/own/sh\n", {}, {}});
        rows.push_back({"a script run by a program in a folder its group may write", tool, "#!" + at + "/group/sh\n", {},
                        tool + QStringLiteral(" is run by %1/group/sh, not by a program of the system's").arg(interpreters->path())});
    }
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString base = env().base() + QStringLiteral("/%1").arg(++n);
        const QString bundle = base + QStringLiteral("/build/Tidewell.app");
        const QString file = bundle + QLatin1Char('/') + row.file;
        if (row.contents.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(buildInto(bundle, row.file, row.options));
            if (row.change) {
                ASSERT_EQ(row.change(file), QString());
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

// Qt reads a qt.conf (or, in later releases, qt6.conf) beside the program it
// runs in and loads plugins and other code from the folders it names, or
// from their defaults under its prefix: each may be only a folder of the
// bundle or one only root can change, and none may be named by an
// environment variable of whoever starts the program.
TEST_F(InstallAppTest, AQtConfBesideAProgramNamesOnlyFoldersOnlyRootCanChange)
{
    const QString planted = env().base() + QStringLiteral("/planted");
    ASSERT_TRUE(QDir().mkpath(planted + QStringLiteral("/plugins")));
    ASSERT_TRUE(QFile::setPermissions(planted, QFileDevice::Permissions(0x7777)));
    const QByteArray plantedName = QFile::encodeName(planted);
    const QString conf = QStringLiteral("Contents/MacOS/qt.conf");
    const QString from = QStringLiteral(" has Qt load plugins and other code from %1, a folder not only root can change");
    const struct {
        const char *name;
        QString file; // beside the program
        QByteArray contents;
        QString said; // empty: installed
    } rows[] = {
        {"the bundle's own plugins", conf, "[Paths]\nPlugins=../PlugIns\n", {}},
        {"plugins in a folder anyone may write", conf, "[Paths]\nPlugins=" + plantedName + "\n", conf + from.arg(planted)},
        {"a prefix anyone may write, with the plugins under it by default", conf, "[Paths]\nPrefix=" + plantedName + "\n",
         conf + from.arg(planted)},
        {"a folder that others may write among several", conf, "[Paths]\nPlugins=../PlugIns," + plantedName + "\n",
         conf + from.arg(planted)},
        {"a folder named by an environment variable", conf, "[Paths]\nPlugins=$(HOME)/plugins\n",
         conf + QStringLiteral(" has Qt load plugins and other code from a folder named by $(HOME)")},
        {"qt6.conf", QStringLiteral("Contents/MacOS/qt6.conf"), "[Paths]\nPlugins=" + plantedName + "\n",
         QStringLiteral("Contents/MacOS/qt6.conf") + from.arg(planted)},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString base = env().base() + QStringLiteral("/%1").arg(++n);
        const QString bundle = base + QStringLiteral("/build/Tidewell.app");
        ASSERT_TRUE(place(fixture("inside"), bundle + QStringLiteral("/Contents/MacOS/Tidewell")));
        tw::test::TreeBuilder(bundle).file(row.file, row.contents);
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

    // Builds `code` (C) with cc and `options` into `output`; empty when
    // built, else the compiler's output.
    QString buildC(const QString &name, const QByteArray &code, const QStringList &options, const QString &output)
    {
        QProcess compiler;
        compiler.setProcessChannelMode(QProcess::MergedChannels);
        compiler.start(QStringLiteral("cc"), options + QStringList{QStringLiteral("-o"), output, tw::test::TreeBuilder(base).file(name, code)});
        if (!compiler.waitForFinished(120000))
            return QStringLiteral("the compiler did not end");
        return compiler.exitCode() == 0 ? QString() : QString::fromLocal8Bit(compiler.readAll()) + QStringLiteral(" (cc failed)");
    }

    // Starts the installed copy's program (a copy of sleep) as kUser; one
    // that makes itself non-dumpable when `nonDumpable` (prctl, from a
    // library it preloads), whose /proc entries are then root's.
    void startAsUser(QProcess &tidewell, bool nonDumpable)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (nonDumpable) {
            const QString library = base + QStringLiteral("/nondumpable.so");
            if (!QFileInfo::exists(library)) {
                ASSERT_EQ(buildC(QStringLiteral("nondumpable.c"),
                                 "#include <sys/prctl.h>\n"
                                 "__attribute__((constructor)) static void hide(void) { prctl(PR_SET_DUMPABLE, 0); }\n",
                                 {QStringLiteral("-shared"), QStringLiteral("-fPIC")}, library),
                          QString());
            }
            environment.insert(QStringLiteral("LD_PRELOAD"), library);
        }
        tidewell.setProcessEnvironment(environment);
        asUser(tidewell);
        tidewell.start(installed + QStringLiteral("/Contents/MacOS/Tidewell"), {QStringLiteral("300")});
        ASSERT_TRUE(tidewell.waitForStarted(10000));
        const QByteArray exe = "/proc/" + QByteArray::number(tidewell.processId()) + "/exe";
        struct stat entry {};
        for (int i = 0; i < 500 && tidewell.state() == QProcess::Running; ++i) {
            if (::lstat(exe.constData(), &entry) == 0 && (entry.st_uid == 0) == nonDumpable)
                break;
            ::usleep(20000);
        }
        ASSERT_EQ(tidewell.state(), QProcess::Running) << "the user could not run the copy";
        ASSERT_EQ(entry.st_uid == 0, nonDumpable) << "the user's process is not as dumpable as asked";
    }

    // A stand-in for sudo in `bin` that only the user may run: it runs its
    // command as root, as sudo does once the password is given. The user's
    // own temporary folder is `userTemporary`.
    void makeStandInSudo()
    {
        ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
        // Only the user may run the stand-in: its folder is root's and the user's group's.
        bin = base + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_EQ(::chown(QFile::encodeName(bin).constData(), 0, kUser), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(bin).constData(), 0750), 0);
        const QString standIn = bin + QStringLiteral("/sudo");
        ASSERT_EQ(buildC(QStringLiteral("sudo.c"),
                         "#define _GNU_SOURCE\n#include <grp.h>\n#include <unistd.h>\n"
                         "int main(int argc, char **argv)\n{\n"
                         "    if (argc < 2 || setgroups(0, 0) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0)\n"
                         "        return 126;\n"
                         "    execv(argv[1], argv + 1);\n"
                         "    return 127;\n}\n",
                         {}, standIn),
                  QString());
        ASSERT_EQ(::chown(QFile::encodeName(standIn).constData(), 0, kUser), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(standIn).constData(), 04750), 0);
        userTemporary = base + QStringLiteral("/user-tmp");
        ASSERT_TRUE(QDir().mkpath(userTemporary));
        ASSERT_EQ(::chown(QFile::encodeName(userTemporary).constData(), kUser, kUser), 0);
    }

    QString base, build, installed, bin, userTemporary;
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
// it as root, as sudo does once the password is given), found by the
// process's real user also when it made itself non-dumpable (its /proc
// entries are then root's, and that user's own look cannot read them).
TEST_F(InstalledCopyTest, ATidewellOfTheUserWhoRanItIsFoundByTheRootStep)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty())
        GTEST_SKIP() << "no C compiler to build the stand-in for sudo with";
    ASSERT_NO_FATAL_FAILURE(makeStandInSudo());
    makeSleepingBundle(build, "first\n");
    ASSERT_EQ(install(build, base).first, 0);
    makeSleepingBundle(build, "second\n");

    for (const bool nonDumpable : {false, true}) {
        SCOPED_TRACE(nonDumpable ? "a non-dumpable Tidewell" : "a Tidewell");
        QProcess tidewell;
        ASSERT_NO_FATAL_FAILURE(startAsUser(tidewell, nonDumpable));

        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TIDEWELL_ROOT"), base + QStringLiteral("/root"));
        environment.insert(QStringLiteral("TIDEWELL_BUNDLE_CHECK"), QStringLiteral(TIDEWELL_BUNDLE_CHECK));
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
}

// Whose Tidewell runs from the copy goes by the process's real user, not by
// the owner of its /proc entries: a user's process that made itself
// non-dumpable has entries owned by root, yet stops no installation by root.
TEST_F(InstalledCopyTest, AUsersNonDumpableTidewellIsTheUsersNotRoots)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty())
        GTEST_SKIP() << "no C compiler to build the library with";
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    makeSleepingBundle(build, "first\n");
    ASSERT_EQ(install(build, base).first, 0);
    makeSleepingBundle(build, "second\n");
    QProcess tidewell;
    ASSERT_NO_FATAL_FAILURE(startAsUser(tidewell, true));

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

// Nothing of a build runs as root: root installing a build the user owns has
// the build's bundle check run as that user, on the build and on the
// root-owned copy; a user installing through sudo has every check run as
// that user too. (A stand-in check notes who runs it.)
TEST_F(InstalledCopyTest, TheBundleCheckNeverRunsAsRoot)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty())
        GTEST_SKIP() << "no C compiler to build the stand-in for sudo with";
    ASSERT_NO_FATAL_FAILURE(makeStandInSudo());
    const QString record = tw::test::TreeBuilder(base).file(QStringLiteral("checked-by"), "");
    ASSERT_EQ(::chmod(QFile::encodeName(record).constData(), 0666), 0);
    const QString checker = tw::test::TreeBuilder(base).file(QStringLiteral("build/TidewellBundleCheck"),
                                                             "#!/bin/sh\nid -u >>'" + QFile::encodeName(record) + "'\n");
    ASSERT_EQ(::chmod(QFile::encodeName(checker).constData(), 0755), 0);
    const QString builds = base + QStringLiteral("/build");

    const struct {
        const char *name;
        bool asTheUser; // else root runs it
    } rows[] = {{"root installs the user's build", false}, {"the user installs through sudo", true}};
    int version = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        makeSleepingBundle(build, QByteArray::number(++version) + '\n');
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kUser), builds});
        ASSERT_TRUE(chown.waitForFinished(60000));
        ASSERT_EQ(chown.exitCode(), 0);
        QFile(record).resize(0);

        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TIDEWELL_ROOT"), base + QStringLiteral("/root"));
        environment.remove(QStringLiteral("TIDEWELL_BUNDLE_CHECK")); // the one beside the build
        if (row.asTheUser) {
            environment.insert(QStringLiteral("TMPDIR"), userTemporary);
            environment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
            asUser(install);
        }
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(TIDEWELL_SOURCE_DIR "/scripts/install-app"), {build});
        ASSERT_TRUE(install.waitForFinished(120000));
        const QString said = QString::fromLocal8Bit(install.readAll());
        EXPECT_EQ(install.exitCode(), 0) << qPrintable(said);
        EXPECT_EQ(tw::test::readAll(installed + QStringLiteral("/Contents/Info.plist")), QByteArray::number(version) + '\n');
        // Once on the build, once on the copy.
        EXPECT_EQ(tw::test::readAll(record), QByteArray::number(kUser) + '\n' + QByteArray::number(kUser) + '\n');
    }
}
