// The Default Apps cells, the chooser and the tool over a fake handler store
// (or the XDG store where the files matter) and a fake walk.

#include "Classes/Plugins/DefaultApps/QVDefaultAppFilter.h"
#include "Classes/Plugins/DefaultApps/ui/OPXDefaultAppCells.h"
#include "Classes/Plugins/DefaultApps/ui/OPXDefaultAppEditViewController.h"
#include "Classes/Plugins/DefaultApps/ui/QVDefaultAppPlugin.h"
#include "Classes/Plugins/LoginItems/ui/QVApplicationOpenPanel.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/LaunchServices/HandlerStore.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"

#include "tests/helper/DiskSnapshot.h"
#include "tests/support/ScreenRerun.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The expected rectangles are worked out by hand, so a change of the button's size or margin has
// to be made here as well.
TEST(DefaultAppCellsTest, CrossRectSitsInsideTheTopRightCorner)
{
    using D = OPXDefaultAppApplicationCellDrawer;
    // The button is 36 wide and ends 8 short of the cell's right edge: 0 + 300 - 8 - 36 = 256. The
    // second cell starts at 10, which gives 266, and its top of 78 is kept.
    EXPECT_EQ(D::crossRectForCellRect(QRectF(0, 0, 300, 39)), QRectF(256, 0, 36, 36));
    EXPECT_EQ(D::crossRectForCellRect(QRectF(10, 78, 300, 39)), QRectF(266, 78, 36, 36));
    // A cell lower than 36 cuts the button's height to its own, here 20, while the width stays 36.
    EXPECT_EQ(D::crossRectForCellRect(QRectF(0, 0, 300, 20)), QRectF(256, 0, 36, 20));
}

// Gives a test a temporary environment with a fake handler store installed as the shared one.
// Tests about real files put the XDG store in its place; TearDown takes out whichever is
// installed. Helpers that use ASSERT only leave the helper when it fails, so the test itself goes
// on.
class DefaultAppScreensTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base comes first, because the tree is built under env().root().
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<tw::test::TreeBuilder>(env().root());
        store = std::make_shared<tw::HandlerStoreFake>();
        tw::HandlerStore::setShared(store);
    }
    void TearDown() override
    {
        // The tool goes while the shared store and the temporary files are still there. As a
        // member it would otherwise last until the fixture is destroyed, after TearDown.
        tool.reset();
        // The panel's chooser is set for the whole process, and some tests give it a lambda that
        // refers to their locals, so it must not stay for the next test.
        QVApplicationOpenPanel::setChooser({});
        tw::HandlerStore::setShared(nullptr);
        TempEnvironmentTest::TearDown();
    }
    // Makes a bundle with an identifier and no document types: an application that can be chosen,
    // but one whose property list declares no extension.
    QString bundle(const QString &name, const QString &identifier)
    {
        const QString path = tree->dir(u"Applications/"_s + name + u"/Contents"_s);
        tw::writePropertyListFile(path + u"/Info.plist"_s, QVariantMap{{u"CFBundleIdentifier"_s, identifier}},
                                  tw::PropertyListFormat::Xml);
        // The path ends in "/Contents", so its absolutePath() is the folder above, such as
        // ".../Applications/Preview.app".
        return QFileInfo(path).absolutePath();
    }
    // Paints one cell on white with its corner at 0,0, so pixel positions are cell positions and a
    // pixel that is not white was painted by the drawer.
    QImage paintApplicationCell(const QVDefaultAppObject &object, const QSize &size = QSize(300, 39))
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        OPXDefaultAppApplicationCellDrawer(object).drawInRect(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        painter.end();
        return image;
    }
    // The tool over a walk that yields these bundles.
    void openTool(const QStringList &bundles)
    {
        tool = std::make_unique<QVDefaultAppPlugin>();
        tool->resize(800, 600);
        // Makes the table and its model now, so that rows() can read them; a tool that was only
        // constructed has no table yet.
        tool->loadViewIfNeeded();
        // The factory holds its own copy of the list, because it is called when a search starts,
        // after openTool has returned. The scope it is given plays no part.
        tool->setSearchEngineClass([bundles](const QString &) {
            struct List : OPXApplicationsSearchEngineProtocol {
                QStringList paths;
                // A false from the visitor ends the walk; that is how a search stops its engine
                // early.
                void enumerate(const Visit &visit) override
                {
                    for (const QString &path : std::as_const(paths))
                        if (!visit(path))
                            return;
                }
            };
            auto engine = std::make_unique<List>();
            engine->paths = bundles;
            return engine;
        });
    }
    // Shows the tool and waits up to 10 seconds for the search this starts. The spy exists before
    // the call so that it is connected when the signal comes.
    void appear()
    {
        QSignalSpy ended(tool.get(), &QVDefaultAppPlugin::searchEnded);
        tool->pluginsViewDidAppear();
        // With no search under way no signal would come, and the wait would run into its limit.
        if (tool->defaultApplicationsFinderOperation())
            ASSERT_TRUE(ended.wait(10000));
    }
    // Reads the extensions from the first column of the model in their order there, so after a
    // filter these are just the rows that passed.
    QStringList rows() const
    {
        QStringList extensions;
        for (int row = 0; row < tool->tableModel()->rowCount(); ++row)
            extensions.append(tool->tableModel()->index(row, 0).data().toString());
        return extensions;
    }
    // Applies a filter and returns when the rows are up to date. wait() counts only signals that
    // arrive while it runs, so this relies on filtersApplied coming later, from the event loop.
    void filter(quint64 types, quint64 kinds, const QString &text)
    {
        QSignalSpy applied(tool.get(), &QVDefaultAppPlugin::filtersApplied);
        tool->applyFilterWithFileType(types, kinds, text);
        ASSERT_TRUE(applied.wait(5000));
    }
    // Like bundle(), but with one document type that lists the extensions in the given order, so a
    // walk over the bundle yields rows for them.
    QString declaring(const QString &name, const QString &identifier, const QStringList &extensions)
    {
        const QString path = tree->dir(u"Applications/"_s + name + u"/Contents"_s);
        QVariantList list;
        for (const QString &extension : extensions)
            list.append(extension);
        tw::writePropertyListFile(path + u"/Info.plist"_s,
                                  QVariantMap{{u"CFBundleIdentifier"_s, identifier},
                                              {u"CFBundleDocumentTypes"_s,
                                               QVariantList{QVariantMap{{u"CFBundleTypeExtensions"_s, list}}}}},
                                  tw::PropertyListFormat::Xml);
        return QFileInfo(path).absolutePath();
    }

    std::unique_ptr<tw::test::TreeBuilder> tree;
    // Shared with HandlerStore, so a test can set defaults here and afterwards read in changes
    // what was written through the store.
    std::shared_ptr<tw::HandlerStoreFake> store;
    // Null until a test calls openTool or makes the tool itself.
    std::unique_ptr<QVDefaultAppPlugin> tool;
};

