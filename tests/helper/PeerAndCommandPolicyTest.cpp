// Who the helper serves and which commands it runs.
#include "TestPaths.h"
#include "LUNCommandAllowList.h"
#include "LUNPeerValidator.h"

#include "Platform/Foundation/CommandTable.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SystemProtection.h"
#include "core/XPC/LUNHelperProtocol.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFile>
#include <elf.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using tw::test::TreeBuilder;

// Runs the client check, the command list and the path protection against real files with real
// modes and owners, and reads the property lists embedded in the helper's ELF image. The
// permission tests first reach a state that is accepted, then spoil one mode or owner at a time
// and put it back, so each refusal has a single cause. That makes their order matter: a step that
// left its change behind would make the later refusals prove nothing. Trees are built below env(),
// and the tests that depend on root's ownership skip themselves under another user.
class PolicyTest : public tw::test::TempEnvironmentTest {};

TEST_F(PolicyTest, AuthorisedClientsAreInstalledRootOwnedBundlesOnTheList)
{
    // New files belong to the effective user of the process, so only a run as root creates bundles
    // that can pass the ownership rule.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the bundles it tries must be root's";
    // A requirement with no identifier in it adds nothing to the result, not even an empty string:
    // two requirements go in and one identifier comes out.
    EXPECT_EQ(LUNPeerValidator::identifiersFromRequirements(
                  {QStringLiteral("identifier \"com.zavrin.Tidewell\" and anchor trusted"), QStringLiteral("nonsense")}),
              QStringList{QStringLiteral("com.zavrin.Tidewell")});

    TreeBuilder tree(env().base() + QStringLiteral("/Applications"));
    const QString executable = tree.file(QStringLiteral("Tidewell.app/Contents/MacOS/Tidewell"), "elf");
    // The identifier comes from the bundle's Info.plist, one folder above the one holding the
    // executable. The executable itself is just the text "elf", so its content plays no part in
    // the lookup.
    ASSERT_TRUE(tw::writePropertyListFile(tree.path(QStringLiteral("Tidewell.app/Contents/Info.plist")),
                                          QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.zavrin.Tidewell")}},
                                          tw::PropertyListFormat::Xml));
    QString reason;
    // This accepted lookup is the baseline for the refusals below. Without it they could all pass
    // because the bundle was never recognised at all.
    EXPECT_EQ(LUNPeerValidator::bundleIdentifierOfExecutable(executable, &reason), QStringLiteral("com.zavrin.Tidewell"))
        << qPrintable(reason);

    // Writable by others anywhere from the bundle down: not an installed client.
    for (const char *relative : {"Tidewell.app", "Tidewell.app/Contents/MacOS", "Tidewell.app/Contents/MacOS/Tidewell",
                                 "Tidewell.app/Contents/Info.plist"}) {
        SCOPED_TRACE(relative);
        const QByteArray path = QFile::encodeName(tree.path(QString::fromUtf8(relative)));
        // The old mode is kept so that it can be restored before the next path is tried. The mask
        // 07777 drops the file type bits that stat reports and keeps the permission bits: 0755
        // becomes 0757 with S_IWOTH added, then goes back to 0755.
        struct stat info {};
        ::stat(path.constData(), &info);
        ::chmod(path.constData(), (info.st_mode & 07777) | S_IWOTH);
        EXPECT_TRUE(LUNPeerValidator::bundleIdentifierOfExecutable(executable).isEmpty());
        ::chmod(path.constData(), info.st_mode & 07777);
    }
    // The same file name outside a bundle has no Info.plist to take an identifier from, so the
    // result is empty.
    EXPECT_TRUE(LUNPeerValidator::bundleIdentifierOfExecutable(tree.file(QStringLiteral("loose/Tidewell"))).isEmpty());

    // Root is always served; an unprivileged user who is no administrator never.
    const LUNPeerValidator validator({QStringLiteral("com.zavrin.Tidewell")});
    // Both calls pass the pid of this test process and differ only in the two ids, so the ids
    // alone turn the answer from yes to no.
    EXPECT_TRUE(validator.isAuthorized({::getpid(), 0, 0}));
    EXPECT_FALSE(validator.isAuthorized({::getpid(), 65534, 65534}, &reason));
    EXPECT_FALSE(LUNPeerValidator::isAdministrator(65534, 65534));
}

