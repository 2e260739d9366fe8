/*
 * Starts the built login helper as a process of its own in a throwaway home, posts two distributed
 * notifications, and checks that it is still running, ends on SIGTERM and wrote no sanitizer or
 * error text. Nothing acknowledges a notification, so the test relies on fixed waits around the
 * posts.
 */
#include "TestPaths.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "tests/support/TempEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <signal.h>

namespace {

// The real helper program, started offscreen on the test's private session
// bus with a temporary home, then ended by the test.
TEST(HelperSmokeTest, StaysUpTakesNotificationsAndEndsOnSigterm)
{
    tw::test::TempEnvironment env;
    QDir().mkpath(env.homePath(QStringLiteral("Downloads")));
    const QString program = QStringLiteral(TIDEWELL_BUILD_DIR
                                           "/Tidewell.app/Contents/Library/LoginItems/TidewellLoginHelper.app"
                                           "/Contents/MacOS/TidewellLoginHelper");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), env.home());
    environment.insert(QStringLiteral("TIDEWELL_ROOT"), env.root());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A loopback address, so the update check requested below does not depend on an outside
    // server.
    environment.insert(QStringLiteral("TIDEWELL_UPDATE_FEED_URL"), QStringLiteral("http://127.0.0.1:9/feed.xml"));
    helper.setProcessEnvironment(environment);
    helper.start(program, {});
    ASSERT_TRUE(helper.waitForStarted(10000));

    auto &center = tw::DistributedNotificationCenter::defaultCenter();
    // waitForStarted() only tells that the process runs, not that it already observes
    // notifications, hence the pause before posting.
    QTest::qWait(2000);
    center.postNotification(kOPXQuickCleanupNotification, {{kOPXEnabledItemCountKey, 4}});
    center.postNotification(kOPXCheckForUpdatesNotification);
    QTest::qWait(3000);
    EXPECT_EQ(helper.state(), QProcess::Running) << "the helper stays up";

    ::kill(pid_t(helper.processId()), SIGTERM);
    // The first answer is kept: a helper that ignores SIGTERM is killed so that it does not
    // outlive the test, yet the assertion after the cleanup still fails.
    const bool ended = helper.waitForFinished(10000);
    if (!ended) {
        helper.kill();
        helper.waitForFinished(5000);
    }
    ASSERT_TRUE(ended);
    const QString errors = QString::fromUtf8(helper.readAllStandardError());
    EXPECT_FALSE(errors.contains(QLatin1String("AddressSanitizer"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QLatin1String("runtime error"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QLatin1String("[error]"))) << errors.toStdString();
}

} // namespace