TEST_F(DefaultAppScreensTest, PaintedRows)
{
    // Edit state: the fill, white text and the cross.
    QVDefaultAppObject editing(u"png"_s);
    editing.setIsEditingNow(true);
    const QImage edited = paintApplicationCell(editing);
    // A pixel at the lower left shows the cell's background. The same pixel is checked below for a
    // cell that is not edited, where it stays white, so the blue comes from the edit state.
    EXPECT_EQ(edited.pixelColor(1, 37), QColor(9, 80, 208));
    const OPXDefaultAppApplicationCellDrawer editDrawer(editing);
    for (const OPXTextRun &run : editDrawer.applicationNameRuns())
        EXPECT_EQ(run.color, QColor(Qt::white));
    // The cross and the pencil state would look the same if both names led to one image, so the
    // two are compared pixel by pixel.
    EXPECT_NE(OPXDefaultAppImage(u"edit_cross"_s).pixmap(32).toImage(), OPXDefaultAppImage(u"edit_icon"_s).pixmap(32).toImage());
    EXPECT_EQ(paintApplicationCell(QVDefaultAppObject(u"png"_s)).pixelColor(1, 37), QColor(Qt::white));

    // No default: the documents image, "No application found " and no brackets.
    QString text;
    for (const OPXTextRun &run : OPXDefaultAppApplicationCellDrawer(QVDefaultAppObject(u"zzqx"_s)).applicationNameRuns())
        text += run.text;
    // The runs are joined with nothing between them, so both spaces at the end come from the runs
    // themselves.
    EXPECT_EQ(text, u"No application found  "_s);
    // Something is painted on the left of the row even when there is no application whose icon
    // could be shown.
    EXPECT_NE(paintApplicationCell(QVDefaultAppObject(u"zzqx"_s)).pixelColor(18, 18), QColor(Qt::white));

    // A long name wraps and its last visible line is elided.
    const QList<OPXTextRun> runs{{QString(u"Very long application name "_s).repeated(8), OPXBoldSystemFont12(), QColor()}};
    // The name is 27 characters repeated 8 times, 216 in all, far more than the lines that fit
    // into 200 by 39 can hold.
    const OPXMultilineLayout layout = layoutMultilineInFrame(runs, QRectF(0, 0, 200, 39));
    // Stops here when the layout is too short, since constLast() below must not be called on an
    // empty list.
    ASSERT_GE(layout.lines.size(), 2);
    // 0x2026 is the ellipsis character.
    EXPECT_TRUE(layout.lines.constLast().endsWith(QChar(0x2026)));
    EXPECT_LE(layout.rect.height(), 39);
}

