// The free-space wipe tool: its levels against the secure remover's table,
// the data each pass leaves on a temporary folder with a size cap, the
// refusals, and the real program run and interrupted. Nothing here fills a
// real disk: every wipe is capped.

#include "TestPaths.h"
#include "tests/support/TempEnvironment.h"

#include "WipeTool/WipeFreeSpace.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw::test;

namespace {

// The wipe program as it lies in the built app bundle, so the process test runs the very file the
// app carries.
QString toolPath()
{
    return QStringLiteral(TIDEWELL_BUILD_DIR "/Tidewell.app/Contents/Resources/wipefreespace");
}

// Reads back a whole fill file and checks it holds what the pass writes.
void expectPassData(const srm::Pass &pass, int fd, std::uint64_t length)
{
    std::vector<unsigned char> data(length);
    // pread leaves the descriptor's position alone, so looking at the file between passes cannot
    // shift where the tool writes next. A failed assertion returns from this helper only, not from
    // the test.
    ASSERT_EQ(::pread(fd, data.data(), length, 0), ssize_t(length));
    switch (pass.kind) {
    case srm::Pass::Byte:
        EXPECT_TRUE(std::all_of(data.begin(), data.end(), [&](unsigned char c) { return c == pass.bytes[0]; }));
        break;
    case srm::Pass::Pattern:
        for (std::size_t i = 0; i < length; ++i) {
            // The three bytes repeat from the start of the file, not from the start of each write,
            // so a phase lost between two writes shows up here.
            if (data[i] != pass.bytes[i % 3]) {
                ADD_FAILURE() << "pattern broken at " << i;
                break;
            }
        }
        break;
    case srm::Pass::Random:
        // Random bytes cannot be predicted, so this only catches a pass that left the file all
        // zeros.
        EXPECT_FALSE(std::all_of(data.begin(), data.end(), [](unsigned char c) { return c == 0; }));
        break;
    }
}

} // namespace

// Compares pass counts and the kind of each pass with the secure remover's table; the bytes
// themselves are checked on a real file further down. Level 1 is tested apart, as a single random
// pass, and 5 is the first number past the last level.
TEST(WipeToolLevels, EachLevelTakesTheSecureRemoversPasses)
{
    const struct {
        unsigned long level;
        std::size_t passes;
        srm::Mode mode;
    } rows[] = {{0, 1, srm::Mode::Simple}, {2, 7, srm::Mode::DoD}, {3, 36, srm::Mode::Gutmann}, {4, 3, srm::Mode::DoE}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.level);
        const auto passes = wipe::passesForLevel(row.level);
        ASSERT_TRUE(passes);
        const auto table = srm::passesForMode(row.mode);
        ASSERT_EQ(passes->size(), row.passes);
        for (std::size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ((*passes)[i].kind, table[i].kind);
    }
    ASSERT_EQ(wipe::passesForLevel(1)->size(), 1u);
    EXPECT_EQ(wipe::passesForLevel(1)->front().kind, srm::Pass::Random);
    EXPECT_FALSE(wipe::passesForLevel(5));

    // The whole text must be a number from 0 to 4: a sign, a leading space, a trailing letter and
    // an empty text are all refused, as is a number far out of range.
    for (const char *bad : {"5", "-1", "1x", "", " 1", "99999999999"})
        EXPECT_FALSE(wipe::parseLevel(bad)) << bad;
    EXPECT_EQ(wipe::parseLevel("4"), 4u);
    // 633 = 10 × 60 + 33. The hours are always printed here, with no leading zero, unlike the time
    // text of the list's cell.
    EXPECT_EQ(wipe::formatTimeLeft(633), "0:10:33");
    EXPECT_EQ(wipe::formatTimeLeft(3725), "1:02:05");
}

class WipeToolTest : public TempEnvironmentTest {
protected:
    // Making a folder that exists already succeeds, so each call within a test gives the same
    // folder.
    QString volume()
    {
        const QString path = env().base() + QStringLiteral("/volume");
        QDir().mkpath(path);
        return path;
    }
};

