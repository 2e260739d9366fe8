// The shredder's open panel itself (the real dialog, offscreen): what the user
// selects in it is exactly what the list receives.

#include "Classes/Plugins/Shredder/ui/OPXShredderOpenPanel.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

// Drives the real open dialog with key presses and mouse clicks and compares the paths it hands
// back with those clicked. A test builds its files, lets openPanelIn open the panel and enter a
// folder, selects entries with clickEntries and accepts with pressOpen; the callback's lists
// collect in chosen. The dialog fills its list in the background, so waitForEntries has to succeed
// before an entry is looked up or clicked.
class ShredderOpenPanelTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<tw::test::TreeBuilder>(env().base() + QStringLiteral("/data"));
        ShredderPlugin::setItemsChooser({}); // the real panel
        window.resize(800, 600);
        window.show();
    }
    void TearDown() override
    {
        // The dialogs are children of window, a member that outlives this function. They are
        // deleted here so that none is still showing the tree when it is released.
        for (QFileDialog *dialog : window.findChildren<QFileDialog *>())
            delete dialog;
        tree.reset();
        TempEnvironmentTest::TearDown();
    }

    // Waits until the panel's list shows every one of `names`.
    static bool waitForEntries(QFileDialog *dialog, const QStringList &names)
    {
        // "listView", like "fileNameEdit" further down, is an object name inside Qt's own widget
        // dialog. A native dialog would not offer these children, and the helper then answers
        // false.
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        QAbstractItemModel *model = view ? view->model() : nullptr;
        if (!model)
            return false;
        return QTest::qWaitFor([&] {
            // The root is fetched anew at each poll, because it changes when the dialog enters
            // another folder and rows keep arriving meanwhile.
            const QModelIndex root = view->rootIndex();
            QStringList shown;
            for (int row = 0; row < model->rowCount(root); ++row)
                shown.append(model->index(row, 0, root).data().toString());
            return std::all_of(names.begin(), names.end(), [&shown](const QString &n) { return shown.contains(n); });
        }, 10000);
    }

    // Opens the panel on the data folder and goes into `folder` as many users
    // do: its name typed in the file-name field, then Open. Answers the panel
    // once it lists `names` there (nothing may have been chosen on the way).
    QFileDialog *openPanelIn(const QString &folder, const QStringList &names)
    {
        ShredderPlugin::presentOpenPanel(&window, [this](const QStringList &paths) { chosen.append(paths); });
        // The dialog is looked up straight after the call, so presentOpenPanel has to return with
        // the dialog open rather than block until it closes.
        auto *dialog = window.findChild<QFileDialog *>();
        if (!dialog)
            return nullptr;
        dialog->setDirectory(tree->base());
        if (!waitForEntries(dialog, {folder}))
            return nullptr;
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return nullptr;
        QTest::keyClicks(name, folder);
        pressOpen(dialog);
        // Open on a typed folder name must enter that folder. A filled chosen means the folder
        // itself was handed over, and an unchanged directory means the dialog did not move; either
        // one makes the caller's ASSERT_TRUE fail.
        if (!chosen.isEmpty() || QDir::cleanPath(dialog->directory().absolutePath()) != tree->path(folder))
            return nullptr;
        return waitForEntries(dialog, names) ? dialog : nullptr;
    }

    // Finds a row by its shown name and answers an invalid index if there is none. The view must
    // already exist, which waitForEntries has checked by the time openPanelIn returns a panel.
    static QModelIndex entry(QFileDialog *dialog, const QString &name)
    {
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        QAbstractItemModel *model = view->model();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            if (model->index(row, 0, root).data().toString() == name)
                return model->index(row, 0, root);
        }
        return {};
    }

    // Clicks the entries as a user does: the first plainly, the others with Ctrl.
    static void clickEntries(QFileDialog *dialog, const QStringList &names)
    {
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        bool first = true;
        for (const QString &name : names) {
            const QModelIndex index = entry(dialog, name);
            // A failed assertion leaves this helper but not the calling test, which goes on and is
            // judged by its own checks.
            ASSERT_TRUE(index.isValid()) << name.toStdString();
            // Scrolling comes first because visualRect() is relative to the current scroll
            // position; the click could otherwise land outside the viewport.
            view->scrollTo(index);
            // Item views take mouse input on their viewport. A second plain click would replace
            // the selection, whereas Ctrl adds to it.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                              view->visualRect(index).center());
            first = false;
        }
    }

    static void pressOpen(QFileDialog *dialog)
    {
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        // Which standard button the box holds depends on the dialog's accept mode, so both are
        // tried.
        QPushButton *open = buttons->button(QDialogButtonBox::Open);
        if (!open)
            open = buttons->button(QDialogButtonBox::Save);
        ASSERT_TRUE(open);
        // A click on a disabled button does nothing, so the cause is reported here rather than
        // later as a missing choice.
        ASSERT_TRUE(open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);
    }

    QWidget window;
    std::unique_ptr<tw::test::TreeBuilder> tree;
    // One entry per callback, so a size of 1 also shows that the panel reported just once.
    QList<QStringList> chosen;
};

} // namespace

TEST_F(ShredderOpenPanelTest, TwoFilesOfOneFolderAreAddedAndNeverTheirFolder)
{
    const QString a = tree->fileOfSize(QStringLiteral("shredme/a.txt"), 1000);
    const QString secret = tree->fileOfSize(QStringLiteral("shredme/secret.bin"), 499000);
    // This neighbour is not clicked. It would turn up in the result if the panel handed over the
    // folder's whole contents.
    tree->fileOfSize(QStringLiteral("shredme/keep.txt"), 10);
    QFileDialog *dialog = openPanelIn(QStringLiteral("shredme"), {QStringLiteral("a.txt"), QStringLiteral("secret.bin")});
    ASSERT_TRUE(dialog);
    clickEntries(dialog, {QStringLiteral("a.txt"), QStringLiteral("secret.bin")});
    pressOpen(dialog);
    ASSERT_EQ(chosen.size(), 1);
    QStringList added = chosen.at(0);
    added.sort();
    EXPECT_EQ(added, (QStringList{a, secret}));
}

TEST_F(ShredderOpenPanelTest, FoldersAndFilesTogetherAreAddedAsChosen)
{
    const QString inner = tree->fileOfSize(QStringLiteral("top/inner/x.bin"), 100);
    const QString file = tree->fileOfSize(QStringLiteral("top/z.bin"), 100);
    Q_UNUSED(inner);
    QFileDialog *dialog = openPanelIn(QStringLiteral("top"), {QStringLiteral("inner"), QStringLiteral("z.bin")});
    ASSERT_TRUE(dialog);
    clickEntries(dialog, {QStringLiteral("inner"), QStringLiteral("z.bin")});
    // With entries selected, Open must accept them rather than step into inner, unlike the typed
    // name in openPanelIn. The folder is expected as one path, without x.bin inside it.
    pressOpen(dialog);
    ASSERT_EQ(chosen.size(), 1);
    // Exactly the two entries chosen, in whatever order the dialog lists them.
    QStringList added = chosen.at(0);
    added.sort();
    EXPECT_EQ(added, (QStringList{tree->path(QStringLiteral("top/inner")), file}));
}
