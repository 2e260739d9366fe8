// Moving a copy that runs from a disk image into the Applications folder.

#include "Classes/Installer/OPXInstaller.h"

#include "Common/LUNSystemVersion.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using tw::test::TreeBuilder;

namespace {

// Gives the installer a made-up running bundle of build 120 and replaces its disk image check,
// alerts, launch and quit with functions over the fields below. A test sets onDiskImage and
// answers before it calls the installer, then reads alerts, launched and quits.
class InstallerTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // A settings domain of the test's own. The key is cleared as well, since a stored false
        // from an earlier run would turn the offer off for every test that expects it.
        tw::UserDefaults::setStandardDomain(QStringLiteral("com.zavrin.Tidewell.installer-test"));
        tw::UserDefaults::standard().removeObject(OPXInstaller::kInstallerEnabledKey);
        running = makeBundle(QStringLiteral("image/Tidewell.app"), QStringLiteral("120"), QStringLiteral("1.2"));
        // A relative link inside the bundle, so the install test can check that the link in the
        // copy leads into the copy and not back to the image.
        TreeBuilder(env().base()).symlink(QStringLiteral("image/Tidewell.app/Contents/Current"), QStringLiteral("MacOS"));
        tw::Bundle::setMainBundlePath(running);
        QDir().mkpath(OPXInstaller::applicationDirectory());
        // Reads the field at each call, so a test may change it after SetUp.
        OPXInstaller::setUnmountableCheck([this] { return onDiskImage; });
        OPXInstaller::setAlertRunner([this](const OPXInstaller::Alert &alert) {
            alerts.append(alert.messageText);
            // Answers are used up from the front. An alert the test did not plan for gets a
            // default-made answer, as taking from an empty list is not allowed.
            const OPXInstaller::AlertAnswer answer = answers.isEmpty() ? OPXInstaller::AlertAnswer{} : answers.takeFirst();
            return answer;
        });
        OPXInstaller::setLauncher([this](const QString &path) {
            // Reports success without starting anything; the path is kept for the test to compare.
            launched.append(path);
            return true;
        });
        // Counts the request to quit, which would otherwise end the test process.
        OPXInstaller::setTerminator([this] { ++quits; });
    }
    void TearDown() override
    {
        // The functions set in SetUp hold a pointer to this fixture, so they must be gone before
        // it is destroyed.
        OPXInstaller::setAlertRunner({});
        OPXInstaller::setLauncher({});
        OPXInstaller::setTerminator({});
        OPXInstaller::setUnmountableCheck({});
        tw::UserDefaults::standard().removeObject(OPXInstaller::kInstallerEnabledKey);
        tw::Bundle::setMainBundlePath(QString());
        tw::UserDefaults::setStandardDomain(QString()); // back to the bundle's domain
        TempEnvironmentTest::TearDown();
    }

    QString makeBundle(const QString &relative, const QString &build, const QString &release)
    {
        TreeBuilder tree(env().base());
        tree.file(relative + QStringLiteral("/Contents/Info.plist"),
                  tw::dataFromPropertyList(QVariantMap{{QStringLiteral("CFBundleVersion"), build},
                                                       {QStringLiteral("CFBundleShortVersionString"), release},
                                                       {QStringLiteral("CFBundleExecutable"), QStringLiteral("Tidewell")}},
                                           tw::PropertyListFormat::Xml));
        // The program's content names its build, so reading the file later tells which copy stands
        // there.
        tree.file(relative + QStringLiteral("/Contents/MacOS/Tidewell"), "binary " + build.toUtf8());
        return tree.path(relative);
    }
    QString installed() const { return OPXInstaller::installationPath(); }
    void install(const QString &build)
    {
        // The installation path is absolute while makeBundle() wants one relative to the base
        // folder. The release is fixed at 1.0, below the running 1.2, so only the build can make
        // an installed copy the newer one.
        makeBundle(QDir(env().base()).relativeFilePath(installed()), build, QStringLiteral("1.0"));
    }

    QString running;
    bool onDiskImage = true;
    // In each answer the first value agrees to what the alert offers and the second asks not to be
    // offered it again.
    QList<OPXInstaller::AlertAnswer> answers;
    QStringList alerts, launched;
    int quits = 0;
};

const QString kInstallMessage = QStringLiteral("Move to Applications folder?");