// Stands in for the tool as the cell's delegate and keeps the row of each reported press in order,
// so that both the number of presses and their rows can be compared.
struct EditRecorder : OPXDefaultAppTableViewDelegate {
    void tableViewDidSelectedButtonInCell(QAbstractItemView *, OPXDefaultAppApplicationCell *, qint64 row) override
    {
        rows.append(row);
    }
    QList<qint64> rows;
};

TEST_F(DefaultAppScreensTest, TheEditButtonActsAtMouseDownOnly)
{
    QStandardItemModel model(3, 2);
    // The cell finds its object under OPXDefaultAppObjectRole in column 1, the column the delegate
    // is installed for below.
    for (int row = 0; row < 3; ++row)
        model.setData(model.index(row, 1), QVariant::fromValue(QVDefaultAppObject(u"e%1"_s.arg(row))), OPXDefaultAppObjectRole);
    QTableView table;
    table.setModel(&model);
    // Rows of 39 leave room for the button's full height of 36.
    table.verticalHeader()->setDefaultSectionSize(39);
    table.setColumnWidth(1, 300);
    auto *cell = new OPXDefaultAppApplicationCell(&table);
    EditRecorder recorder;
    cell->setTableDelegate(&recorder);
    table.setItemDelegateForColumn(1, cell);
    table.resize(600, 300);
    table.show();
    // Sends the event straight to the viewport and returns once it is handled, so the recorder is
    // up to date after each call. A release reports no button as still held, as a real one does.
    const auto send = [&](QEvent::Type type, const QPoint &point) {
        QMouseEvent event(type, point, table.viewport()->mapToGlobal(point), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table.viewport(), &event);
    };
    const QRect second = table.visualRect(model.index(1, 1));
    // visualRect() is in viewport coordinates, the same ones send() uses, so the centre of the
    // button can be passed on as it is.
    const QPoint button = OPXDefaultAppApplicationCellDrawer::crossRectForCellRect(second).center().toPoint();
    // Another row is selected first: the press has to report the row under the mouse, not the
    // selected one. The second round repeats it with the pressed row already selected.
    table.selectRow(2);
    send(QEvent::MouseButtonPress, button);
    send(QEvent::MouseButtonRelease, button);
    table.selectRow(1);
    send(QEvent::MouseButtonPress, button);
    send(QEvent::MouseButtonRelease, button);
    // In a cell 300 wide this is about 90 from the left, while the button begins at about 256.
    send(QEvent::MouseButtonPress, second.center() - QPoint(60, 0)); // elsewhere in the cell
    send(QEvent::MouseButtonRelease, second.center() - QPoint(60, 0));
    // Two presses on the button give two entries. The releases and the press elsewhere add none.
    EXPECT_EQ(recorder.rows, (QList<qint64>{1, 1}));
    // A row of -1 stands for no row and is not passed to the delegate.
    cell->editButtonDidClickedForRow(-1);
    EXPECT_EQ(recorder.rows.size(), 2);
}

TEST_F(DefaultAppScreensTest, TheChooserChecksOneApplication)
{
    const QString preview = bundle(u"Preview.app"_s, u"com.apple.Preview"_s);
    const QString other = bundle(u"Other.app"_s, u"com.example.other"_s);
    store->setDefault(u"png"_s, preview);
    // The default is listed last on purpose: the chooser is expected to put it first all the same.
    store->setApplications(u"png"_s, {other, preview});

    OPXDefaultAppEditViewController chooser;
    const int initialWidth = chooser.width();
    QStringList calls;
    // Takes the place of the real change: it notes the call, writes nothing and returns true, on
    // which the chooser moves its check.
    chooser.setUpdateDefaultAppForExtensionHandler([&](const QString &path, const QString &extension, tw::UserFileChange &) {
        calls.append(extension + u"="_s + QFileInfo(path).fileName());
        return true;
    });
    chooser.setDefaultObject(QVDefaultAppObject(u"png"_s));
    // The title shows the extension in capitals, although the object holds "png".
    EXPECT_TRUE(chooser.popoverTitle()->text().contains(u"<b>PNG</b>"_s));
    ASSERT_EQ(chooser.applications().size(), 2);
    EXPECT_TRUE(chooser.applications().at(0).isDefaultApp());
    EXPECT_EQ(chooser.applications().at(0).path(), preview);
    EXPECT_FALSE(chooser.applications().at(1).isDefaultApp());

    chooser.columnChangeSelected(1);
    // The check moves but the order does not: the former default keeps row 0 until the chooser is
    // given an object again.
    EXPECT_FALSE(chooser.applications().at(0).isDefaultApp());
    EXPECT_TRUE(chooser.applications().at(1).isDefaultApp());
    // Choosing the checked row again calls the handler once more, while -1, no row, does not;
    // hence two equal calls in the list.
    chooser.columnChangeSelected(1);
    chooser.columnChangeSelected(-1);
    EXPECT_EQ(calls, (QStringList{u"png=Other.app"_s, u"png=Other.app"_s}));
    EXPECT_EQ(chooser.width(), initialWidth);

    // Nothing can open it: the notice instead of the list.
    OPXDefaultAppEditViewController empty;
    // The fake store knows neither a default nor applications for this extension.
    empty.setDefaultObject(QVDefaultAppObject(u"zzqx"_s));
    // isHidden() tells whether the widget itself was hidden, so it works although the chooser is
    // never shown. isVisible() would be false for both.
    EXPECT_TRUE(empty.tableView()->isHidden());
    EXPECT_FALSE(empty.noAppsView()->isHidden());

    OPXDefaultAppEditViewController wide;
    // An extension of 80 characters makes the title too long for the usual width, so the chooser
    // has to grow. The short "png" above left the width alone.
    wide.setDefaultObject(QVDefaultAppObject(QString(u"x"_s).repeated(80)));
    EXPECT_GT(wide.width(), initialWidth);
}

