// The login-items tool over a temporary autostart folder: own items hidden,
// insertion positions, filtering, removal, the hide column, Quick Look and
// changes made elsewhere.

#include "Classes/Plugins/LoginItems/QVApplicationPicker.h"
#include "Classes/Plugins/LoginItems/QVLoginItemsFilter.h"
#include "Classes/Plugins/LoginItems/ui/QVApplicationOpenPanel.h"
#include "Classes/Plugins/LoginItems/ui/QVLoginItemPlugin.h"
#include "Classes/Plugins/LoginItems/ui/QVMouseTrackingTableView.h"
#include "Platform/LaunchServices/SessionLoginItems.h"
#include "Platform/LaunchServices/WorkspaceFake.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/OPXConstants.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "Platform/Foundation/NotificationCenter.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

using tw::SessionLoginItems;

// The result holds positions in the given list, not names, so both "Mail" entries are found as 0
// and 2. Case and accents are ignored, which lets "CAFE" find "Café's 100%". Percent signs, quotes
// and pattern characters have no special meaning, so ".*" finds nothing.
TEST(LoginItemsFilterTest, SameNamesStandTogetherAndTextIsLiteral)
{
    const QStringList names{u"Mail"_s, u"x"_s, u"Mail"_s, u"Café's 100%"_s};
    EXPECT_EQ(QVLoginItemsFilter::apply(names, QStringLiteral("mai")), (QList<qsizetype>{0, 2}));
    EXPECT_EQ(QVLoginItemsFilter::apply(names, QString()), (QList<qsizetype>{0, 1, 2, 3}));
    EXPECT_EQ(QVLoginItemsFilter::apply(names, QStringLiteral("CAFE")), (QList<qsizetype>{3}));
    EXPECT_EQ(QVLoginItemsFilter::apply(names, QStringLiteral("'s 1")), (QList<qsizetype>{3}));
    EXPECT_EQ(QVLoginItemsFilter::apply(names, QStringLiteral("%")), (QList<qsizetype>{3}));
    EXPECT_TRUE(QVLoginItemsFilter::apply(names, QStringLiteral(".*")).isEmpty());
}

// Runs the tool against a temporary home, with a fake workspace that records launches and a
// chooser that answers in place of the open panel. Tests write entries or set nextChoice, call
// open(), act on the tool and compare rows().
class LoginItemPluginTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<tw::test::TreeBuilder>(env().root());
        workspace = std::make_shared<tw::WorkspaceFake>();
        tw::Workspace::setShared(workspace);
        // Calls back at once with nextChoice, so add() has finished its work when it returns. An
        // empty choice stands for Cancel. The count shows whether a panel was asked for at all.
        QVApplicationOpenPanel::setChooser([this](QWidget *, QVApplicationOpenPanel::Completion done) {
            ++panels;
            done(nextChoice);
        });
    }
    void TearDown() override
    {
        // The tool goes first, while the workspace and the chooser it may use are still in place.
        // Both are shared by the process and must not reach the next test, the chooser above all
        // because it captures this fixture.
        tool.reset();
        QVApplicationOpenPanel::setChooser({});
        tw::Workspace::setShared(nullptr);
        TempEnvironmentTest::TearDown();
    }

    // Creates an empty folder and returns its path; the .app ending is given by the caller.
    QString app(const QString &name) { return tree->dir(QStringLiteral("Applications/") + name); }
    // An entry written the way another program would.
    void entry(const QString &file, const QString &name, const QString &target)
    {
        // The autostart folder need not exist yet in a new home. The target is quoted in Exec so
        // that a path with spaces stays one word.
        QDir().mkpath(SessionLoginItems::directory());
        tw::test::TreeBuilder(SessionLoginItems::directory())
            .file(file, (QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name
                         + QStringLiteral("\nExec=\"") + target + QStringLiteral("\"\n"))
                            .toUtf8());
    }
    // Loading the view creates the table, which select() and the row buttons need. Calling this
    // again after tool.reset() reads the list afresh.
    void open()
    {
        tool = std::make_unique<QVLoginItemPlugin>();
        tool->resize(700, 500);
        tool->loadViewIfNeeded();
    }
    // Reads the model and not the table, so it also works before the view is loaded. While a
    // search is active it gives the filtered rows only.
    QStringList rows() const
    {
        QStringList names;
        for (int row = 0; row < tool->tableModel()->rowCount(); ++row)
            names.append(tool->tableModel()->index(row, 0).data().toString());
        return names;
    }
    void select(int row) { tool->tableView()->selectRow(row); }
    // The reload comes later from the event loop, and wait() only accepts a signal sent while it
    // is waiting. The text must differ from what the field holds, since an unchanged text triggers
    // nothing. A failed ASSERT here leaves this helper only, not the calling test.
    void search(const QString &text)
    {
        QSignalSpy reloaded(tool.get(), &QVLoginItemPlugin::tableReloaded);
        tool->searchTextField()->setText(text);
        ASSERT_TRUE(reloaded.wait(5000));
    }

    std::unique_ptr<tw::test::TreeBuilder> tree;
    std::shared_ptr<tw::WorkspaceFake> workspace;
    std::unique_ptr<QVLoginItemPlugin> tool;
    QString nextChoice;
    int panels = 0;
};

