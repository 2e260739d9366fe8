/*
 * Checks that a notification posted in one process reaches observers in another, and that removed
 * or destroyed observers hear nothing. The cross-process test registers an observer, starts this
 * same test binary as a child that runs just the posting test, then pumps the event loop until the
 * callback has counted one delivery. Parent and child agree on names because the parent passes its
 * process id through the environment before the child starts. Both observing tests skip when the
 * center is not available.
 */
#include "Platform/Foundation/DistributedNotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

using tw::DistributedNotificationCenter;

namespace {

// Tests run in parallel on one session bus: every name carries the id of the
// observing process (handed to the child poster through the environment), so
// one test never sees another's notifications.
QString uniqueName(const char *base)
{
    // Unset in the observing process, so its own id is used: process 4711 gets
    // com.tidewell.test.crossProcess.4711, and a child given 4711 builds the same name.
    QString id = qEnvironmentVariable("TIDEWELL_TEST_NOTIFICATION_ID");
    if (id.isEmpty())
        id = QString::number(QCoreApplication::applicationPid());
    return QStringLiteral("com.tidewell.test.%1.%2").arg(QLatin1String(base), id);
}
// Initialized before main runs, so the variable must already be in the child's environment when it
// starts; setting it later would not change these names.
const QString kName = uniqueName("crossProcess");
const QString kOtherName = uniqueName("other");

bool spinUntil(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more after the timeout, so a condition met during the last pass still counts as
    // success.
    return done();
}

QVariantMap sampleUserInfo()
{
    return {
        {QStringLiteral("EnabledItemCountKey"), 42},
        {QStringLiteral("text"), QStringLiteral("héllo")},
        {QStringLiteral("flag"), true},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("list"),
                                                QVariantList{1, QStringLiteral("two")}}}},
    };
}

} // namespace

// Run in a child process by CrossProcessDelivery: posts one notification and exits.
TEST(DistributedNotificationTest, DISABLED_ChildPoster)
{
    // The unrelated name goes first: if filtering by name failed, the parent would see it before
    // the expected one. A failed assertion gives a nonzero exit code, which the parent checks.
    auto &center = DistributedNotificationCenter::defaultCenter();
    ASSERT_TRUE(center.isAvailable());
    center.postNotification(kOtherName);
    center.postNotification(kName, sampleUserInfo());
}

TEST(DistributedNotificationTest, CrossProcessDelivery)
{
    auto &center = DistributedNotificationCenter::defaultCenter();
    if (!center.isAvailable())
        GTEST_SKIP() << "no D-Bus session bus";

    QObject owner;
    QVariantMap received;
    int count = 0;
    QThread *deliveredOn = nullptr;
    // The observer must be in place before the child starts, since the child posts at once and
    // exits.
    center.addObserver(&owner, kName, [&](const QString &name, const QVariantMap &userInfo) {
        EXPECT_EQ(name, kName); // the child's other notification is not for us
        received = userInfo;
        deliveredOn = QThread::currentThread();
        ++count;
    });

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TIDEWELL_TEST_NOTIFICATION_ID"),
                       QString::number(QCoreApplication::applicationPid()));
    child.setProcessEnvironment(environment);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--gtest_filter=DistributedNotificationTest.DISABLED_ChildPoster"),
                        QStringLiteral("--gtest_also_run_disabled_tests")});
    child.start();
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

    // Waiting for the child ran no callbacks through this loop, so delivery happens here. A count
    // that jumps to 2 within one pass never satisfies the condition and times out.
    ASSERT_TRUE(spinUntil([&] { return count == 1; }));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(received.value(QStringLiteral("EnabledItemCountKey")).toInt(), 42);
    EXPECT_EQ(received.value(QStringLiteral("text")).toString(), QStringLiteral("héllo"));
    EXPECT_EQ(received.value(QStringLiteral("flag")).toBool(), true);
    const QVariantList list = received.value(QStringLiteral("nested")).toMap()
                                  .value(QStringLiteral("list")).toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).toInt(), 1);
    EXPECT_EQ(list.at(1).toString(), QStringLiteral("two"));
}

TEST(DistributedNotificationTest, OwnProcessAndObserverLifetime)
{
    auto &center = DistributedNotificationCenter::defaultCenter();
    if (!center.isAvailable())
        GTEST_SKIP() << "no D-Bus session bus";

    int kept = 0, removed = 0, destroyed = 0;
    QObject keeper, remover;
    auto doomed = std::make_unique<QObject>();
    center.addObserver(&keeper, kName, [&](const QString &, const QVariantMap &) { ++kept; });
    center.addObserver(&remover, kName, [&](const QString &, const QVariantMap &) { ++removed; });
    center.addObserver(doomed.get(), kName, [&](const QString &, const QVariantMap &) { ++destroyed; });
    center.removeObserver(&remover);
    doomed.reset();

    center.postNotification(kName);
    // The kept observer shows that delivery took place; without that wait, the zero counts below
    // would prove nothing.
    ASSERT_TRUE(spinUntil([&] { return kept == 1; }));
    center.removeObserver(&keeper);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(destroyed, 0);
}