TEST_F(InstallerTest, AsksOnlyFromADiskImageWithANewerBuild)
{
    EXPECT_EQ(installed(), env().root() + QStringLiteral("/Applications/Tidewell.app"));
    // Builds compare as numbers: as text "99" would sort after "120" and the offer would be
    // missed. The last row differs from the first only in not running from a disk image.
    const struct {
        const char *what;
        bool onDiskImage;
        const char *installedBuild; // nullptr: nothing installed
        bool asks;
    } rows[] = {
        {"not installed", true, nullptr, true},
        {"older installed", true, "119", true},
        {"older by numeric order", true, "99", true},
        {"same build", true, "120", false},
        {"newer installed", true, "1200", false},
        {"running from the Applications folder", false, nullptr, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Clears the copy a previous row installed, so a row without one really starts with
        // nothing.
        QDir(installed()).removeRecursively();
        if (row.installedBuild)
            install(QString::fromLatin1(row.installedBuild));
        onDiskImage = row.onDiskImage;
        EXPECT_EQ(OPXInstaller::shouldAsk(), row.asks);
    }
}

TEST_F(InstallerTest, InstallCopiesLaunchesTheCopyAndRemovesTheRunningOne)
{
    answers = {{true, false}};
    OPXInstaller::askToInstall();
    // Exactly one alert: with nothing installed there is no question about replacing.
    EXPECT_EQ(alerts, QStringList{kInstallMessage});
    EXPECT_EQ(tw::test::readAll(installed() + QStringLiteral("/Contents/MacOS/Tidewell")), "binary 120");
    EXPECT_EQ(QFileInfo(installed() + QStringLiteral("/Contents/Current")).symLinkTarget(),
              installed() + QStringLiteral("/Contents/MacOS"));
    // The copy is what gets started, not the bundle on the image, which is gone by the end.
    EXPECT_EQ(launched, QStringList{installed()});
    EXPECT_FALSE(QFileInfo::exists(running));
    EXPECT_EQ(quits, 1);
}

TEST_F(InstallerTest, AnOlderInstalledCopyIsReplacedOnlyWhenTheUserAgrees)
{
    install(QStringLiteral("100"));
    answers = {{true, false}, {false, false}}; // install, then "Don't replace"
    OPXInstaller::askToInstall();
    // The offer came first and the question about replacing build 100 second; refusing the second
    // must leave both copies as they were.
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_EQ(tw::test::readAll(installed() + QStringLiteral("/Contents/MacOS/Tidewell")), "binary 100");
    EXPECT_TRUE(QFileInfo::exists(running)); // nothing took its place: the running copy stays
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(quits, 0);

    // The refusal is not remembered: the same call asks both questions again, so two new answers
    // are needed.
    answers = {{true, false}, {true, false}}; // install, then "Replace"
    OPXInstaller::askToInstall();
    EXPECT_EQ(tw::test::readAll(installed() + QStringLiteral("/Contents/MacOS/Tidewell")), "binary 120");
    EXPECT_FALSE(QFileInfo::exists(running));
    EXPECT_EQ(quits, 1);
}

TEST_F(InstallerTest, SuppressionTurnsTheOfferOff)
{
    answers = {{false, true}};
    OPXInstaller::askToInstall();
    EXPECT_FALSE(OPXInstaller::isEnabled());
    // Reads the stored domain itself, to show that the choice was written there and not just held
    // by the installer.
    EXPECT_EQ(tw::UserDefaults::persistentDomain(QStringLiteral("com.zavrin.Tidewell.installer-test"))
                  .value(OPXInstaller::kInstallerEnabledKey),
              QVariant(false));
    OPXInstaller::askToInstall();
    // Still the one alert from the first call, so the second call asked nothing.
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(running));
}

TEST(InstallerVersionTest, NumericComparison)
{
    // Runs of digits count as numbers: 10 beats 9 in "1.10", and "007" equals "7". A further part
    // makes a version greater, and letters compare as text.
    const struct {
        const char *a, *b;
        int order;
    } rows[] = {{"120", "119", 1}, {"99", "100", -1}, {"1.10", "1.9", 1}, {"1.2", "1.2", 0},
                {"1.2.1", "1.2", 1}, {"007", "7", 0}, {"2a", "2b", -1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        // The result must be exactly -1, 0 or 1; another value of the right sign would fail.
        EXPECT_EQ(LUNSystemVersion::compareNumerically(QString::fromLatin1(row.a), QString::fromLatin1(row.b)), row.order);
    }
}

} // namespace