// All four entries share one target, so the target cannot be what hides them. The first two are
// hidden by name and the last by its file name, as its name is just "Helper". Lower case
// "tidewell" stays, so the name comparison respects case.
TEST_F(LoginItemPluginTest, TheProductsOwnItemsNeverShow)
{
    const QString target = app(QStringLiteral("Tool.app"));
    entry(QStringLiteral("a.desktop"), QStringLiteral("Tidewell"), target);
    entry(QStringLiteral("b.desktop"), QStringLiteral("Tidewell.app"), target);
    entry(QStringLiteral("c.desktop"), QStringLiteral("tidewell"), target);
    entry(kOPXLoginHelperBundleIdentifier + QStringLiteral(".desktop"), QStringLiteral("Helper"), target);
    open();
    EXPECT_EQ(rows(), QStringList{u"tidewell"_s});
}

TEST_F(LoginItemPluginTest, AddedItemsGoWhereTheSelectionOrTheRowSays)
{
    open();
    nextChoice = app(QStringLiteral("A.app"));
    // A is added to an empty list, then B lands before it. This also shows that an added item is
    // not left selected, or B would have gone after A.
    tool->add(); // nothing selected: first
    nextChoice = app(QStringLiteral("B.app"));
    tool->add();
    EXPECT_EQ(rows(), (QStringList{u"B"_s, u"A"_s}));

    select(0); // after B
    nextChoice = app(QStringLiteral("C.app"));
    tool->add();
    EXPECT_EQ(rows(), (QStringList{u"B"_s, u"C"_s, u"A"_s}));

    // While filtered: after the selected item in the whole list.
    search(QStringLiteral("b"));
    ASSERT_EQ(rows(), QStringList{u"B"_s});
    // Row 0 of the filtered table is B. Its place in the whole list counts, so Bx goes to position
    // 1 there, between B and C.
    select(0);
    nextChoice = app(QStringLiteral("Bx.app"));
    tool->add();
    search(QString());
    EXPECT_EQ(rows(), (QStringList{u"B"_s, u"Bx"_s, u"C"_s, u"A"_s}));

    // A row's plus: after that row; a row that is gone: first.
    tool->tableView()->clearSelection();
    nextChoice = app(QStringLiteral("D.app"));
    // Row 2 is C, so D goes to position 3, before A. Row 40 is past the five rows that then exist,
    // so E goes to the top.
    tool->tableViewDidSelectedAddLoginItemButtonInCell(tool->tableView(), nullptr, 2);
    nextChoice = app(QStringLiteral("E.app"));
    tool->tableViewDidSelectedAddLoginItemButtonInCell(tool->tableView(), nullptr, 40);
    EXPECT_EQ(rows(), (QStringList{u"E"_s, u"B"_s, u"Bx"_s, u"C"_s, u"D"_s, u"A"_s}));

    // Cancel and a refused choice add nothing.
    nextChoice.clear();
    tool->add();
    // The chooser does return this path, but a plain text file is no application and is refused
    // after the panel closes.
    nextChoice = tree->file(QStringLiteral("Applications/plain.txt"), "x");
    tool->add();
    EXPECT_EQ(rows().size(), 6);
    // Six additions, one cancel and one refusal; the row buttons open the panel as well.
    EXPECT_EQ(panels, 8);

    // The order survives reopening the list.
    tool.reset();
    // The order is not alphabetical, so it has to come from something stored with the list and not
    // from the names.
    open();
    EXPECT_EQ(rows(), (QStringList{u"E"_s, u"B"_s, u"Bx"_s, u"C"_s, u"D"_s, u"A"_s}));
}

