// A move takes its source away, so the helper refuses a protected source as
// firmly as a protected destination: a folder that root owns directly in "/"
// (made for the test) stays where it is, whole, and nothing appears at the
// destination.
#include "LUNFileOperations.h"

#include "Platform/Foundation/SystemProtection.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

using tw::test::TreeBuilder;
using tw::test::readAll;

namespace {

class ProtectedSourceTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make a folder directly in /";
        m_topLevel = QStringLiteral("/tidewell-test-move-source-%1").arg(::getpid());
        ASSERT_FALSE(QFileInfo::exists(m_topLevel));
        ASSERT_TRUE(QDir().mkdir(m_topLevel));
        TreeBuilder(m_topLevel).file(QStringLiteral("inside/kept.txt"), "kept");
    }
    void TearDown() override
    {
        if (!m_topLevel.isEmpty())
            QDir(m_topLevel).removeRecursively();
        TempEnvironmentTest::TearDown();
    }

    QString m_topLevel;
};

} // namespace

TEST_F(ProtectedSourceTest, MoveRefusesAProtectedSourceAndLeavesItWhole)
{
    ASSERT_TRUE(tw::SystemProtection::isProtectedPath(m_topLevel));
    const QString destination = TreeBuilder(env().base()).path(QStringLiteral("moved"));
    QDir().mkpath(QFileInfo(destination).path());

    const tw::OptionalError error = LUNFileOperations::moveItem(m_topLevel, destination);
    ASSERT_TRUE(error) << "a first-level system folder was moved away";
    EXPECT_TRUE(error->localizedDescription.contains(QStringLiteral("protects"))) << qPrintable(error->localizedDescription);
    EXPECT_EQ(readAll(m_topLevel + QStringLiteral("/inside/kept.txt")), QByteArray("kept"));
    EXPECT_FALSE(QFileInfo::exists(destination));

    // The same folder's contents are no protected item: they move.
    EXPECT_FALSE(LUNFileOperations::moveItem(m_topLevel + QStringLiteral("/inside"), destination));
    EXPECT_EQ(readAll(destination + QStringLiteral("/kept.txt")), QByteArray("kept"));
}
