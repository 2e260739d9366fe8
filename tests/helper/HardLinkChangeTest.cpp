// A user can hard-link root's file into their own folder (protected_hardlinks
// lets them when they may read and write it): a change of mode or owner asked
// for that name would change root's file. Such a change is refused unless the
// requesting user owns the item (or is root); a folder's links are its
// entries and do not count.
#include "UserPeer.h"

#include "LUNFileOperations.h"
#include "LUNServerRequestsExecutor.h"

#include "core/XPC/LUNHelperProtocol.h"
#include "tests/support/TreeBuilder.h"

#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using namespace LUNHelperProtocol;
using tw::test::TreeBuilder;

namespace {

// Must be the uid that the name "nobody" resolves to: the table test asks for "nobody:nogroup" and
// then expects this number as the item's owner.
constexpr uid_t kUser = 65534;

// Uses lstat, so a symbolic link would be reported itself rather than its target. The check is an
// EXPECT because gtest's ASSERT macros need a function returning void; after a failure the caller
// gets the zeroed struct.
struct stat statusOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

// Sets the group to the same number as the user. A failed ASSERT here returns from this helper
// only, so the calling test carries on with its next line.
void own(const QString &path, uid_t uid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
}

} // namespace

class HardLinkChangeTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the helper's changes are root's";
    }
};

// Each row builds one item, then asks for a mode change and an owner change on it, and compares
// both the returned error and the item's status with what the row expects.
TEST_F(HardLinkChangeTest, AChangeThroughAnotherNameOfSomeoneElsesItemIsRefused)
{
    TreeBuilder tree(env().base() + QStringLiteral("/links"));
    struct Row {
        const char *name;
        uid_t owner;     // of the item
        bool linked;     // a second name in root's folder
        bool folder;     // the item is a folder (no second name possible)
        uid_t requester; // the user the request is for
        bool refused;
    } rows[] = {
        {"root's file linked into the user's folder, for the user", 0, true, false, kUser, true},
        {"root's file with one name in the user's folder, for the user", 0, false, false, kUser, false},
        {"the user's own file with two names, for the user", kUser, true, false, kUser, false},
        {"root's file linked into the user's folder, for root", 0, true, false, 0, false},
        {"another user's file with two names, for the user", kUser + 1, true, false, kUser, true},
        {"root's folder in the user's folder, for the user", 0, false, true, kUser, false},
    };
    int number = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets a numbered folder, "1" for the first and "2" for the next, so items all
        // named "item" never collide in the one tree.
        const QString base = QStringLiteral("%1").arg(++number);
        const QString rootFolder = tree.dir(base + QStringLiteral("/root"));
        const QString userFolder = tree.dir(base + QStringLiteral("/user"));
        own(userFolder, kUser);
        QString item;
        if (row.folder) {
            item = tree.dir(base + QStringLiteral("/user/item"));
        } else if (row.linked) {
            const QString original = tree.file(base + QStringLiteral("/root/item"), "root's");
            item = userFolder + QStringLiteral("/item");
            ASSERT_EQ(::link(QFile::encodeName(original).constData(), QFile::encodeName(item).constData()), 0);
        } else {
            item = tree.file(base + QStringLiteral("/user/item"), "root's");
        }
        // Ownership belongs to the inode, so for a linked row this also changes the owner of the
        // name in root's folder.
        own(item, row.owner);
        ASSERT_EQ(::chmod(QFile::encodeName(item).constData(), row.folder ? 0755 : 0666), 0);
        // Taken after the owner and mode are set up, so that a refused change can be shown to have
        // left exactly these values.
        const struct stat before = statusOf(item);

        // The result converts to true when it holds an error, so true means refused.
        const auto modeChange = LUNFileOperations::changeMode(04755, item, row.requester);
        EXPECT_EQ(bool(modeChange), row.refused) << (modeChange ? qPrintable(modeChange->localizedDescription) : "");
        if (modeChange) {
            EXPECT_EQ(modeChange->code, EPERM);
            EXPECT_TRUE(modeChange->localizedDescription.contains(QStringLiteral("hard links")));
        }
        // A granted change keeps the file type bits: a regular file goes from 0100666 to 0104755,
        // the folder from 040755 to 044755.
        EXPECT_EQ(statusOf(item).st_mode, row.refused ? before.st_mode : ((before.st_mode & S_IFMT) | 04755));

        // Comes after the mode check because Linux can clear the set-user-ID bit when an
        // executable file changes owner. The earlier mode change left the owner alone, so the same
        // row still decides the outcome here.
        const auto ownerChange = LUNFileOperations::changeOwner(QStringLiteral("nobody:nogroup"), item, row.requester);
        EXPECT_EQ(bool(ownerChange), row.refused) << (ownerChange ? qPrintable(ownerChange->localizedDescription) : "");
        EXPECT_EQ(statusOf(item).st_uid, row.refused ? before.st_uid : kUser);
    }
}