TEST_F(PolicyTest, TheCommandListCountsOnlyWhenOnlyRootCanChangeIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the command list it tries must be root's";
    TreeBuilder tree(env().root());
    const QString tool = tree.file(QStringLiteral("usr/local/bin/tool"), "#!/bin/sh\n");
    ::chmod(QFile::encodeName(tool).constData(), 0755);
    // Nothing has put the tool on the list yet. Being root's and having mode 0755 is not enough: a
    // command is refused until it is listed.
    EXPECT_FALSE(LUNCommandAllowList::resolve(tool, {}));

    const QString settings = LUNCommandAllowList::settingsPath();
    // Must stay ahead of the write below and must be an ASSERT. The test runs as root, so a
    // settings path outside the sample root would let it overwrite the machine's own file.
    ASSERT_TRUE(settings.startsWith(env().root()));
    QDir().mkpath(QFileInfo(settings).absolutePath());
    ASSERT_TRUE(tw::writePropertyListFile(settings, QVariantMap{{LUNCommandAllowList::kAllowedCommandsKey, QVariantList{tool}}},
                                          tw::PropertyListFormat::Xml));
    ::chmod(QFile::encodeName(settings).constData(), 0644);
    // The baseline for the cases below: a listed tool resolves to one step that runs the tool
    // itself, with the caller's arguments passed on unchanged.
    const auto resolved = LUNCommandAllowList::resolve(tool, {QStringLiteral("--flag")});
    ASSERT_TRUE(resolved);
    ASSERT_EQ(resolved->steps.size(), 1);
    EXPECT_EQ(resolved->steps[0].executable, tool);
    EXPECT_EQ(resolved->steps[0].arguments, QStringList{QStringLiteral("--flag")});

    // Each case replaces one file's mode and leaves the other file as accepted. 0646 is 0644 plus
    // write for others, 0664 is 0644 plus write for the group, and 0644 on the tool removes every
    // execute bit, which stops even root from running it.
    struct Case {
        const char *name;
        QString path;
        mode_t mode;
    } cases[] = {
        {"settings writable by others", settings, 0646},
        {"settings writable by its group", settings, 0664},
        {"tool writable by others", tool, 0757},
        {"tool not executable", tool, 0644},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = QFile::encodeName(c.path);
        struct stat info {};
        ::stat(path.constData(), &info);
        ::chmod(path.constData(), c.mode);
        tw::Error error;
        EXPECT_FALSE(LUNCommandAllowList::resolve(tool, {}, &error));
        // The text is checked as well as the refusal, so that a command turned down for another
        // reason, such as being skipped under a sample root, does not count.
        EXPECT_TRUE(error.localizedDescription.contains(QStringLiteral("not allowed")));
        ::chmod(path.constData(), info.st_mode & 07777);
    }

    // Every folder from "/" down to the tool must be root's and closed to
    // others: a user who owns one could swap the tool's folder between the
    // check and the run.
    const QByteArray local = QFile::encodeName(env().rootPath(QStringLiteral("usr/local")));
    // An ASSERT, because if the owner did not change, the refusal expected next would be testing
    // nothing.
    ASSERT_EQ(::chown(local.constData(), 65534, 65534), 0);
    EXPECT_FALSE(LUNCommandAllowList::resolve(tool, {})) << "a user's folder on the way";
    // The owner goes back to root before the mode is opened to 0777, so that the next refusal can
    // come only from the mode.
    ASSERT_EQ(::chown(local.constData(), 0, 0), 0);
    ::chmod(local.constData(), 0777);
    EXPECT_FALSE(LUNCommandAllowList::resolve(tool, {})) << "a folder on the way open to all";
    ::chmod(local.constData(), 0755);
    // A link is followed only where nobody else could have put it.
    const QString userFolder = tree.dir(QStringLiteral("home/user"));
    ::chown(QFile::encodeName(userFolder).constData(), 65534, 65534);
    // The link points at the tool accepted above, and root creates it. What remains to refuse is
    // the folder, whose owner could replace the link at any time.
    const QString viaLink = tree.symlink(QStringLiteral("home/user/tool"), tool);
    EXPECT_FALSE(LUNCommandAllowList::openExecutable(viaLink) >= 0) << "a link in a user's folder";
    // A successful open hands back a descriptor that the caller must close; a refusal gives a
    // negative number.
    const int fd = LUNCommandAllowList::openExecutable(tool);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
    // Shows that every mode and owner on the way to the tool has been put back.
    ASSERT_TRUE(LUNCommandAllowList::resolve(tool, {}));

    // The DNS flush maps onto resolvectl when the system has it; other
    // arguments to killall are never allowed.
    EXPECT_FALSE(LUNCommandAllowList::resolve(QStringLiteral("/usr/bin/killall"), {QStringLiteral("-9"), QStringLiteral("init")}));
    if (QFileInfo::exists(QStringLiteral("/usr/bin/resolvectl"))) {
        const auto flush = LUNCommandAllowList::resolve(QStringLiteral("/usr/bin/killall"),
                                                        {QStringLiteral("-HUP"), QStringLiteral("mDNSResponder")});
        ASSERT_TRUE(flush);
        ASSERT_EQ(flush->steps.size(), 1);
        EXPECT_EQ(flush->steps[0].arguments, QStringList{QStringLiteral("flush-caches")});
    }
}