TEST_F(LoginItemPluginTest, AnAddedApplicationShowsItsOwnNameAndIsStoredUnderItsIdentity)
{
    // A bundle naming itself and its icon, and a desktop entry.
    tree->file(QStringLiteral("Applications/Scribble.app/Contents/Info.plist"),
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>com.acme.Scribble</string>"
               "<key>CFBundleName</key><string>Scribble Pad</string>"
               "<key>CFBundleIconFile</key><string>Scribble</string></dict></plist>");
    // The plist names the icon without an extension, and the stored icon is expected to be the
    // full path of this file. The content is no real image, as only the path is compared.
    const QString icon = tree->file(QStringLiteral("Applications/Scribble.app/Contents/Resources/Scribble.png"), "png");
    const QString editor = tree->file(QStringLiteral("share/applications/org.example.Editor.desktop"),
                                      "[Desktop Entry]\nType=Application\nName=Text Editor\n"
                                      "Icon=accessories-text-editor\nExec=editor %F\n");
    open();
    nextChoice = app(QStringLiteral("Scribble.app"));
    tool->add();
    nextChoice = editor;
    tool->add();
    // Nothing is selected, so the editor, added second, stands first.
    EXPECT_EQ(rows(), (QStringList{u"Text Editor"_s, u"Scribble Pad"_s}));

    // The stored files say what they start and read back as the rows do.
    const QDir autostart(SessionLoginItems::directory());
    // Stored file names come from the application's identity: the bundle identifier for a bundle,
    // the entry's own file name for a desktop entry. The displayed name plays no part in them.
    EXPECT_EQ(autostart.entryList({u"*.desktop"_s}, QDir::Files, QDir::Name),
              (QStringList{u"com.acme.Scribble.desktop"_s, u"org.example.Editor.desktop"_s}));
    // A second list object, separate from the tool's, so the values are read from what was stored.
    const auto list = SessionLoginItems::create();
    EXPECT_EQ(list->displayName(u"com.acme.Scribble.desktop"_s), u"Scribble Pad"_s);
    EXPECT_EQ(list->iconName(u"com.acme.Scribble.desktop"_s), icon);
    EXPECT_EQ(list->displayName(u"org.example.Editor.desktop"_s), u"Text Editor"_s);
    EXPECT_EQ(list->iconName(u"org.example.Editor.desktop"_s), u"accessories-text-editor"_s);

    // A second copy of the same application gets a numbered file of its own.
    nextChoice = app(QStringLiteral("Scribble.app"));
    // com.acme.Scribble.desktop is taken, so the new file gets "-2" before its extension and the
    // first one is not overwritten.
    tool->add();
    EXPECT_TRUE(autostart.exists(u"com.acme.Scribble-2.desktop"_s));
}

