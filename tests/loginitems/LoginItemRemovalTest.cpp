// Removing login items through the tool: the user's own entry goes to the
// freedesktop Trash with its info file; an entry of the system's autostart
// folder is switched off by the user's override with Hidden=true. Either way
// the item leaves the list and nothing of the system is touched.

#include "Classes/Plugins/LoginItems/ui/QVLoginItemPlugin.h"
#include "Classes/Plugins/LoginItems/ui/QVMouseTrackingTableView.h"
#include "Platform/LaunchServices/SessionLoginItems.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/Trash.h"
#include "Platform/LaunchServices/WorkspaceFake.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

using tw::SessionLoginItems;

class LoginItemRemovalTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        workspace = std::make_shared<tw::WorkspaceFake>();
        tw::Workspace::setShared(workspace);
        systemFolder = env().xdgConfigDir() + QStringLiteral("/autostart");
    }
    void TearDown() override
    {
        tool.reset();
        tw::Workspace::setShared(nullptr);
        TempEnvironmentTest::TearDown();
    }

    static QByteArray text(const QString &name, const QString &extra = {})
    {
        return (QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name
                + QStringLiteral("\nExec=/bin/true\n") + extra)
            .toUtf8();
    }
    QString userEntry(const QString &file, const QString &name)
    {
        QDir().mkpath(SessionLoginItems::directory());
        return tw::test::TreeBuilder(SessionLoginItems::directory()).file(file, text(name));
    }
    QString systemEntry(const QString &file, const QString &name, const QString &extra = {})
    {
        return tw::test::TreeBuilder(systemFolder).file(file, text(name, extra));
    }
    QStringList rows() const
    {
        QStringList names;
        for (int row = 0; row < tool->tableModel()->rowCount(); ++row)
            names.append(tool->tableModel()->index(row, 0).data().toString());
        return names;
    }
    int rowOf(const QString &name) const { return int(rows().indexOf(name)); }
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::shared_ptr<tw::WorkspaceFake> workspace;
    std::unique_ptr<QVLoginItemPlugin> tool;
    QString systemFolder;
};