// Makes a file unwritable for this process while it lives: read-only for a
// user, immutable for root (whom the mode does not stop).
class Unwritable {
public:
    explicit Unwritable(const QString &path)
        : m_path(path)
    {
        // Keeps whether the change succeeded. It can fail, for example on a file system that has
        // no immutable flag.
        m_made = ::geteuid() == 0 ? setImmutable(true) : QFile::setPermissions(path, QFile::ReadOwner);
    }
    // Undoes only what was done. The file must be free again before the temporary folder is
    // cleared, because not even root can delete an immutable file; as a local of the test this
    // runs before TearDown.
    ~Unwritable()
    {
        if (m_made)
            ::geteuid() == 0 ? setImmutable(false) : QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    }
    // A test has to ask this before it relies on the file being unwritable.
    bool made() const { return m_made; }

private:
    // Changes the one flag and keeps the file's others: it reads the flags, sets or clears the bit
    // and writes them back. Returns false when any step fails.
    bool setImmutable(bool on) const
    {
        // Opened for reading, which is enough for the flag calls and still works when the file is
        // immutable and the flag is to be cleared.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // When the flags could not be read nothing is written, as the zero in flags would wipe the
        // others.
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    QString m_path;
    bool m_made = false;
};

// A default that cannot be written is not shown as made: the chooser's check
// stays on the default there is, and an alert says why, also for an
// application chosen in the open panel.
TEST_F(DefaultAppScreensTest, AChangeThatCannotBeWrittenIsNotShownAndSaysWhy)
{
    // Replaces the fake of SetUp, because what is tested here is the file on disk.
    tw::HandlerStore::setShared(std::make_shared<tw::XdgHandlerStore>());
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
    // file() returns the path of the entry, and with this store that path is what the chooser
    // shows as the application's path, so it can be compared directly.
    const QString viewer = tw::test::TreeBuilder(applications)
                               .file(u"viewer.desktop"_s, "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/png;\n");
    const QString other = tw::test::TreeBuilder(applications)
                              .file(u"other.desktop"_s, "[Desktop Entry]\nType=Application\nName=Other\nExec=true %f\nMimeType=image/png;\n");
    const QString list = tw::XdgHandlerStore::userMimeAppsList();
    // The comment line makes a rewrite of the file visible even where the default itself would
    // come out the same.
    const QByteArray before = "# mine\n[Default Applications]\nimage/png=viewer.desktop;\n";
    tw::test::TreeBuilder(QFileInfo(list).absolutePath()).file(u"mimeapps.list"_s, before);
    // Locked only after the text is written, and held to the end of the test.
    const Unwritable locked(list);
    if (!locked.made())
        GTEST_SKIP() << "no way to make a file unwritable here";

    openTool({declaring(u"Photos.app"_s, u"com.example.photos"_s, {u"png"_s})});
    appear();
    tool->show();
    // The row is looked up rather than assumed; indexOf gives -1 when there is none, which the
    // next line stops at.
    const qsizetype pngRow = rows().indexOf(u"png"_s);
    ASSERT_GE(pngRow, 0);
    QStringList alerts;
    // Called with each alert, so the texts can be checked after the alert has gone.
    OPXAlertPresenter::setObserver([&alerts](OPXAlert *alert) { alerts.append(alert->informativeText()); });
    // The answer has to wait in the queue before the change is tried, so that the alert is
    // answered without a user.
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    tool->tableViewDidSelectedButtonInCell(tool->tableView(), nullptr, pngRow);
    OPXDefaultAppEditViewController *chooser = tool->editViewController();
    ASSERT_TRUE(chooser);
    // Collects every checked path, not just the first, so two checks at once would fail the
    // comparison too.
    const auto checked = [chooser] {
        QStringList paths;
        for (const OPXApplication &application : chooser->applications())
            if (application.isDefaultApp())
                paths.append(application.path());
        return paths;
    };
    ASSERT_EQ(checked(), QStringList{viewer});
    // Looks for the other application's row, because its place in the list is not part of this
    // test. -1 means it is not offered.
    qsizetype row = -1;
    for (qsizetype i = 0; i < chooser->applications().size(); ++i)
        if (chooser->applications().at(i).path() == other)
            row = i;
    ASSERT_GE(row, 0);

    chooser->columnChangeSelected(int(row));
    EXPECT_EQ(checked(), QStringList{viewer});
    ASSERT_EQ(alerts.size(), 1);
    // The text has to name the file that could not be written, so the user knows where to look.
    EXPECT_TRUE(alerts.constFirst().contains(list)) << alerts.constFirst().toStdString();
    EXPECT_EQ(tw::test::readAll(list), before);
    // A newly made object asks the store again, so this is the default in force and not what the
    // chooser remembers.
    EXPECT_EQ(QVDefaultAppObject(u"png"_s).URL(), viewer);

    // The same through another application chosen in the open panel.
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    // The completion is called at once, so the choice is already handled when chooseOtherAction()
    // returns.
    QVApplicationOpenPanel::setChooser([&other](QWidget *, QVApplicationOpenPanel::Completion done) { done(other); });
    chooser->chooseOtherAction();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts.constLast().contains(list)) << alerts.constLast().toStdString();
    EXPECT_EQ(tw::test::readAll(list), before);
    EXPECT_EQ(QVDefaultAppObject(u"png"_s).URL(), viewer);

