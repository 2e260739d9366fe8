// The session login-items list over autostart entries: order, insertion
// positions, facts read from the entries, and change observation.

#include "Platform/LaunchServices/SessionLoginItems.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

using tw::SessionLoginItems;

class SessionLoginItemsTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<tw::test::TreeBuilder>(env().root());
        list = SessionLoginItems::create();
        ASSERT_TRUE(list);
    }

    QString app(const QString &name) { return tree->dir(QStringLiteral("Applications/") + name); }
    QStringList names() const
    {
        QStringList result;
        for (const QString &item : list->snapshot())
            result.append(list->displayName(item));
        return result;
    }
    QString entry(const QString &file, const QString &text)
    {
        QDir().mkpath(SessionLoginItems::directory());
        const QString path = SessionLoginItems::directory() + QLatin1Char('/') + file;
        tw::test::TreeBuilder(SessionLoginItems::directory()).file(file, text.toUtf8());
        return path;
    }

    std::unique_ptr<tw::test::TreeBuilder> tree;
    std::unique_ptr<SessionLoginItems> list;
};

TEST_F(SessionLoginItemsTest, InsertionPositionsAndTheOrderSurviveReopening)
{
    EXPECT_TRUE(list->snapshot().isEmpty()); // no folder yet
    const auto a = list->insertURL(app(QStringLiteral("A.app")), QStringLiteral("A.app"));
    ASSERT_TRUE(a);
    const auto b = list->insertURL(app(QStringLiteral("B.app")), QStringLiteral("B.app")); // before the first
    ASSERT_TRUE(b);
    list->insertURL(app(QStringLiteral("C.app")), QStringLiteral("C.app"), *b);
    list->insertURL(app(QStringLiteral("D.app")), QStringLiteral("D.app"), QStringLiteral("gone.desktop"));
    EXPECT_EQ(names(), (QStringList{u"D.app"_s, u"B.app"_s, u"C.app"_s, u"A.app"_s}));

    const auto reopened = SessionLoginItems::create();
    EXPECT_EQ(reopened->snapshot(), list->snapshot());

    // An entry made elsewhere follows the ordered ones; a vanished one drops out.
    entry(QStringLiteral("0-other.desktop"), QStringLiteral("[Desktop Entry]\nName=Other\nExec=/bin/true\n"));
    ASSERT_TRUE(list->remove(*b));
    EXPECT_EQ(names(), (QStringList{u"D.app"_s, u"C.app"_s, u"A.app"_s, u"Other"_s}));
}

TEST_F(SessionLoginItemsTest, FactsComeFromTheEntry)
{
    const QString bin = tree->file(QStringLiteral("bin/tool"), "#!/bin/sh\n");
    QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", env().rootPath(QStringLiteral("bin")).toLocal8Bit());

    entry(QStringLiteral("bare.desktop"), QStringLiteral("[Desktop Entry]\nName=Bare\nExec=tool --flag\nIcon=utilities-terminal\n"));
    entry(QStringLiteral("missing.desktop"), QStringLiteral("[Desktop Entry]\nName=Gone\nExec=\"/nowhere/x\"\n"));
    entry(QStringLiteral("broken.desktop"), QStringLiteral("not a desktop entry at all"));
    entry(QStringLiteral("off.desktop"), QStringLiteral("[Desktop Entry]\nName=Off\nExec=/bin/true\nHidden=true\n"));
    entry(QStringLiteral("bundle.desktop"),
          QStringLiteral("[Desktop Entry]\nName=Bundle\nExec=x\nX-Tidewell-BundlePath=") + app(QStringLiteral("My App.app"))
              + QStringLiteral("\nX-Tidewell-Hide=true\n"));

    EXPECT_EQ(list->snapshot(),
              (QStringList{u"bare.desktop"_s, u"broken.desktop"_s, u"bundle.desktop"_s, u"missing.desktop"_s}));
    EXPECT_EQ(list->resolve(QStringLiteral("bare.desktop")), bin);
    EXPECT_EQ(list->iconName(QStringLiteral("bare.desktop")), QStringLiteral("utilities-terminal"));
    EXPECT_FALSE(list->resolve(QStringLiteral("missing.desktop")));
    EXPECT_EQ(list->displayName(QStringLiteral("broken.desktop")), QStringLiteral("broken.desktop"));
    EXPECT_FALSE(list->resolve(QStringLiteral("broken.desktop")));
    EXPECT_EQ(list->iconName(QStringLiteral("broken.desktop")), SessionLoginItems::kGenericIcon);
    EXPECT_EQ(list->resolve(QStringLiteral("bundle.desktop")), app(QStringLiteral("My App.app")));
    EXPECT_TRUE(list->isHidden(QStringLiteral("bundle.desktop")));

    EXPECT_TRUE(list->setHidden(QStringLiteral("bare.desktop"), true));
    EXPECT_TRUE(list->isHidden(QStringLiteral("bare.desktop")));
    EXPECT_TRUE(list->setHidden(QStringLiteral("bundle.desktop"), false));
    EXPECT_FALSE(list->isHidden(QStringLiteral("bundle.desktop")));
    EXPECT_TRUE(list->isHidden(QStringLiteral("bare.desktop")));
    qputenv("PATH", oldPath);
}

TEST_F(SessionLoginItemsTest, AddingNeverOverwritesAndRemovingTakesOnlyPlainEntryNames)
{
    const QString existing = entry(QStringLiteral("Mail.desktop"), QStringLiteral("[Desktop Entry]\nName=Mine\nExec=/bin/true\n"));
    const auto added = list->insertURL(app(QStringLiteral("Mail.app")), QStringLiteral("Mail.app"));
    ASSERT_TRUE(added);
    EXPECT_NE(*added, QStringLiteral("Mail.desktop"));
    EXPECT_EQ(list->displayName(QStringLiteral("Mail.desktop")), QStringLiteral("Mine"));

    // Quotes, blanks and per-cent signs in a bundle path survive the round trip.
    const QString odd = app(QStringLiteral("It's 100% \"odd\".app"));
    const auto oddItem = list->insertURL(odd, QStringLiteral("odd.app"));
    ASSERT_TRUE(oddItem);
    EXPECT_EQ(list->resolve(*oddItem), odd);

    const QString outside = tree->file(QStringLiteral("victim.desktop"), "x");
    EXPECT_FALSE(list->remove(QStringLiteral("../../root/victim.desktop")));
    EXPECT_FALSE(list->remove(QStringLiteral("..")));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(list->remove(QStringLiteral("Mail.desktop")));
    EXPECT_FALSE(QFile::exists(existing));
}

TEST_F(SessionLoginItemsTest, AnUnusableFolderIsNoList)
{
    QDir().mkpath(QFileInfo(SessionLoginItems::directory()).absolutePath());
    tw::test::TreeBuilder(QFileInfo(SessionLoginItems::directory()).absolutePath()).file(QStringLiteral("autostart"), "file");
    EXPECT_FALSE(SessionLoginItems::create());
}

TEST_F(SessionLoginItemsTest, ChangesMadeElsewhereAreReported)
{
    list->startObserving();
    QSignalSpy changed(list.get(), &SessionLoginItems::changed);
    // The folder does not exist yet: its parent is watched until it does.
    entry(QStringLiteral("a.desktop"), QStringLiteral("[Desktop Entry]\nName=A\nExec=/bin/true\n"));
    ASSERT_TRUE(changed.wait(5000));
    changed.clear();
    entry(QStringLiteral("b.desktop"), QStringLiteral("[Desktop Entry]\nName=B\nExec=/bin/true\n"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(list->snapshot().size(), 2);
}

} // namespace
