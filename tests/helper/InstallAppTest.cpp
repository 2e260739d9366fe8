// scripts/install-app makes the copy the root helper serves: one whose
// programs and libraries find their libraries inside the bundle. A bundle
// that names a folder outside itself (the build tree's, say) is refused
// before anything is installed.
#include "tests/support/TempEnvironment.h"

#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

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

} // namespace

class InstallAppTest : public tw::test::TempEnvironmentTest {};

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

        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TIDEWELL_ROOT"), base + QStringLiteral("/root"));
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(TIDEWELL_SOURCE_DIR "/scripts/install-app"), {bundle});
        ASSERT_TRUE(install.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(install.readAll());
        const QString installed = base + QStringLiteral("/root/Applications/Tidewell.app");
        if (row.installed) {
            EXPECT_EQ(install.exitCode(), 0) << qPrintable(output);
            EXPECT_TRUE(QFileInfo(installed + QStringLiteral("/Contents/MacOS/Tidewell")).isFile());
            continue;
        }
        EXPECT_EQ(install.exitCode(), 1) << qPrintable(output);
        EXPECT_TRUE(output.contains(row.said)) << qPrintable(output);
        EXPECT_TRUE(output.contains(QStringLiteral("nothing was installed"))) << qPrintable(output);
        EXPECT_FALSE(QFileInfo::exists(installed));
        EXPECT_TRUE(QDir(base + QStringLiteral("/root/Applications")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << "a copy was left behind";
    }
}