    // The observer refers to the local list of alerts and must go before that list does.
    OPXAlertPresenter::setObserver({});
    // An answer left in the queue would be given to an alert of a later test.
    OPXAlertPresenter::clearAnswers();
    chooser->window()->close();
    // Closing leaves the chooser's deletion to the event loop, and no loop runs here, so the
    // deletion is carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A link to a file that is not the user's in the way of a change is asked
// about first: no changes nothing and says nothing more; OK puts the user's
// own list, with the change and every line of what the link led to, in the
// link's place, and only then the check moves. What the link led to stays
// as it was.
TEST_F(DefaultAppScreensTest, TheChooserAsksBeforeTheUsersOwnListTakesALinksPlace)
{
    tw::HandlerStore::setShared(std::make_shared<tw::XdgHandlerStore>());
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
    const QString viewer = tw::test::TreeBuilder(applications)
                               .file(u"viewer.desktop"_s, "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/png;\n");
    const QString other = tw::test::TreeBuilder(applications)
                              .file(u"other.desktop"_s, "[Desktop Entry]\nType=Application\nName=Other\nExec=true %f\nMimeType=image/png;\n");
    // The comment and the second default have nothing to do with png. They show whether the rest
    // of the text is carried over.
    const QByteArray systemText = "# the system's\n[Default Applications]\nimage/png=viewer.desktop;\ntext/html=web.desktop;\n";
    const QString systemList = tw::test::TreeBuilder(env().xdgConfigDir()).file(u"mimeapps.list"_s, systemText);
    const QString list = tw::XdgHandlerStore::userMimeAppsList();
    // The link can only be made in a folder that exists.
    QDir().mkpath(QFileInfo(list).absolutePath());
    ASSERT_TRUE(QFile::link(systemList, list));
    // A record of the file before the change, compared at the end to show that it was not touched.
    const std::string before = tw::test::diskEntry(systemList);

    openTool({declaring(u"Photos.app"_s, u"com.example.photos"_s, {u"png"_s})});
    appear();
    tool->show();
    QStringList alerts;
    // Becomes null by itself when the alert is deleted, which is how choose() knows that the
    // question is over.
    QPointer<OPXAlert> last;
    OPXAlertPresenter::setObserver([&](OPXAlert *alert) {
        alerts.append(alert->messageText());
        last = alert;
    });
    tool->tableViewDidSelectedButtonInCell(tool->tableView(), nullptr, rows().indexOf(u"png"_s));
    OPXDefaultAppEditViewController *chooser = tool->editViewController();
    ASSERT_TRUE(chooser);
    const auto checked = [chooser] {
        QStringList paths;
        for (const OPXApplication &application : chooser->applications())
            if (application.isDefaultApp())
                paths.append(application.path());
        return paths;
    };
    int row = -1;
    for (int i = 0; i < chooser->applications().size(); ++i)
        if (chooser->applications().at(i).path() == other)
            row = i;
    ASSERT_GE(row, 0);
    // Picks the other application with the given answer ready and returns when the alert is gone.
    // Unused answers are dropped so that they can't reach the next call.
    const auto choose = [&](int answer) {
        OPXAlertPresenter::pushNextAnswer(answer);
        chooser->columnChangeSelected(row);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !last; }, 10000)) << "the question ends";
        OPXAlertPresenter::clearAnswers();
    };

    // The second button declines. The list of alerts is never emptied, so the counts here and
    // below are running totals.
    choose(OPXAlertSecondButtonReturn);
    EXPECT_EQ(alerts.size(), 1) << "the question alone";
    EXPECT_EQ(checked(), QStringList{viewer});
    EXPECT_TRUE(QFileInfo(list).isSymLink());

    choose(OPXAlertFirstButtonReturn);
    // One more question and nothing after it: a change that works shows no further alert.
    EXPECT_EQ(alerts.size(), 2) << alerts.join(u" | "_s).toStdString();
    EXPECT_EQ(checked(), QStringList{other});
    EXPECT_FALSE(QFileInfo(list).isSymLink());
    // "viewer.desktop" occurs once in the text, in the png line, so the expected list differs from
    // the system's in that line alone.
    EXPECT_EQ(tw::test::readAll(list), QByteArray(systemText).replace("viewer.desktop", "other.desktop"));
    EXPECT_EQ(QVDefaultAppObject(u"png"_s).URL(), other);
    EXPECT_EQ(tw::test::diskEntry(systemList), before);

    OPXAlertPresenter::setObserver({});
    chooser->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The chooser says which other extensions change with the one it edits:
// files of the same type.
TEST_F(DefaultAppScreensTest, TheChooserNamesTheOtherExtensionsAChangeAlsoChanges)
{
    // The fake is replaced here too, so that the answer comes from the XDG store.
    tw::HandlerStore::setShared(std::make_shared<tw::XdgHandlerStore>());
    // Returns what a chooser for this extension says besides its title and the notice for no
    // applications. It goes through the labels that are not hidden, so it does not depend on which
    // label holds the note.
    const auto note = [](const QString &extension) {
        OPXDefaultAppEditViewController chooser;
        chooser.setDefaultObject(QVDefaultAppObject(extension));
        QStringList shown;
        for (const QLabel *label : chooser.findChildren<QLabel *>())
            if (!label->isHidden() && label != chooser.popoverTitle() && !chooser.noAppsView()->isAncestorOf(label)
                && !label->text().isEmpty())
                shown.append(label->text());
        return shown.join(u' ');
    };
    const QString cpp = note(u"cpp"_s);
    for (const QString &other : {u".cxx"_s, u".cc"_s})
        EXPECT_TRUE(cpp.contains(other)) << cpp.toStdString();
    // The extension being edited is not listed among the others.
    EXPECT_FALSE(cpp.contains(u".cpp"_s)) << cpp.toStdString();
    // No label is left, so the join is empty, and Qt compares an empty string and a null one as
    // equal.
    EXPECT_EQ(note(u"png"_s), QString()) << "no other extension is of its type";
}

TEST(DefaultAppFilterTest, MasksAndText)
{
    // This test does not use the fixture, so it makes its own environment and takes the shared
    // store out again at its end.
    tw::test::TempEnvironment env;
    auto store = std::make_shared<tw::HandlerStoreFake>();
    tw::HandlerStore::setShared(store);
    // The fake does not need the application on disk. Only txt gets a default, which sets it apart
    // from the other three under the kinds mask.
    store->setDefault(u"txt"_s, u"/A/Mousepad.app"_s);
    store->setApplications(u"txt"_s, {u"/A/Mousepad.app"_s});
    const QVDefaultAppObject jpg(u"jpg"_s), mp4(u"mp4"_s), txt(u"txt"_s), zzqx(u"zzqx"_s);
    // Zero masks and an empty text let everything pass, and so do masks of all ones, even zzqx,
    // which 2 | 4 | 8 leaves out. The parts are combined with "and": kinds 8 alone drops just txt,
    // and together with types 8 nothing is left.
    struct Row {
        quint64 types, kinds;
        // Looked for without regard to case in the extension and in the application's name: "JP"
        // finds jpg, "MOUSE" finds txt through Mousepad. Quote and percent sign are plain
        // characters, not wildcards.
        QString text;
        QList<bool> pass; // jpg, mp4, txt, zzqx
    } rows[] = {
        {0, 0, {}, {true, true, true, true}},
        {QVDefaultAppFilter::kAllOnes, QVDefaultAppFilter::kAllOnes, {}, {true, true, true, true}},
        {2 | 4 | 8, 0, {}, {true, true, true, false}},
        {2, 0, {}, {true, false, false, false}},
        {8, 8, {}, {false, false, false, false}},
        {0, 8, {}, {true, true, false, true}},
        {0, 0, u"MOUSE"_s, {false, false, true, false}},
        {0, 0, u"JP"_s, {true, false, false, false}},
        {0, 0, u"'%"_s, {false, false, false, false}},
    };
    for (const Row &row : rows) {
        const auto predicates = QVDefaultAppFilter::predicates(row.types, row.kinds, row.text);
        const QList<bool> got{QVDefaultAppFilter::passes(predicates, jpg), QVDefaultAppFilter::passes(predicates, mp4),
                              QVDefaultAppFilter::passes(predicates, txt), QVDefaultAppFilter::passes(predicates, zzqx)};
        EXPECT_EQ(got, row.pass) << row.types << " " << row.kinds << " " << row.text.toStdString();
    }
    // A test name the filter does not know is answered with no.
    EXPECT_FALSE(QVDefaultAppFilter::answersYes(zzqx, u"noSuchTest"_s));
    tw::HandlerStore::setShared(nullptr);
}