TEST_F(LoginItemPluginTest, TheAddButtonWithoutAListDoesNothing)
{
    // An autostart "folder" that is a file: no list at all.
    tree->dir(QStringLiteral("unused"));
    QDir().mkpath(QFileInfo(SessionLoginItems::directory()).absolutePath());
    // The parent folder is made first, then a plain file takes the place of the autostart folder,
    // so that the folder cannot be opened or created.
    tw::test::TreeBuilder(QFileInfo(SessionLoginItems::directory()).absolutePath()).file(QStringLiteral("autostart"), "x");
    open();
    EXPECT_FALSE(tool->list());
    nextChoice = app(QStringLiteral("A.app"));
    // A valid choice is waiting, so a panel count of 0 shows that add() stops before asking the
    // user.
    tool->add();
    EXPECT_EQ(panels, 0);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(LoginItemPluginTest, SearchKeepsSameNamedItemsTogether)
{
    entry(QStringLiteral("1.desktop"), QStringLiteral("Mail"), app(QStringLiteral("Mail.app")));
    entry(QStringLiteral("2.desktop"), QStringLiteral("x"), app(QStringLiteral("x.app")));
    entry(QStringLiteral("3.desktop"), QStringLiteral("Mail"), app(QStringLiteral("Mail2.app")));
    open();
    search(QStringLiteral("mai"));
    // The filtered list holds the items' file names, which keep the two "Mail" entries apart where
    // their titles cannot.
    EXPECT_EQ(tool->filteredLoginItemsList(), (QStringList{u"1.desktop"_s, u"3.desktop"_s}));
    // An apostrophe and a percent sign must pass through the search as plain text; here they match
    // nothing and the list is simply empty.
    search(QStringLiteral("it's 100%"));
    EXPECT_TRUE(rows().isEmpty());
    search(QString());
    EXPECT_EQ(rows().size(), 3);
}

TEST_F(LoginItemPluginTest, RemovalHideAndQuickLook)
{
    const QString a = app(QStringLiteral("A.app"));
    const QString b = app(QStringLiteral("B.app"));
    entry(QStringLiteral("a.desktop"), QStringLiteral("A"), a);
    entry(QStringLiteral("b.desktop"), QStringLiteral("B"), b);
    // This path is never created, which makes the item's target missing.
    entry(QStringLiteral("c.desktop"), QStringLiteral("Gone"), env().rootPath(QStringLiteral("nowhere")));
    entry(QStringLiteral("d.desktop"), QStringLiteral("D"), app(QStringLiteral("D.app")));
    open();
    tool->show();
    // A missing target stays listed (greyed) however often it is drawn.
    ASSERT_EQ(rows(), (QStringList{u"A"_s, u"B"_s, u"Gone"_s, u"D"_s}));
    EXPECT_TRUE(tool->tableModel()->index(2, 0).data(Qt::ForegroundRole).isValid());
    // Painting the table and scanning again are both repeated chances to drop the missing item;
    // the count must stay at 4.
    tool->tableView()->grab();
    tool->scan();
    EXPECT_EQ(rows().size(), 4);

    // "hide" changes only its own item.
    QAbstractTableModel *model = tool->tableModel();
    // Row 1 is b.desktop. The change is checked in the model and in the list behind it, with row 0
    // as the control.
    ASSERT_TRUE(model->setData(model->index(1, QVLoginItemPlugin::HideColumn), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model->index(1, QVLoginItemPlugin::HideColumn).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model->index(0, QVLoginItemPlugin::HideColumn).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(tool->list()->isHidden(QStringLiteral("b.desktop")));
    EXPECT_FALSE(tool->list()->isHidden(QStringLiteral("a.desktop")));

    // Quick Look reveals the targets of the selected rows, in row order.
    EXPECT_FALSE(tool->removeButton()->isEnabled());
    // Row 1 is selected before row 0, so the expected order of paths cannot come from the order of
    // selection.
    tool->tableView()->selectionModel()->select(model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tool->tableView()->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(tool->removeButton()->isEnabled());
    tool->quickLook();
    // One launch carries both paths; the items are not opened one by one.
    ASSERT_EQ(workspace->launches().size(), 1);
    EXPECT_EQ(workspace->launches().constFirst().paths, (QStringList{a, b}));

    // Remove takes the selected rows, clears the selection and disables itself.
    QObject observer;
    int summaries = 0;
    tw::NotificationCenter::defaultCenter().addObserver(&observer, kOPXStatusScreenApplicationsSummaryChangedNotification,
                                                        nullptr, [&summaries](const tw::Notification &) { ++summaries; });
    // The notification may be posted more than once, so only a minimum is checked. The entries'
    // files are deleted too, not just their rows.
    tool->remove();
    EXPECT_GE(summaries, 1);
    EXPECT_EQ(rows(), (QStringList{u"Gone"_s, u"D"_s}));
    EXPECT_FALSE(tool->removeButton()->isEnabled());
    EXPECT_FALSE(QFile::exists(SessionLoginItems::directory() + QStringLiteral("/a.desktop")));

    // A row's minus removes that row's item, selection or not.
    tool->tableViewDidSelectedRemoveLoginItemButtonInCell(tool->tableView(), nullptr, 0);
    EXPECT_EQ(rows(), QStringList{u"D"_s});
    tool->tableViewDidSelectedRemoveLoginItemButtonInCell(tool->tableView(), nullptr, -1);
    EXPECT_EQ(rows(), QStringList{u"D"_s});
}

// Also while the tool has not been shown: the list is watched from the
// tool's creation and the table shows it once it is made.
TEST_F(LoginItemPluginTest, AnEntryWrittenElsewhereAppears)
{
    // open() is not used, as it would load the view. The spy is in place before the entry is
    // written, so the reload cannot be missed.
    tool = std::make_unique<QVLoginItemPlugin>();
    QSignalSpy reloaded(tool.get(), &QVLoginItemPlugin::tableReloaded);
    entry(QStringLiteral("new.desktop"), QStringLiteral("New"), app(QStringLiteral("New.app")));
    ASSERT_TRUE(reloaded.wait(5000));
    EXPECT_EQ(rows(), QStringList{u"New"_s});
    EXPECT_FALSE(tool->tableView()) << "made before it was shown";
    // The table is made only now and must show the row that the model received earlier, without
    // another change to the folder.
    tool->loadViewIfNeeded();
    EXPECT_EQ(tool->tableView()->model()->rowCount(), 1);
}

// Items this session's desktop does not start are listed, greyed, with why:
// also those the session's reader refuses, their TryExec or Exec program
// missing.
TEST_F(LoginItemPluginTest, EachRowSaysWhetherThisSessionStartsIt)
{
    // The desktop is given as a colon-separated list of names, and one match is enough: OnlyShowIn
    // with XFCE and GNOME starts here, while NotShowIn with GNOME does not.
    const tw::test::CurrentDesktop desktop("ubuntu:GNOME");
    const QString gone = env().base() + u"/gone/program"_s;
    // Each row gives a file name, extra lines for the entry and the expected text of the starts
    // column. Rows without a fourth value run sh, so that their Exec program is found and only the
    // extra line can decide. The last two rows have no extra line and fail on Exec alone, one by
    // full path and one by bare name.
    const struct {
        const char *file;
        const char *extra;
        QString starts;
        QString program = u"sh"_s; // what Exec starts
    } rows_[] = {
        {"plain", "", u"Yes"_s},
        {"kde", "OnlyShowIn=KDE;LXQt;\n", u"No: only in KDE, LXQt"_s},
        {"gnome", "OnlyShowIn=XFCE;GNOME;\n", u"Yes"_s},
        {"not-gnome", "NotShowIn=GNOME;\n", u"No: not in GNOME"_s},
        {"off", "X-GNOME-Autostart-enabled=false\n", u"No: switched off by its own setting"_s},
        {"tryexec", "TryExec=no-such-program-anywhere\n", u"No: its TryExec program \"no-such-program-anywhere\" is not found"_s},
        {"exec", "", u"No: its program \""_s + gone + u"\" is not found"_s, gone},
        {"path", "", u"No: its program \"no-such-program-anywhere\" is not found"_s, u"no-such-program-anywhere"_s},
    };
    // The entries are written before the tool exists, so its first load already has to include
    // them.
    for (const auto &row : rows_) {
        const QString name = QString::fromLatin1(row.file);
        tw::test::TreeBuilder(SessionLoginItems::directory())
            .file(name + u".desktop"_s, (u"[Desktop Entry]\nType=Application\nName="_s + name + u"\nExec=\""_s + row.program
                                        + u"\"\n"_s + QString::fromLatin1(row.extra))
                                           .toUtf8());
    }
    open();
    QAbstractItemModel *model = tool->tableModel();
    ASSERT_EQ(model->rowCount(), int(std::size(rows_))) << "every entry is listed";
    for (const auto &row : rows_) {
        SCOPED_TRACE(row.file);
        // Rows are looked up by name, since the tool's order need not be the order of this table.
        // A name that is not listed gives -1 and ends the test.
        const int at = int(rows().indexOf(QString::fromLatin1(row.file)));
        ASSERT_GE(at, 0);
        EXPECT_EQ(model->index(at, QVLoginItemPlugin::StartsColumn).data().toString(), row.starts);
        // The title has a colour of its own exactly when the item does not start, so both a
        // missing and a needless greying fail.
        EXPECT_EQ(model->index(at, QVLoginItemPlugin::TitleColumn).data(Qt::ForegroundRole).isValid(),
                  row.starts != u"Yes"_s);
    }
}

} // namespace