TEST_F(WipeToolTest, EveryPassOverwritesTheSameLengthWithItsPattern)
{
    // An odd cap, so short writes and pattern phases across writes show.
    const std::uint64_t cap = 3 * 1024 * 1024 + 100001;
    for (unsigned long level : {0ul, 2ul, 4ul, 3ul}) {
        SCOPED_TRACE(level);
        const auto passes = *wipe::passesForLevel(level);
        std::vector<std::size_t> seen;
        std::string printed;
        wipe::Options options;
        options.level = level;
        options.volumePath = volume().toStdString();
        options.sizeCap = cap;
        options.print = [&](const std::string &text) { printed += text; };
        // Runs after each pass while the fill file is still open. The file has no name in the
        // folder, so these descriptors are the only way to read it back.
        options.afterPass = [&](std::size_t pass, const std::vector<int> &files) {
            seen.push_back(pass);
            ASSERT_EQ(files.size(), 1u);
            struct stat info {};
            ASSERT_EQ(::fstat(files[0], &info), 0);
            // Later passes must overwrite exactly what the first one filled: a shorter pass would
            // leave old data at the end, a longer one would take more space.
            EXPECT_EQ(std::uint64_t(info.st_size), cap) << "pass " << pass << " grew or shrank the file";
            expectPassData(passes[pass], files[0], cap);
        };
        const wipe::Result result = wipe::wipeFreeSpace(options);
        EXPECT_EQ(result.outcome, wipe::Outcome::Finished) << result.message;
        EXPECT_EQ(result.bytesPerPass, cap);
        EXPECT_EQ(seen.size(), passes.size());
        EXPECT_NE(printed.find("% done, time remaining "), std::string::npos) << printed;
        EXPECT_TRUE(printed.ends_with("100%\n")) << printed;
        EXPECT_TRUE(QDir(volume()).isEmpty()) << "the fill file has a name";
    }
}

TEST_F(WipeToolTest, RefusesWithoutMakingAFile)
{
    wipe::Options options;
    options.volumePath = (env().base() + QStringLiteral("/missing")).toStdString();
    EXPECT_EQ(wipe::wipeFreeSpace(options).outcome, wipe::Outcome::Refused);
    options.volumePath = volume().toStdString();
    options.level = 7;
    EXPECT_EQ(wipe::wipeFreeSpace(options).outcome, wipe::Outcome::Refused);
    EXPECT_TRUE(QDir(volume()).isEmpty());

    // Root is not held back by a folder's mode, so the refusal below could not happen. The checks
    // above have already run by then.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write every folder";
    const QString locked = volume() + QStringLiteral("/locked");
    QDir().mkpath(locked);
    ::chmod(QFile::encodeName(locked).constData(), 0500);
    // Level 7 from the refusal above would still be set, and the wipe would be refused for the
    // wrong reason.
    options.level = 0;
    options.volumePath = locked.toStdString();
    // The last wipe in this test really writes, so it gets a cap of 4096 bytes.
    options.sizeCap = 4096;
    EXPECT_EQ(wipe::wipeFreeSpace(options).outcome, wipe::Outcome::Refused);
    // The target itself stays locked. A writable folder on the same device will do, since filling
    // it uses up the same free space.
    options.fallbackFolders = {volume().toStdString()}; // on the same device
    EXPECT_EQ(wipe::wipeFreeSpace(options).outcome, wipe::Outcome::Finished);
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

TEST_F(WipeToolTest, ProgramFinishesRefusesAndStopsOnSignal)
{
    auto run = [&](const QStringList &arguments, std::uint64_t cap, QProcess &process) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The program takes its cap from the environment. Without it, the run would fill the real
        // disk.
        environment.insert(QStringLiteral("TIDEWELL_WIPE_SIZE_CAP"), QString::number(cap));
        process.setProcessEnvironment(environment);
        // Progress and error messages arrive in one stream, so the checks below need not know
        // which channel carried them.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(toolPath(), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    };
    const QStringList erase = {QStringLiteral("secureErase"), QStringLiteral("freespace")};
    {
        QProcess process;
        run(erase + QStringList{QStringLiteral("0"), volume()}, 1 << 20, process);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(process.readAll().contains("100%"));
    }
    // An unknown level, a missing folder and another command: each must end with code 2, which
    // sets a refusal apart from an interrupted wipe's 1.
    for (const QStringList &bad : {erase + QStringList{QStringLiteral("9"), volume()},
                                   erase + QStringList{QStringLiteral("0"), volume() + QStringLiteral("/none")},
                                   QStringList{QStringLiteral("verifyVolume"), volume()}}) {
        QProcess process;
        run(bad, 1 << 20, process);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2) << bad.join(QLatin1Char(' ')).toStdString();
    }
    {
        // 35 passes over 256 MiB: far longer than the test waits.
        QProcess process;
        run(erase + QStringList{QStringLiteral("3"), volume()}, 256ull << 20, process);
        QByteArray output;
        // Waits for the first progress line, so the signal arrives in the middle of the wipe and
        // not while the program is still starting.
        while (!output.contains("% done")) {
            ASSERT_TRUE(process.waitForReadyRead(30000)) << output.constData();
            output += process.readAll();
        }
        ::kill(pid_t(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(30000));
        output += process.readAll();
        // A program killed by the signal would be reported as CrashExit. A normal exit with code 1
        // shows that it caught SIGTERM and ended by itself.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(output.trimmed().endsWith("diskutil: interrupted")) << output.constData();
    }
    // Covers every run above, the interrupted one too: the fill file has no name, so nothing is
    // left to delete.
    EXPECT_TRUE(QDir(volume()).isEmpty());
}