// The helper's plists are read from its executable by section name.
TEST(HelperExecutable, CarriesItsPlistsInNamedSections)
{
    QFile file(QStringLiteral(TIDEWELL_HELPER_PATH));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray image = file.readAll();
    // Makes sure the ELF header lies inside the data before it is read through a pointer.
    ASSERT_GE(image.size(), qsizetype(sizeof(Elf64_Ehdr)));
    // These pointers look straight into image, so image must stay alive and unchanged while they
    // are in use. The Elf64 structures fit a 64-bit executable only.
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(image.constData());
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(image.constData() + header->e_shoff);
    // e_shstrndx is the index of the section that holds the section names. Each sh_name is a byte
    // offset into it: with sh_name 27, the name starts at names + 27 and runs to the next zero
    // byte.
    const char *names = image.constData() + sections[header->e_shstrndx].sh_offset;
    QHash<QByteArray, QByteArray> contents;
    // mid() stops at the end of the image, so a section such as .bss, whose size takes up no room
    // in the file, cannot read past it. If two sections share a name, the later one replaces the
    // earlier.
    for (int i = 0; i < header->e_shnum; ++i)
        contents.insert(names + sections[i].sh_name,
                        image.mid(qsizetype(sections[i].sh_offset), qsizetype(sections[i].sh_size)));

    // A section that is not found gives empty data, and toMap() turns anything but a dictionary
    // into an empty map, so the checks below fail instead of crashing.
    const QVariantMap info = tw::propertyListFromData(contents.value(".tw_info_plist")).toMap();
    EXPECT_TRUE(info.value(QStringLiteral("CFBundleVersion")).toString().startsWith(QStringLiteral("23+")));
    EXPECT_EQ(info.value(QStringLiteral("CFBundleIdentifier")).toString(), LUNHelperProtocol::kServiceName);
    EXPECT_FALSE(info.value(QStringLiteral("SMAuthorizedClients")).toList().isEmpty());

    const QVariantMap job = tw::propertyListFromData(contents.value(".tw_launchd_plist")).toMap();
    EXPECT_EQ(job.value(QStringLiteral("Label")).toString(), LUNHelperProtocol::kServiceName);
    // The service name is one whole key of the MachServices dictionary; its dots do not separate
    // nested keys.
    EXPECT_TRUE(job.value(QStringLiteral("MachServices")).toMap().value(LUNHelperProtocol::kServiceName).toBool());
    EXPECT_TRUE(job.value(QStringLiteral("KeepAlive")).toBool());
    EXPECT_TRUE(job.value(QStringLiteral("RunAtLoad")).toBool());
    EXPECT_EQ(job.value(QStringLiteral("ProgramArguments")).toList().size(), 2);
}