// Through the helper's request handling: the requesting user is the peer's,
// as its connection's credentials tell.
class HardLinkRequestTest : public tw::test::UserPeerListenerTest {
protected:
    void SetUp() override
    {
        UserPeerListenerTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the peer plays another user";
        // Hands every event the listener receives to the executor, so the test's frames go through
        // the same request handling as real ones.
        m_listener->setEventHandler([](const tw::xpc::Event &event) {
            LUNServerRequestsExecutor().executeRequestForEvent(event);
        });
    }
};

TEST_F(HardLinkRequestTest, APeersChangeThroughALinkToRootsFileIsRefused)
{
    ASSERT_TRUE(listen());
    TreeBuilder tree(env().base() + QStringLiteral("/request"));
    const QString original = tree.file(QStringLiteral("root/hook"), "root's");
    ASSERT_EQ(::chmod(QFile::encodeName(original).constData(), 0666), 0);
    const QString userFolder = tree.dir(QStringLiteral("user"));
    own(userFolder, kUser);
    const QString link = userFolder + QStringLiteral("/hook");
    ASSERT_EQ(::link(QFile::encodeName(original).constData(), QFile::encodeName(link).constData()), 0);
    const QString mine = tree.file(QStringLiteral("user/mine"), "the user's");
    own(mine, kUser);
    // The second name gives this file two links as well, so only its owner sets it apart from
    // root's file.
    ASSERT_EQ(::link(QFile::encodeName(mine).constData(), QFile::encodeName(userFolder + QStringLiteral("/mine2")).constData()), 0);

    auto peer = connectAs(kUser);
    // The number given here comes back as the reply's identifier, which is how the loop below
    // tells the replies apart.
    const auto frame = [](quint64 n, const QString &selector, const QVariant &first, const QString &path) {
        return tw::test::requestFrame(n, requestDictionary(kFileManagerRequestType, selector,
                                                           {first, QUrl::fromLocalFile(path)}));
    };
    // All three frames go out in one send: two changes through the link to root's file, then one
    // to the user's own file.
    ASSERT_TRUE(peer->send(frame(1, kChangeModeSelector, 04755, link) + frame(2, kChangeOwnerSelector, QStringLiteral("nobody:nogroup"), link)
                           + frame(3, kChangeModeSelector, 0600, mine)));
    const auto replies = peer->replies(3, 20000);
    ASSERT_EQ(replies.size(), 3u);
    for (const auto &reply : replies) {
        SCOPED_TRACE(reply.identifier);
        // A refusal is not a failed reply: the reply's own error stays empty and the reason is
        // carried in the body.
        ASSERT_TRUE(reply.error.isEmpty()) << qPrintable(reply.error);
        const QString error = reply.body.toMap().value(kErrorDescriptionKey).toString();
        if (reply.identifier == 3)
            EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        else
            EXPECT_TRUE(error.contains(QStringLiteral("hard links"))) << qPrintable(error);
    }
    // Read through root's own name for the file, which no request mentioned; both names share one
    // inode, so a change made through the link would show here.
    const struct stat root = statusOf(original);
    EXPECT_EQ(root.st_mode, mode_t(S_IFREG | 0666));
    EXPECT_EQ(root.st_uid, 0u);
    EXPECT_EQ(statusOf(mine).st_mode, mode_t(S_IFREG | 0600));
}
