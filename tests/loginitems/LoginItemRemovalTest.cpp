// Removing login items through the tool: the user's own entry goes to the
// freedesktop Trash with its info file; an entry of the system's autostart
// folder is switched off by the user's override with Hidden=true, and
// switched back on by undoing that override. Either way the item leaves the
// list and nothing of the system, nor of another user, is touched.

#include "Classes/Plugins/LoginItems/ui/QVLoginItemPlugin.h"
#include "Classes/Plugins/LoginItems/ui/QVMouseTrackingTableView.h"
#include "Platform/LaunchServices/SessionLoginItems.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/Trash.h"
#include "Platform/LaunchServices/WorkspaceFake.h"

#include "Classes/Plugins/LoginItems/ui/QVApplicationOpenPanel.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"

#include "tests/helper/DiskSnapshot.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/ThreadUser.h"
#include "tests/support/TreeBuilder.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <sys/stat.h>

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
        OPXAlertPresenter::setObserver({});
        OPXAlertPresenter::clearAnswers();
        QVApplicationOpenPanel::setChooser({});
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

    // Runs `act` with the answer queued for a question it may ask, and waits
    // until the tool has re-read what changed.
    void withAnswer(int answer, const std::function<void()> &act)
    {
        QAbstractItemModel *model = tool->tableModel();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        OPXAlertPresenter::pushNextAnswer(answer);
        act();
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() + reset.count() > 0; }, 10000));
        OPXAlertPresenter::clearAnswers();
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

// A link in the user's autostart folder that leads into a system folder or
// to another user's file is never written through, as root or as a user who
// is not root: hiding or removing its item asks first, and only on OK does
// the user's own entry, with the change, take the link's place; the file it
// led to keeps its contents, owner and mode either way.
TEST_F(LoginItemRemovalTest, ALinkToAFileNotTheUsersIsNeverWrittenThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files are given to other users";
    constexpr uid_t kOther = 4321, kUser = 4322;
    ::chmod(QFile::encodeName(env().base()).constData(), 0755); // another user reaches the home
    const QString system = systemEntry(u"sysfour.desktop"_s, u"Sys Four"_s);
    const QString theirs = tw::test::TreeBuilder(env().base() + u"/others"_s).file(u"sysfour.desktop"_s, text(u"Theirs"_s));
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kOther, kOther), 0);
    const struct {
        const char *what;
        QString target;
        QString name;
    } targets[] = {{"a link into a system folder", system, u"Sys Four"_s},
                   {"a link to another user's file", theirs, u"Theirs"_s}};
    const QString link = SessionLoginItems::directory() + u"/sysfour.desktop"_s;
    QStringList questions;
    OPXAlertPresenter::setObserver([&questions](OPXAlert *alert) { questions.append(alert->messageText()); });

    for (const bool asUser : {false, true}) {
        for (const auto &target : targets) {
            for (const bool hide : {true, false}) {
                SCOPED_TRACE(QStringLiteral("%1, %2, %3")
                                 .arg(QLatin1String(target.what), hide ? u"hide"_s : u"Remove"_s,
                                      asUser ? u"as a user who is not root"_s : u"as root"_s)
                                 .toStdString());
                QFile::remove(link);
                QDir().mkpath(SessionLoginItems::directory());
                ASSERT_TRUE(QFile::link(target.target, link));
                const std::string before = tw::test::diskEntry(target.target);
                if (asUser) {
                    tw::test::giveTree(env().home(), kUser, kUser);
                    tw::test::giveTree(env().base() + u"/tmp"_s, kUser, kUser);
                }
                std::optional<tw::test::ThreadUser> user;
                if (asUser) {
                    user.emplace(kUser, kUser);
                    ASSERT_TRUE(user->made());
                }
                tool = std::make_unique<QVLoginItemPlugin>();
                tool->loadViewIfNeeded();
                const auto act = [&] {
                    const int row = rowOf(target.name);
                    ASSERT_GE(row, 0);
                    if (hide) {
                        tool->tableModel()->setData(tool->tableModel()->index(row, QVLoginItemPlugin::HideColumn),
                                                    Qt::Checked, Qt::CheckStateRole);
                    } else {
                        tool->tableView()->selectRow(row);
                        tool->remove();
                    }
                };
                questions.clear();

                // Asked first; no, and nothing changes.
                withAnswer(OPXAlertSecondButtonReturn, act);
                EXPECT_EQ(questions.size(), 1);
                EXPECT_TRUE(QFileInfo(link).isSymLink());
                EXPECT_EQ(tw::test::diskEntry(target.target), before);

                // OK: the user's own entry in the link's place.
                withAnswer(OPXAlertFirstButtonReturn, act);
                EXPECT_EQ(questions.size(), 2) << questions.join(u" | "_s).toStdString();
                EXPECT_EQ(tw::test::diskEntry(target.target), before) << "what the link led to";
                const QFileInfo own(link);
                EXPECT_FALSE(own.isSymLink());
                EXPECT_TRUE(own.isFile());
                EXPECT_EQ(own.ownerId(), asUser ? kUser : 0u);
                const auto entry = tw::DesktopEntry::read(link);
                ASSERT_TRUE(entry);
                EXPECT_EQ(entry->value(u"Name"_s), target.name);
                EXPECT_EQ(entry->value(hide ? SessionLoginItems::kHideKey : u"Hidden"_s), u"true"_s);
                EXPECT_EQ(rows().contains(target.name), hide);
                tool.reset();
            }
        }
    }
}

