/*
 * Exercises the notification centre through small posts whose handlers count their calls. A
 * registration ties a handler to an owner object, a name and a sender, where an empty name or a
 * null sender matches anything. It ends by removeObserver or with the owner's destruction, even in
 * the middle of a delivery. Handlers run inside postNotification unless registered as queued; then
 * they wait for the event loop of the owner's thread.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <memory>

using tw::Notification;
using tw::NotificationCenter;

namespace {

const QString kName = QStringLiteral("SomethingHappened");

} // namespace

TEST(NotificationCenterTest, DeliversByNameAndSender)
{
    NotificationCenter center;
    QObject owner, senderA, senderB;
    int anySender = 0, onlyA = 0, everyName = 0;
    QVariantMap seen;
    center.addObserver(&owner, kName, nullptr, [&](const Notification &n) {
        ++anySender;
        seen = n.userInfo;
    });
    center.addObserver(&owner, kName, &senderA, [&](const Notification &) { ++onlyA; });
    center.addObserver(&owner, {}, nullptr, [&](const Notification &) { ++everyName; });

    center.postNotification(kName, &senderA, {{QStringLiteral("k"), 7}});
    // This post carries no user info, so it overwrites the map that the first one left in seen.
    center.postNotification(kName, &senderB);
    center.postNotification(QStringLiteral("Other"), &senderA);

    // Of the three posts, two bear kName, one of those comes from senderA, and the nameless
    // observer gets all three, "Other" included.
    EXPECT_EQ(anySender, 2);
    EXPECT_EQ(onlyA, 1);
    EXPECT_EQ(everyName, 3);
    EXPECT_TRUE(seen.isEmpty()); // last matching post had none
}

TEST(NotificationCenterTest, RemoveObserverFiltersByNameAndSender)
{
    NotificationCenter center;
    QObject owner, sender;
    int first = 0, second = 0;
    center.addObserver(&owner, kName, &sender, [&](const Notification &) { ++first; });
    center.addObserver(&owner, QStringLiteral("Other"), nullptr, [&](const Notification &) { ++second; });

    // Removes just the registration for "Other"; the same owner's kName observer has to survive
    // and count the next post.
    center.removeObserver(&owner, QStringLiteral("Other"));
    center.postNotification(kName, &sender);
    center.postNotification(QStringLiteral("Other"));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // With no name given, whatever the owner still has registered goes.
    center.removeObserver(&owner);
    center.postNotification(kName, &sender);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(NotificationCenterTest, ObserverGoesWithItsOwner)
{
    NotificationCenter center;
    int calls = 0;
    {
        QObject owner;
        center.addObserver(&owner, kName, nullptr, [&](const Notification &) { ++calls; });
        center.addObserver(&owner, QStringLiteral("Other"), nullptr, [&](const Notification &) { ++calls; });
        EXPECT_EQ(center.observerCount(), 2);
    }
    EXPECT_EQ(center.observerCount(), 0);
    center.postNotification(kName);
    EXPECT_EQ(calls, 0);
}

// Handlers that remove themselves, remove a later observer or destroy a later
// observer's owner during delivery: the walk stays valid and skips the removed.
TEST(NotificationCenterTest, HandlersMayRemoveObserversWhileDelivering)
{
    NotificationCenter center;
    QObject self;
    QObject victim;
    auto doomed = std::make_unique<QObject>();
    int selfCalls = 0, victimCalls = 0, doomedCalls = 0, lastCalls = 0;

    // Runs first, as it was registered first, and removes itself and the two observers right
    // behind it while the post is still being delivered.
    center.addObserver(&self, kName, nullptr, [&](const Notification &) {
        ++selfCalls;
        center.removeObserver(&self);
        center.removeObserver(&victim);
        doomed.reset();
    });
    center.addObserver(&victim, kName, nullptr, [&](const Notification &) { ++victimCalls; });
    center.addObserver(doomed.get(), kName, nullptr, [&](const Notification &) { ++doomedCalls; });
    // Registered behind the removed ones, so its count shows that the walk got past them to the
    // end. It runs in both posts, hence 2, while self runs in the first alone.
    QObject last;
    center.addObserver(&last, kName, nullptr, [&](const Notification &) { ++lastCalls; });

    center.postNotification(kName);
    center.postNotification(kName);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(victimCalls, 0);
    EXPECT_EQ(doomedCalls, 0);
    EXPECT_EQ(lastCalls, 2);
}

TEST(NotificationCenterTest, QueuedObserverRunsOnOwnersThread)
{
    NotificationCenter center;
    QObject owner; // main thread
    QThread *deliveredOn = nullptr;
    bool delivered = false;
    center.addObserver(&owner, kName, nullptr, [&](const Notification &) {
        deliveredOn = QThread::currentThread();
        delivered = true;
    }, /*queued=*/true);

    std::unique_ptr<QThread> poster(QThread::create([&] { center.postNotification(kName); }));
    poster->start();
    // Waiting on the thread does not run this thread's event loop, so the delivery is still
    // pending when the next line looks.
    ASSERT_TRUE(poster->wait(5000));
    EXPECT_FALSE(delivered); // not before the owner's loop runs
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(deliveredOn, owner.thread());

    // A queued delivery for an observer removed before it arrives is dropped.
    delivered = false;
    // Posted from the owner's own thread this time, and still queued: a direct call would have set
    // delivered before the observer is removed.
    center.postNotification(kName);
    center.removeObserver(&owner);
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}