TEST_F(DefaultAppScreensTest, TheToolSearchesOnceFiltersAndEdits)
{
    // "JPG" and "jpg" are one extension to the table, which keeps the spelling found first.
    const QString photos = declaring(u"Photos.app"_s, u"com.example.photos"_s, {u"png"_s, u"JPG"_s, u"jpg"_s});
    const QString notes = declaring(u"Notes.app"_s, u"com.example.notes"_s, {u"txt"_s, u"zzqx"_s});
    store->setDefault(u"txt"_s, notes);
    store->setApplications(u"txt"_s, {notes});
    openTool({photos, notes});
    appear();
    // Four rows from five declared extensions. JPG stands before png although it was declared
    // after it, so the rows are sorted.
    EXPECT_EQ(rows(), (QStringList{u"JPG"_s, u"png"_s, u"txt"_s, u"zzqx"_s}));
    EXPECT_EQ(tool->numberOfExtensionsNumberLabel()->text(), u"4"_s);
    tool->pluginsViewDidDisappear();
    tool->pluginsViewDidAppear(); // not again
    // No operation means that the second appearance started no search.
    EXPECT_FALSE(tool->defaultApplicationsFinderOperation());

    filter(0, 0, u"NOTES"_s); // the application's name
    EXPECT_EQ(rows(), QStringList{u"txt"_s});
    filter(0, 0, u"Pn"_s);
    EXPECT_EQ(rows(), QStringList{u"png"_s});
    filter(2, 0, QString());
    EXPECT_EQ(rows(), (QStringList{u"JPG"_s, u"png"_s}));
    // The label keeps counting all extensions found, although two rows are shown.
    EXPECT_EQ(tool->numberOfExtensionsNumberLabel()->text(), u"4"_s); // what the search found
    tool->clearAllFilters();
    // Read without waiting: the rows are back when clearAllFilters() returns.
    EXPECT_EQ(rows().size(), 4);

    // One chooser and one edit row at a time.
    tool->show();
    // Row 2 is txt. The cell may be null, as the row alone decides what is edited.
    tool->tableViewDidSelectedButtonInCell(tool->tableView(), nullptr, 2);
    EXPECT_TRUE(tool->isChooserOpen());
    EXPECT_EQ(tool->lastEditIndex(), 2);
    EXPECT_TRUE(tool->tableModel()->index(2, 1).data(OPXDefaultAppObjectRole).value<QVDefaultAppObject>().isEditingNow());
    // While a chooser is open, a press on another row is ignored, and so is the invalid row -1.
    tool->tableViewDidSelectedButtonInCell(tool->tableView(), nullptr, 0);
    tool->tableViewDidSelectedButtonInCell(tool->tableView(), nullptr, -1);
    EXPECT_EQ(tool->lastEditIndex(), 2);
    ASSERT_TRUE(tool->editViewController());

    // Cancel in the open panel changes nothing.
    QVApplicationOpenPanel::setChooser([](QWidget *, QVApplicationOpenPanel::Completion done) { done(QString()); });
    tool->editViewController()->chooseOtherAction();
    EXPECT_TRUE(store->changes.isEmpty());

    tool->editViewController()->window()->close(); // a click outside
    // Runs the pending deletion of the chooser, after which the tool has to have left its edit
    // state, as checked next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tool->isChooserOpen());
    EXPECT_FALSE(tool->lastEditIndex());
    EXPECT_FALSE(tool->tableModel()->index(2, 1).data(OPXDefaultAppObjectRole).value<QVDefaultAppObject>().isEditingNow());
}