// As root, a file reached through a folder of the user's that is a link to
// a system folder is judged where it lies: switching its item off, or
// writing it through the user-files rule, is refused and the system's file
// stays as it was. The same for the user's applications folder.
TEST_F(LoginItemRemovalTest, AFileReachedThroughALinkedFolderIsJudgedWhereItLies)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the system's files are then the user's own by owner alone";
    const QString autostart = SessionLoginItems::directory();
    const QString applications = env().homePath(u".local/share/applications"_s);
    const QString systemApplications = env().xdgDataDir() + u"/applications"_s;
    const struct {
        const char *what;
        QString folder; // the user's folder, a link to `system`
        QString system;
        std::function<bool(const QString &file, QString &reason)> change;
    } rows[] = {
        {"an item of a linked autostart folder switched off", autostart, systemFolder,
         [](const QString &file, QString &reason) {
             tw::UserFileChange change;
             const bool made = SessionLoginItems::create()->setHidden(QFileInfo(file).fileName(), true, &change);
             reason = change.reason;
             return made;
         }},
        {"a file of a linked autostart folder written", autostart, systemFolder,
         [](const QString &file, QString &reason) {
             tw::UserFileChange change;
             const bool made = tw::writeUserFile(file, text(u"Written"_s), change);
             reason = change.reason;
             return made;
         }},
        {"a file of a linked applications folder written", applications, systemApplications,
         [](const QString &file, QString &reason) {
             tw::UserFileChange change;
             const bool made = tw::writeUserFile(file, text(u"Written"_s), change);
             reason = change.reason;
             return made;
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QString systemFile = tw::test::TreeBuilder(row.system).file(u"sysfive.desktop"_s, text(u"Sys Five"_s));
        QDir(row.folder).removeRecursively();
        QDir().mkpath(QFileInfo(row.folder).absolutePath());
        ASSERT_TRUE(QFile::link(row.system, row.folder));
        const std::string before = tw::test::diskEntry(systemFile);
        QString reason;
        EXPECT_FALSE(row.change(row.folder + u"/sysfive.desktop"_s, reason));
        EXPECT_TRUE(reason.contains(u"lies in the system folder"_s)) << qPrintable(reason);
        EXPECT_EQ(tw::test::diskEntry(systemFile), before);
        QFile::remove(row.folder);
    }
}

// A system entry switched off and added again is switched back on: the
// user's override that switched it off goes when it is only the system's
// entry with Hidden=true, else loses its Hidden line and keeps the rest;
// no copy of the entry is ever added.
TEST_F(LoginItemRemovalTest, ASystemEntrySwitchedOffAndOnAgainIsItselfAgain)
{
    const QString agent = systemEntry(u"agent.desktop"_s, u"Agent"_s);
    const QString mixer = systemEntry(u"mixer.desktop"_s, u"Mixer (system)"_s);
    const QByteArray mixerText = "# my mixer, quieter\n" + text(u"Mixer"_s, u"# at 40%\n"_s);
    tw::test::TreeBuilder(SessionLoginItems::directory()).file(u"mixer.desktop"_s, mixerText);
    QString chosen;
    QVApplicationOpenPanel::setChooser([&chosen](QWidget *, QVApplicationOpenPanel::Completion done) { done(chosen); });
    tool = std::make_unique<QVLoginItemPlugin>();
    tool->loadViewIfNeeded();
    ASSERT_EQ(rows(), (QStringList{u"Agent"_s, u"Mixer"_s}));

    for (const QString &name : {u"Agent"_s, u"Mixer"_s}) {
        tool->tableView()->selectRow(rowOf(name));
        tool->remove();
    }
    ASSERT_TRUE(rows().isEmpty());

    for (const QString &entry : {agent, mixer}) {
        chosen = entry;
        tool->add();
    }
    EXPECT_EQ(rows(), (QStringList{u"Mixer"_s, u"Agent"_s}));
    EXPECT_EQ(QDir(SessionLoginItems::directory()).entryList(QDir::Files | QDir::Hidden), QStringList{u"mixer.desktop"_s})
        << "no copy, and the override that was only the system's entry is gone";
    EXPECT_EQ(contents(SessionLoginItems::directory() + u"/mixer.desktop"_s), mixerText);
}

} // namespace