TEST_F(LoginItemRemovalTest, TheUsersEntryGoesToTheTrashWithItsInfo)
{
    const QString redshift = userEntry(QStringLiteral("redshift.desktop"), QStringLiteral("Redshift"));
    userEntry(QStringLiteral("other.desktop"), QStringLiteral("Other"));
    const QByteArray before = contents(redshift);
    tool = std::make_unique<QVLoginItemPlugin>();
    tool->loadViewIfNeeded();
    ASSERT_EQ(rows(), (QStringList{u"Other"_s, u"Redshift"_s}));

    tool->tableView()->selectRow(rowOf(QStringLiteral("Redshift")));
    tool->remove();
    EXPECT_EQ(rows(), QStringList{u"Other"_s});
    EXPECT_FALSE(QFile::exists(redshift));

    const tw::TrashFolder trash = tw::userTrashFolders().value(0);
    ASSERT_FALSE(trash.info.isEmpty());
    const QString trashed = trash.files + QStringLiteral("/redshift.desktop");
    EXPECT_EQ(contents(trashed), before);
    const QByteArray info = contents(tw::trashInfoPathForEntry(trashed));
    EXPECT_TRUE(info.startsWith("[Trash Info]\n")) << info.constData();
    EXPECT_TRUE(info.contains("Path=")) << info.constData();
    EXPECT_TRUE(info.contains("autostart/redshift.desktop\n")) << info.constData();
    EXPECT_TRUE(info.contains("DeletionDate=")) << info.constData();

    // The row's minus does the same; a second entry of that name in the
    // Trash does not replace the first.
    userEntry(QStringLiteral("redshift.desktop"), QStringLiteral("Redshift"));
    tool->scan();
    tool->tableViewDidSelectedRemoveLoginItemButtonInCell(tool->tableView(), nullptr, rowOf(QStringLiteral("Redshift")));
    EXPECT_EQ(rows(), QStringList{u"Other"_s});
    EXPECT_EQ(QDir(trash.files).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(QDir(trash.info).entryList(QDir::Files).size(), 2);
}

TEST_F(LoginItemRemovalTest, ASystemEntryIsSwitchedOffByTheUsersOverride)
{
    const QString agent = systemEntry(QStringLiteral("agent.desktop"), QStringLiteral("Agent"),
                                      QStringLiteral("X-GNOME-Autostart-Phase=Applications\n"));
    const QByteArray systemText = contents(agent);
    systemEntry(QStringLiteral("quiet.desktop"), QStringLiteral("Quiet"), QStringLiteral("NoDisplay=true\n"));
    systemEntry(QStringLiteral("off.desktop"), QStringLiteral("Off"), QStringLiteral("Hidden=true\n"));
    // A user entry over a system one stands for it.
    systemEntry(QStringLiteral("mixer.desktop"), QStringLiteral("Mixer (system)"));
    const QByteArray mixerText = "# my mixer, quieter\n" + text(QStringLiteral("Mixer"), QStringLiteral("# at 40%\n"));
    tw::test::TreeBuilder(SessionLoginItems::directory()).file(QStringLiteral("mixer.desktop"), mixerText);
    userEntry(QStringLiteral("mine.desktop"), QStringLiteral("Mine"));

    tool = std::make_unique<QVLoginItemPlugin>();
    tool->loadViewIfNeeded();
    ASSERT_EQ(rows(), (QStringList{u"Agent"_s, u"Mine"_s, u"Mixer"_s}));
    SessionLoginItems *list = tool->list();
    EXPECT_TRUE(list->isSystemItem(QStringLiteral("agent.desktop")));
    EXPECT_FALSE(list->isSystemItem(QStringLiteral("mine.desktop")));

    tool->tableView()->selectRow(rowOf(QStringLiteral("Agent")));
    tool->remove();
    EXPECT_EQ(rows(), (QStringList{u"Mine"_s, u"Mixer"_s}));
    EXPECT_EQ(contents(agent), systemText) << "the system's entry is untouched";
    const auto override = tw::DesktopEntry::read(SessionLoginItems::directory() + QStringLiteral("/agent.desktop"));
    ASSERT_TRUE(override);
    EXPECT_EQ(override->value(QStringLiteral("Hidden")), QStringLiteral("true"));
    EXPECT_EQ(override->value(QStringLiteral("Name")), QStringLiteral("Agent"));

    // Removing the user's entry over a system one switches the system one off
    // too (trashing it alone would bring the system's back): the override
    // keeps every line with Hidden=true added, and the one that started the
    // item is kept in the Trash.
    tool->tableViewDidSelectedRemoveLoginItemButtonInCell(tool->tableView(), nullptr, rowOf(QStringLiteral("Mixer")));
    EXPECT_EQ(rows(), QStringList{u"Mine"_s});
    EXPECT_EQ(contents(SessionLoginItems::directory() + QStringLiteral("/mixer.desktop")),
              QByteArray(mixerText).replace("Exec=/bin/true\n", "Exec=/bin/true\nHidden=true\n"));
    const QString trashed = env().homePath(QStringLiteral(".local/share/Trash/files/mixer.desktop"));
    EXPECT_EQ(contents(trashed), mixerText);
    EXPECT_TRUE(QFileInfo::exists(tw::trashInfoPathForEntry(trashed)));

    // An override that is a link stays one: the file it leads to gets the
    // line, every other line as it was.
    systemEntry(u"tray.desktop"_s, u"Tray (system)"_s);
    const QByteArray trayText = "# from my dotfiles\n" + text(u"Tray"_s);
    const QString dotfile = tw::test::TreeBuilder(env().homePath(u"dotfiles"_s)).file(u"tray.desktop"_s, trayText);
    const QString trayLink = SessionLoginItems::directory() + u"/tray.desktop"_s;
    ASSERT_TRUE(QFile::link(dotfile, trayLink));
    ASSERT_TRUE(list->moveToTrash(u"tray.desktop"_s));
    EXPECT_TRUE(QFileInfo(trayLink).isSymLink());
    EXPECT_EQ(contents(dotfile), QByteArray(trayText).replace("Exec=/bin/true\n", "Exec=/bin/true\nHidden=true\n"));

    // A reopened list agrees.
    EXPECT_EQ(SessionLoginItems::create()->snapshot(), QStringList{u"mine.desktop"_s});
}

} // namespace