// The system's own folders, "/", home folders and root's first-level folders
// are found by device and inode under the real "/", whatever the system root
// of the run.
// Under a sample root the system's own programs would act on the running
// system, not on the sample: every root command is skipped, saying why,
// whatever this machine has installed. A root whose helper settings name
// program folders of its own runs the programs found there.
TEST_F(PolicyTest, UnderASampleRootTheRunningSystemIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the command list it tries must be root's";
    // Each request carries arguments that the command table accepts, so it gets as far as being
    // skipped. The split string gives eight arguments, with every -domain and its value kept as
    // separate ones.
    const struct {
        QString path;
        QStringList arguments;
    } requests[] = {
        {QStringLiteral("/usr/sbin/periodic"), {QStringLiteral("daily"), QStringLiteral("weekly")}},
        {QStringLiteral("/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/"
                        "lsregister"),
         QStringLiteral("-kill -r -domain local -domain system -domain user").split(u' ')},
        {QStringLiteral("/usr/bin/mdutil"), {QStringLiteral("-E"), QStringLiteral("/")}},
        {QStringLiteral("/usr/bin/killall"), {QStringLiteral("-HUP"), QStringLiteral("mDNSResponder")}},
        {QStringLiteral("/bin/launchctl"),
         {QStringLiteral("load"), QStringLiteral("-w"), QStringLiteral("-F"),
          QStringLiteral("/System/Library/LaunchDaemons/com.apple.periodic-daily.plist")}},
    };
    for (const auto &request : requests) {
        SCOPED_TRACE(request.path.toStdString());
        tw::Error error;
        EXPECT_FALSE(LUNCommandAllowList::resolve(request.path, request.arguments, &error));
        // An error code has a meaning only within its domain, so both are compared.
        EXPECT_EQ(error.domain, tw::CommandTable::kErrorDomain);
        EXPECT_EQ(error.code, tw::CommandTable::Skipped);
        EXPECT_EQ(error.localizedDescription.toStdString(),
                  QStringLiteral("The running system is left alone under the sample root %1.").arg(env().root()).toStdString());
    }
    // Arguments no row takes are still refused, not skipped.
    tw::Error refused;
    // The path is the one skipped above with "daily" and "weekly"; only the argument differs. A
    // request that matches no row must not be reported as merely skipped.
    EXPECT_FALSE(LUNCommandAllowList::resolve(QStringLiteral("/usr/sbin/periodic"), {QStringLiteral("hourly")}, &refused));
    EXPECT_NE(refused.code, tw::CommandTable::Skipped);

    TreeBuilder tree(env().root());
    const QString updatedb = tree.file(QStringLiteral("usr/local/bin/updatedb"), "#!/bin/sh\n");
    ::chmod(QFile::encodeName(updatedb).constData(), 0755);
    const QString settings = LUNCommandAllowList::settingsPath();
    QDir().mkpath(QFileInfo(settings).absolutePath());
    // Only the program folders key is written, with no list of allowed commands, so the folder
    // alone is what makes the next request resolve.
    ASSERT_TRUE(tw::writePropertyListFile(
        settings, QVariantMap{{LUNCommandAllowList::kProgramFoldersKey, QVariantList{tree.path(QStringLiteral("usr/local/bin"))}}},
        tw::PropertyListFormat::Xml));
    ::chmod(QFile::encodeName(settings).constData(), 0644);
    // The same request was skipped above. Now it resolves, and the step runs the updatedb found in
    // the named folder, not the mdutil path that was asked for.
    const auto resolved = LUNCommandAllowList::resolve(QStringLiteral("/usr/bin/mdutil"), {QStringLiteral("-E"), QStringLiteral("/")});
    ASSERT_TRUE(resolved);
    ASSERT_EQ(resolved->steps.size(), 1);
    EXPECT_EQ(resolved->steps[0].executable, updatedb);
}

TEST_F(PolicyTest, SystemFoldersAndHomesAreProtected)
{
    TreeBuilder tree(env().base() + QStringLiteral("/protection"));
    const QString linkToEtc = tree.symlink(QStringLiteral("etc-link"), QStringLiteral("/etc"));
    // Root's home is taken from the password database, as it need not be /root on every machine.
    const QString rootHome = QString::fromLocal8Bit(::getpwuid(0)->pw_dir);
    // The rows fix how a path is judged. A name that does not exist is still protected inside a
    // protected folder. Links in the middle of a path are followed, so etc-link/passwd counts as
    // /etc/passwd, but a link in last place is judged where it lies. An etc/passwd below the
    // sample root is not protected, since the real location decides.
    struct Row {
        QString path;
        bool isProtected;
    } rows[] = {
        {QStringLiteral("/"), true},
        {QStringLiteral("/etc"), true},
        {QStringLiteral("/etc/passwd"), true},
        {QStringLiteral("/etc/no-such-file"), true},
        {QStringLiteral("/usr/bin"), true},
        {QStringLiteral("/proc/self"), true},
        {QStringLiteral("/var/tmp"), true},
        {QStringLiteral("/home"), true},
        {QStringLiteral("/tmp"), true},
        {rootHome, true},
        {linkToEtc + QStringLiteral("/passwd"), true},
        {linkToEtc, false}, // the link itself is the user's
        {tree.file(QStringLiteral("plain")), false},
        {env().base(), false},
        {TreeBuilder(env().root()).file(QStringLiteral("etc/passwd")), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.path));
        EXPECT_EQ(tw::SystemProtection::isProtectedPath(row.path), row.isProtected);
    }
}
