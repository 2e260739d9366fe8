// scripts/install-app makes the copy the root helper serves: one whose
// programs and libraries load code only from inside the bundle and the
// system. A bundle that names a folder outside itself (the build tree's, say),
// a library by its path, an audit library or another program loader is
// refused before anything is installed.
#include "tests/support/TempEnvironment.h"

#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QStandardPaths>

#include <gtest/gtest.h>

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

} // namespace

class InstallAppTest : public tw::test::TempEnvironmentTest {
protected:
    // Installs the bundle under base/root; the script's exit code and output.
    std::pair<int, QString> install(const QString &bundle, const QString &base)
    {
        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TIDEWELL_ROOT"), base + QStringLiteral("/root"));
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(TIDEWELL_SOURCE_DIR "/scripts/install-app"), {bundle});
        EXPECT_TRUE(install.waitForFinished(120000));
        return {install.exitCode(), QString::fromLocal8Bit(install.readAll())};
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
// way of loading code: a needed library named by its path (absolute, or
// relative and so found from the current folder), an audit library the loader
// runs, a program loader of its own, and a library path ending in, or made of,
// an empty entry (the current folder).
TEST_F(InstallAppTest, EveryOtherWayOfLoadingCodeFromOutsideIsRefused)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty())
        GTEST_SKIP() << "no C compiler to build the programs with";
    const QString planted = env().base() + QStringLiteral("/planted");
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_EQ(compile(planted, {QStringLiteral("-shared"), QStringLiteral("-fPIC"), QStringLiteral("-o"), QStringLiteral("libplanted.so")}), QString());
    const QString library = planted + QStringLiteral("/libplanted.so");
    const QString needs = QStringLiteral("-Wl,--no-as-needed");
    const QString program = QStringLiteral("Contents/MacOS/Tidewell"), bundleLibrary = QStringLiteral("Contents/Frameworks/libLUNCommonUI.so.1");
    const QStringList shared{QStringLiteral("-shared"), QStringLiteral("-fPIC")};
    struct Row {
        const char *name;
        QString file; // inside the bundle
        QStringList options;
        QString said;
    } rows[] = {
        {"a program needing a library by its absolute path", program, {needs, library},
         program + QStringLiteral(" loads the library ") + library + QStringLiteral(" by its path")},
        {"a program needing a library by a relative path", program, {needs, QStringLiteral("planted/libplanted.so")},
         program + QStringLiteral(" loads the library planted/libplanted.so by its path")},
        {"a bundle library needing a library by its absolute path", bundleLibrary, shared + QStringList{needs, library},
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
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString base = env().base() + QStringLiteral("/%1").arg(++n);
        const QString bundle = base + QStringLiteral("/build/Tidewell.app");
        ASSERT_TRUE(place(fixture("inside"), bundle + QLatin1Char('/') + program));
        const QString file = bundle + QLatin1Char('/') + row.file;
        QFile::remove(file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        // Built from env().base(), where "planted/libplanted.so" is found.
        ASSERT_EQ(compile(env().base(), row.options + QStringList{QStringLiteral("-o"), file}), QString());
        expectRefused(install(bundle, base), base, row.said);
    }
}
