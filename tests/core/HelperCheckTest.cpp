// The check every removal runs first, against a stand-in for the helper's
// service on a temporary root: a service that refuses the connection (as
// the helper does when polkit says no or nobody answers), none at all (the
// helper not running) and one that serves; and the words a removal's
// connection failures are shown with.

#include "tests/core/HelperClientTestSupport.h"
#include "tests/support/TempEnvironment.h"

#include "Platform/XPC/XPCConnection.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/XPC/LUNXPCServer.h"

#include <memory>

using namespace tw::test;

namespace {

tw::OptionalError runCheck()
{
    bool done = false;
    tw::OptionalError result;
    OPXHelperCheck::run([&](const tw::OptionalError &error) {
        done = true;
        result = error;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000)) << "the check never answered";
    return result;
}

} // namespace

class HelperCheckTest : public TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        if (IsSkipped())
            return;
        OPXFileManager::defaultFileManager()->setApplicationBundlePath(bundleCarryingHelper());
    }

    // A service on the helper's socket; `refusal` empty: it serves and
    // answers every request with an empty reply.
    std::unique_ptr<tw::xpc::Listener> listen(const QString &refusal)
    {
        auto listener = std::make_unique<tw::xpc::Listener>(tw::xpc::servicePath(helperLabel()));
        EXPECT_TRUE(listener->listen());
        listener->setPeerAuthorizer([refusal](const tw::xpc::PeerCredentials &, tw::xpc::Listener::AuthorizationDone done) {
            done(refusal);
        });
        listener->setEventHandler([](const tw::xpc::Event &event) {
            if (event.type == tw::xpc::Event::Type::Message)
                LUNXPCServer::sendReply(event.message, std::nullopt, {});
        });
        return listener;
    }
};

TEST_F(HelperCheckTest, ARefusedConnectionOrAHelperThatDoesNotRunIsFoundBeforeAnythingIsSent)
{
    {
        SCOPED_TRACE("the helper refuses the connection");
        const auto service = listen(QStringLiteral("Not authorised: polkit refused the action"));
        const tw::OptionalError error = runCheck();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription,
                  QStringLiteral("Tidewell's helper tool refused the connection, so nothing could be removed through "
                                 "it: Not authorised: polkit refused the action"));
    }
    {
        SCOPED_TRACE("nothing listens");
        const tw::OptionalError error = runCheck();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->localizedDescription.startsWith(
            QStringLiteral("Tidewell's helper tool is not running or closed the connection (Connection invalid)")))
            << qPrintable(error->localizedDescription);
    }
    {
        SCOPED_TRACE("the helper serves");
        const auto service = listen({});
        EXPECT_FALSE(runCheck());
    }
}

TEST(HelperFailureTextTest, ConnectionFailuresSayWhatHappenedAndWhatToDo)
{
    TempEnvironment environment; // a system root of its own: no systemd unit to restart
    const auto connection = [](const QString &description) {
        return tw::Error(LUNHelperProtocol::kXPCErrorDomain, LUNHelperProtocol::kXPCErrorCode, description,
                         {{LUNHelperProtocol::kConnectionFailureKey, true}});
    };
    const struct {
        tw::Error error;
        QString text;
    } rows[] = {
        {connection(QStringLiteral("nil connection")),
         QStringLiteral("Tidewell's helper tool is not installed, so nothing could be removed through it. Try again: "
                        "Tidewell installs it before its next removal.")},
        {connection(QStringLiteral("Connection invalid")),
         QStringLiteral("Tidewell's helper tool is not running or closed the connection (Connection invalid), so "
                        "nothing could be removed through it. Try again: Tidewell starts it again before its next "
                        "removal.")},
        {connection(QStringLiteral("Too many connections of this user; close some and try again.")),
         QStringLiteral("Tidewell's helper tool refused the connection, so nothing could be removed through it: Too "
                        "many connections of this user; close some and try again.")},
        // The operation's own failure is the item's, shown as it is.
        {tw::Error(LUNHelperProtocol::kXPCErrorDomain, LUNHelperProtocol::kXPCErrorCode, QStringLiteral("Unable to remove")),
         QStringLiteral("Unable to remove")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(qPrintable(row.error.localizedDescription));
        const tw::Error explained = OPXHelperCheck::explained(row.error);
        EXPECT_EQ(explained.localizedDescription, row.text);
        EXPECT_EQ(explained.domain, row.error.domain);
        EXPECT_EQ(explained.code, row.error.code);
        EXPECT_EQ(OPXHelperCheck::explained(explained).localizedDescription, row.text) << "explained once";
    }

    // A run keeps its first connection failure; an item's own failure is none.
    tw::OptionalError first;
    OPXHelperCheck::noteConnectionFailure(first, rows[3].error);
    EXPECT_FALSE(first);
    OPXHelperCheck::noteConnectionFailure(first, rows[1].error);
    OPXHelperCheck::noteConnectionFailure(first, rows[2].error);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->localizedDescription, rows[1].text);
}