// On a 960×600 screen without a window manager, the chooser of a row near
// the screen's bottom opens inside the screen, "Choose other application…"
// on it.
TEST_F(DefaultAppScreensTest, TheChooserOfARowNearTheBottomOpensInsideTheScreen)
{
    // Set only for the second run, so it tells the two runs apart: the first one starts the test
    // again on a small screen and returns, the second does the checks.
    static constexpr char kOnSmallScreen[] = "TW_TEST_DEFAULTAPPS_SMALL_SCREEN";
    if (!qEnvironmentVariableIsSet(kOnSmallScreen)) {
        tw::test::rerunOnScreenOfSize(kOnSmallScreen, QSize(960, 600));
        return;
    }
    openTool({declaring(u"Photos.app"_s, u"com.example.photos"_s, {u"png"_s, u"jpg"_s})});
    appear();
    // 420 + 180 = 600, so the tool's lower edge lies on the screen's, and a chooser placed below
    // the last row would reach outside.
    tool->setGeometry(0, 420, 960, 180);
    tool->show();
    const qsizetype last = rows().size() - 1;
    ASSERT_GE(last, 0);
    tool->tableViewDidSelectedButtonInCell(tool->tableView(), nullptr, last);
    ASSERT_TRUE(tool->editViewController());
    // The frame is measured with any window decoration, since that has to fit on the screen as
    // well.
    const QRect frame = tool->editViewController()->window()->frameGeometry();
    EXPECT_TRUE(QRect(0, 0, 960, 600).contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
}

// A tool that goes while its search runs takes the search with it: the search
// stops and has ended when the tool is gone, so nothing of it reads what its
// owner has freed since. The walk here is held at a gate until the search is
// cancelled (or, without a cancel, until the test has freed what it reads).
TEST_F(DefaultAppScreensTest, ASearchEndsWithItsTool)
{
    const QString photos = declaring(u"Photos.app"_s, u"com.example.photos"_s, {u"png"_s});
    // Two paths, so that a walk that goes on after the cancel would show as a second visit.
    auto paths = std::make_unique<QStringList>(QStringList{photos, photos});
    const QStringList *walked = paths.get();
    // Tells the test that the walk has begun. A promise can be set only once, so the walk may run
    // only once.
    std::promise<void> entered;
    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    // Atomic because the walk counts on its own thread while the test reads here.
    std::atomic<int> visitsAfterGate{0};
    // Made without openTool, which would load the view; the table must still be missing until
    // scan().
    tool = std::make_unique<QVDefaultAppPlugin>();
    tool->setSearchEngineClass([&, walked](const QString &) {
        struct Held : OPXApplicationsSearchEngineProtocol {
            std::function<void(const Visit &)> body;
            void enumerate(const Visit &visit) override { body(visit); }
        };
        auto engine = std::make_unique<Held>();
        engine->body = [&, walked](const OPXApplicationsSearchEngineProtocol::Visit &visit) {
            entered.set_value();
            opened.wait();
            for (const QString &path : *walked) {
                ++visitsAfterGate;
                // The visitor returns false once the search is cancelled, so a walk stopped in
                // time has counted one visit at most.
                if (!visit(path))
                    return;
            }
        };
        return engine;
    });
    EXPECT_FALSE(tool->tableView()) << "made before it was shown or searched";
    tool->scan();
    ASSERT_TRUE(tool->tableView()) << "a search fills the screen";
    // This reference keeps the search object alive after the tool has gone, so its state can still
    // be asked.
    const std::shared_ptr<OPXDefaultAppEnumeratorSearch> search = tool->defaultApplicationsFinderOperation();
    ASSERT_TRUE(search);
    // Makes sure the walk stands at the gate, so that a running search is cancelled and not one
    // still waiting to start.
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    std::atomic<bool> testDone{false};
    std::once_flag openOnce;
    // The gate has to be opened from another thread, because this one is inside tool.reset() while
    // that waits for the search. It opens on the cancel, at the end of the test or after 30
    // seconds, so the test cannot hang.
    std::thread opener([&] {
        QDeadlineTimer deadline(30000);
        while (!search->isCancelled() && !testDone.load() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::call_once(openOnce, [&] { gate.set_value(); });
    });
    tool.reset();
    // Taken straight after the reset. Asked after waitUntilFinished() below, it would be true in
    // any case.
    const bool endedWithTheTool = search->isFinished();
    paths.reset(); // what the walk reads goes with its owner
    // Lets the opener finish even if no cancel came, so that join() returns.
    testDone = true;
    opener.join();
    // The walk uses locals of this test by reference, so the test must not return before it has
    // ended.
    search->waitUntilFinished();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(endedWithTheTool);
    EXPECT_TRUE(search->isCancelled());
    EXPECT_LE(visitsAfterGate.load(), 1) << "the walk goes on after the cancel";
}

} // namespace
