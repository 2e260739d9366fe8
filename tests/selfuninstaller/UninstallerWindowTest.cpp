#include "core/OPXConstants.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "SelfUninstaller/KVUNotifications.h"
#include "SelfUninstaller/KVURestorePoints.h"
#include "SelfUninstaller/ui/KVUUninstallerViewController.h"
#include "SelfUninstaller/ui/LUNAppDelegate.h"
#include "Common/LUNByteCountFormatter.h"
#include "Common/LUNServerUtil.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include <sys/stat.h>

namespace {

// Ignores the program and arguments it is given and answers with the prepared result, so a test
// decides how the privileged step ends.
class ScriptedLauncher : public KVUPrivilegedLauncher {
public:
    KVULaunchResult run(const QString &, const QStringList &) override { return result; }
    // Read when run() is called, so it has to be set before uninstall(). It stays in force for
    // later runs until it is replaced.
    KVULaunchResult result;
};

class UninstallerWindowTest : public tw::test::TempEnvironmentTest {
protected:
    // The base class goes first, since the paths from env() are used right after it.
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tw::test::TreeBuilder bundle(env().homePath(QStringLiteral("U.app")));
        bundle.file(QStringLiteral("Contents/Resources/Uninstaller.plist"),
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Applications</key>"
                    "<array><string>com.zavrin.Tidewell</string></array></dict></plist>");
        // This table holds a single key. With the product's name in place of %@ it gives "Removes
        // Tidewell.", the sentence the tests below build on.
        bundle.file(QStringLiteral("Contents/Resources/en.lproj/Localizable.strings"),
                    "\"MainViewSubtitleFormat\" = \"Removes %@.\";\n");
        tw::Bundle::setMainBundlePath(bundle.base());
        // The fake keeps the flow from depending on the programs that happen to run on the test
        // machine.
        tw::RunningApplications::setShared(std::make_shared<tw::RunningApplicationsFake>());
        KVUNotifications::setPoster([](const QString &) {});
    }
    void TearDown() override
    {
        // These three are process-wide and would leak into the next test. They are cleared before
        // the base class takes its environment down, because the main bundle path points into it.
        KVUNotifications::setPoster(nullptr);
        tw::RunningApplications::setShared(nullptr);
        tw::Bundle::setMainBundlePath(QString());
        TempEnvironmentTest::TearDown();
    }
};

TEST_F(UninstallerWindowTest, LayoutAndTexts)
{
    KVUUninstallerViewController window;
    EXPECT_EQ(window.subtitleLabel()->text(), QStringLiteral("Removes Tidewell."));
    QPushButton *cancel = window.cancelButton();
    QPushButton *uninstall = window.uninstallButton();
    // The buttons are laid out from the right edge leftwards. If the wider size hint were 88, both
    // buttons would be 100 wide: Uninstall would start at 356, Cancel at 256, and the indicator
    // would end at 253.
    EXPECT_EQ(uninstall->x() + uninstall->width(), 456) << "the right edge is kept";
    EXPECT_EQ(cancel->width(), uninstall->width());
    EXPECT_EQ(cancel->x() + cancel->width(), uninstall->x());
    EXPECT_EQ(window.indicator()->x() + window.indicator()->width(), cancel->x() - 3);
    // Both buttons take the wider of the two hints plus 12, so a longer label in either one widens
    // both.
    EXPECT_EQ(uninstall->width(), std::max(uninstall->sizeHint().width(), cancel->sizeHint().width()) + 12);

    int quits = 0;
    // Replaced before the click, so that Cancel is counted here and does not end the test program.
    window.terminate = [&] { ++quits; };
    cancel->click();
    EXPECT_EQ(quits, 1);
}

TEST_F(UninstallerWindowTest, ResultsOfTheFlow)
{
    auto launcher = std::make_shared<ScriptedLauncher>();
    KVUUninstallerViewController window(launcher);
    window.uninstaller()->setTimings(10, 200);
    QList<tw::Error> shown;
    QList<QUrl> opened;
    int quits = 0;
    window.presentError = [&](const tw::Error &e) { shown.append(e); };
    // Captured by reference: changing it later alters what openURL answers without setting the
    // callback again.
    bool browser = true;
    window.openURL = [&](const QUrl &url) {
        opened.append(url);
        return browser;
    };
    window.terminate = [&] { ++quits; };
    // One spy serves all the runs. Each wait() needs a signal that arrives after it was called, so
    // the test relies on didFinish coming from the event loop and not from within uninstall()
    // itself.
    QSignalSpy done(window.uninstaller(), &LUNUninstaller::didFinish);

    // A nonzero first field means the launch itself failed. The second field, zero here, is the
    // one that becomes the error's code in the next run.
    launcher->result = {-60006, 0, KVUPkexecLauncher::cancelledText()};
    window.uninstall();
    // Disabled as soon as uninstall() returns and enabled again by the time didFinish is seen, so
    // a second run cannot be started from the button meanwhile.
    EXPECT_FALSE(window.uninstallButton()->isEnabled());
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(window.uninstallButton()->isEnabled());
    // A dismissed prompt says so, in our sentence alone.
    ASSERT_EQ(shown.size(), 1);
    // takeFirst() also empties the list, so the next check for one error counts the next run
    // alone.
    EXPECT_EQ(KVUUninstallerViewController::errorText(shown.takeFirst()), KVUPkexecLauncher::cancelledText());

    // Here the launch succeeded and the tool ended with 2: that number is the error's code, and
    // the reason text is appended after a blank line.
    launcher->result = {0, 2, QStringLiteral("Uninstaller: refused: the tool does not lie inside the product's bundle")};
    window.uninstall();
    ASSERT_TRUE(done.wait(10000));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].code, 2);
    // The tool's own reason follows the problem.
    EXPECT_EQ(KVUUninstallerViewController::errorText(shown[0]),
              QStringLiteral("There was a problem during the uninstall.\n\n") + launcher->result.reason);
    // Neither the dismissed prompt nor the refusal quits, so the window stays for another try.
    EXPECT_EQ(quits, 0);

    QStringList messages;
    window.presentMessage = [&](const QString &message) { messages.append(message); };
    launcher->result = {0, 0, {}};
    window.uninstall();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(messages.isEmpty()) << "nothing kept is left to an administrator";
    ASSERT_EQ(opened.size(), 1);
    // The product code, then the user's language, in that order.
    const QString page = opened[0].toString();
    const QString language = LUNServerUtil::userLanguage();
    // Arguments in the wrong order would fail both checks: with the language "en" the page would
    // hold "prod=en&" and "/TW/uninstalled.html".
    EXPECT_TRUE(page.contains(QStringLiteral("prod=TW&"))) << qPrintable(page);
    EXPECT_TRUE(page.contains(QLatin1Char('/') + language + QStringLiteral("/uninstalled.html"))) << qPrintable(page);
    EXPECT_EQ(quits, 1);

    // Without a browser to open the farewell page, a word says it was done.
    browser = false;
    // The launcher still holds the successful result of the run before; only the browser's answer
    // has changed.
    window.uninstall();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Tidewell was uninstalled from this computer.")});
    messages.clear();
    // The callback noted the address even though it answered false. Dropping it brings the count
    // back to 1, so the next run has to make it 2.
    opened.removeLast();
    browser = true;

    // Kept folders of root's: the closing message names them and how to
    // remove them, before the farewell page.
    const QString folder = QStringLiteral("/home/u/Library/Application Support/Tidewell/Backups/1/it's");
    // The fourth field lists the kept folders that need an administrator. The apostrophe in the
    // name is there to test the quoting of the command below.
    launcher->result = {0, 0, {}, {folder}};
    window.uninstall();
    ASSERT_TRUE(done.wait(10000));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(opened.size(), 2);
    const QString message = messages[0];
    EXPECT_TRUE(message.startsWith(QStringLiteral("Tidewell was uninstalled and your data was kept"))) << qPrintable(message);
    // In the list the folder stands as it is, without shell quoting, set off by blank lines.
    EXPECT_TRUE(message.contains(QStringLiteral("only an administrator can remove them:\n\n") + folder + QStringLiteral("\n\n")))
        << qPrintable(message);
    // Inside single quotes an apostrophe cannot be escaped, so the quote is closed, an escaped
    // apostrophe added and the quote opened again: it's becomes 'it'\''s'. The command comes last
    // in the message, and its -- keeps a path from being read as an option.
    EXPECT_TRUE(message.endsWith(
        QStringLiteral("\nsudo rm -rf -- '/home/u/Library/Application Support/Tidewell/Backups/1/it'\\''s'")))
        << qPrintable(message);
}

// Without "Keep user data" the uninstall deletes the restore points: the
// question says how many and how large, and that the check box keeps them,
// with room for the longer text. With it, the question says that the
// settings and data stay.
TEST_F(UninstallerWindowTest, TheQuestionTellsOfTheRestorePointsItDeletes)
{
    const QString plain = QStringLiteral("Removes Tidewell.");
    // Asking the code under test for the folder puts the points exactly where it will look for
    // them.
    tw::test::TreeBuilder backups(KVURestorePoints::backupsFolder());
    struct Row {
        const char *point;  // a restore point made before the window, or none
        QByteArray content; // of the one file set aside in it
        QString question;   // with a byte count for %1
        quint64 bytes;
        bool stray = false; // a plain file laid beside them first
    } rows[] = {
        {nullptr, {}, plain, 0},
        {"2026-01-02 03:04:05 +0000", QByteArray(1500000, 's'),
         plain + QStringLiteral(" It also deletes 1 restore point (%1) holding items that other tools set aside; "
                                "“Keep user data” keeps it."),
         1500000},
        {"2026-01-03 03:04:05 +0000", QByteArray(500000, 'l'),
         plain + QStringLiteral(" It also deletes 2 restore points (%1) holding items that other tools set aside; "
                                "“Keep user data” keeps them."),
         2000000},
        {nullptr, {}, plain + QStringLiteral(" It also deletes 2 restore points (%1) holding items that other tools set aside; "
                                             "“Keep user data” keeps them."),
         2000000, true},
    };
    // The rows build on each other, as nothing is removed between them: 1,500,000 bytes in one
    // point, then 500,000 more in a second make 2,000,000 in two.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes);
        if (row.point)
            backups.file(QString::fromLatin1(row.point) + QStringLiteral("/1/home/u/Music/song.mp3"), row.content);
        // The 300,000 bytes of this file lie beside the points and not in one, so the last row
        // still expects 2 points and 2,000,000 bytes.
        if (row.stray)
            backups.file(QStringLiteral("notes.txt"), QByteArray(300000, 'n'));
        KVUUninstallerViewController window;
        // The first row's question has no %1, and QString::arg() warns when there is no marker to
        // replace, so it is compared as it stands.
        const QString question = row.bytes ? row.question.arg(LUNByteCountFormatter::stringFromByteCount(qint64(row.bytes), 0))
                                           : row.question;
        EXPECT_EQ(window.subtitleLabel()->text(), question);
        EXPECT_GE(window.keepCheckBox()->y(), window.subtitleLabel()->geometry().bottom()) << "the text overlaps the box";
        // A wrapped label needs more height the narrower it is; less than heightForWidth() would
        // cut off its last lines.
        EXPECT_GE(window.subtitleLabel()->height(), window.subtitleLabel()->heightForWidth(window.subtitleLabel()->width()));
        // Kept, the settings and data are not among what goes.
        window.keepCheckBox()->setChecked(true);
        EXPECT_EQ(window.subtitleLabel()->text(),
                  QStringLiteral("This will remove Tidewell and its helpers from this computer. Its settings and data "
                                 "(restore points among them) stay."));
        window.keepCheckBox()->setChecked(false);
        // Clearing the box brings back the full question, count and size included.
        EXPECT_EQ(window.subtitleLabel()->text(), question);
    }
}

// The lines of the user's own files that name what goes: the lists of file
// types' applications naming the entries Default Apps made, and the hide
// flags Login Items wrote into autostart entries. The question names each
// file (each list with its types), and each it cannot edit; once the tool
// removed the entries, exactly those lines go (every other byte stays), and
// the closing message names the files edited and those that could not be.
// The product's own autostart entry goes whole with the tool, unnamed.
TEST_F(UninstallerWindowTest, TheLinesItTakesFromTheUsersFilesAreNamedAndOnlyTheyGo)
{
    // The desktop's name decides which additional list is read: for GNOME that is
    // gnome-mimeapps.list, used below.
    const tw::test::CurrentDesktop desktop("GNOME");
    tw::test::TreeBuilder home(env().home());
    const QString product = home.dir(QStringLiteral("Applications/Tidewell.app"));
    // The uninstaller has to lie inside the product's bundle here, so that the autostart entry
    // pointing into that bundle can be known as the product's own.
    tw::test::TreeBuilder uninstaller(
        home.dir(QStringLiteral("Applications/Tidewell.app/Contents/Resources/Tidewell Uninstaller.app")));
    // Copied from the fixture's bundle, so this must come before the main bundle path is changed
    // below.
    uninstaller.file(QStringLiteral("Contents/Resources/Uninstaller.plist"),
                     tw::test::readAll(tw::Bundle::mainBundle().pathForResource(QStringLiteral("Uninstaller.plist"), {})));
    tw::Bundle::setMainBundlePath(uninstaller.base());
    tw::test::TreeBuilder applications(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications"));
    const QString ours = applications.file(QStringLiteral("tidewell-com.other.app.desktop"),
                                           "[Desktop Entry]\nType=Application\nName=Other\nNoDisplay=true\nExec=other %F\n"
                                           "X-Tidewell-DefaultApps=true\n");
    applications.file(QStringLiteral("bar.desktop"), "[Desktop Entry]\nType=Application\nName=Bar\nExec=bar %U\n");
    // One of ours whose id a system folder provides too: its lines then
    // name the system's entry, and stay.
    const QString shared = applications.file(QStringLiteral("tidewell-com.shared.app.desktop"),
                                             "[Desktop Entry]\nType=Application\nName=Shared\nExec=shared %F\n"
                                             "X-Tidewell-DefaultApps=true\n");
    // The same id in a system folder: after the user's copy is deleted, the id still leads to an
    // entry.
    tw::test::TreeBuilder(env().xdgDataDir() + QStringLiteral("/applications"))
        .file(QStringLiteral("tidewell-com.shared.app.desktop"), "[Desktop Entry]\nType=Application\nName=Shared\nExec=shared\n");
    // Three cases in one list: text/x-python names the shared id and stays, text/plain loses one
    // of its two entries, and image/png names nothing else and goes as a whole line. The CRLF
    // endings, the comment and the blank line show whether the rest is kept byte for byte.
    const QByteArray mine = "# my associations\r\n[Default Applications]\r\n"
                            "text/x-python=tidewell-com.shared.app.desktop;\r\n"
                            "text/plain=tidewell-com.other.app.desktop;bar.desktop;\r\n"
                            "image/png=tidewell-com.other.app.desktop;\r\n\r\n[Added Associations]\r\ntext/html=bar.desktop;\r\n";
    const QString list = home.file(QStringLiteral(".config/mimeapps.list"), mine);
    const QByteArray desktops = "[Default Applications]\ntext/x-csrc=tidewell-com.other.app.desktop;\n";
    const QString gnome = home.file(QStringLiteral(".config/gnome-mimeapps.list"), desktops);
    // Read-only, so the window has to report this list as one it cannot edit, before the uninstall
    // and after it.
    ASSERT_EQ(::chmod(QFile::encodeName(gnome).constData(), 0444), 0);
    // The flag stands between other lines, so its removal must close the gap and leave the user's
    // comment alone.
    const QByteArray notesText = "[Desktop Entry]\n# mine\nType=Application\nExec=notes\nX-Tidewell-Hide=true\nName=Notes\n";
    const QString notes = home.file(QStringLiteral(".config/autostart/notes.desktop"), notesText);
    // The flag is false here and true in the entry above: its presence counts, whatever its value.
    const QByteArray lockedText = "[Desktop Entry]\nType=Application\nExec=locked\nX-Tidewell-Hide=false\n";
    const QString locked = home.file(QStringLiteral(".config/autostart/locked.desktop"), lockedText);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
    const QByteArray plainText = "[Desktop Entry]\nType=Application\nExec=plain\n";
    const QString plain = home.file(QStringLiteral(".config/autostart/plain.desktop"), plainText);
    // This entry carries a hide flag as well, but its bundle path marks it as the product's own,
    // so it must not be listed among the edited files.
    const QString companion = home.file(QStringLiteral(".config/autostart/com.zavrin.Tidewell.LoginHelper.desktop"),
                                        "[Desktop Entry]\nType=Application\nExec=helper\nX-Tidewell-BundlePath=" + product.toUtf8()
                                            + "/Contents/Library/LoginItems/TidewellLoginHelper.app\nX-Tidewell-Hide=false\n");

    // The removal tool: the entries Default Apps made and the product's own
    // autostart entry go.
    class RemovingLauncher : public KVUPrivilegedLauncher {
    public:
        KVULaunchResult run(const QString &, const QStringList &) override
        {
            for (const QString &path : paths)
                QFile::remove(path);
            // No kept folders are returned, so the closing message can only come from the edited
            // files.
            return {0, 0, {}};
        }
        QStringList paths;
    };
    auto launcher = std::make_shared<RemovingLauncher>();
    // The user's copy of the shared entry is deleted too; its line in the list survives only
    // because of the system's copy.
    launcher->paths = {ours, shared, companion};
    KVUUninstallerViewController window(launcher);
    window.uninstaller()->setTimings(10, 200);
    const QString question = window.subtitleLabel()->text();
    // The types follow the order of the list, and text/x-python is missing because its line stays.
    EXPECT_TRUE(question.contains(QStringLiteral("go from these lists of file types' applications: ") + list
                                  + QStringLiteral(" (text/plain, image/png).")))
        << qPrintable(question);
    EXPECT_TRUE(question.contains(gnome + QStringLiteral(" cannot be edited, so its lines for text/x-csrc stay")))
        << qPrintable(question);
    EXPECT_TRUE(question.contains(QStringLiteral("go from these autostart entries: ") + notes + QLatin1Char('.')))
        << qPrintable(question);
    EXPECT_TRUE(question.contains(locked + QStringLiteral(" cannot be edited, so its lines stay"))) << qPrintable(question);
    EXPECT_FALSE(question.contains(companion)) << qPrintable(question);
    EXPECT_FALSE(question.contains(plain)) << qPrintable(question);
    EXPECT_GE(window.keepCheckBox()->y(), window.subtitleLabel()->geometry().bottom()) << "the text overlaps the box";
    // Building the window and its question only reads the files.
    EXPECT_EQ(tw::test::readAll(list), mine) << "changed before the uninstall";

    QStringList messages;
    window.presentMessage = [&](const QString &message) { messages.append(message); };
    // Answering true keeps out the message shown when no browser opens, so the single message
    // expected below is the one about the files.
    window.openURL = [](const QUrl &) { return true; };
    window.terminate = [] {};
    QStringList errors;
    window.presentError = [&](const tw::Error &error) { errors.append(error.localizedDescription); };
    QSignalSpy done(window.uninstaller(), &LUNUninstaller::didFinish);
    window.uninstall();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(errors, QStringList());
    ASSERT_EQ(messages.size(), 1);
    const QString message = messages[0];
    EXPECT_TRUE(message.contains(QStringLiteral("were removed from these lists of file types' applications: ") + list
                                 + QStringLiteral(" (text/plain, image/png).")))
        << qPrintable(message);
    EXPECT_TRUE(message.contains(gnome + QStringLiteral(" could not be edited, so its lines for text/x-csrc stay")))
        << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("were removed from these autostart entries: ") + notes + QLatin1Char('.')))
        << qPrintable(message);
    EXPECT_TRUE(message.contains(locked + QStringLiteral(" could not be edited, so its lines stay"))) << qPrintable(message);

    // In text/plain only our id and its semicolon are gone. The image/png line went together with
    // its line ending, while the blank line after it stayed.
    EXPECT_EQ(tw::test::readAll(list), QByteArray("# my associations\r\n[Default Applications]\r\n"
                                                  "text/x-python=tidewell-com.shared.app.desktop;\r\n"
                                                  "text/plain=bar.desktop;\r\n\r\n"
                                        "[Added Associations]\r\ntext/html=bar.desktop;\r\n"));
    EXPECT_EQ(tw::test::readAll(gnome), desktops);
    // The whole flag line is gone, with no empty line in its place.
    EXPECT_EQ(tw::test::readAll(notes), QByteArray("[Desktop Entry]\n# mine\nType=Application\nExec=notes\nName=Notes\n"));
    EXPECT_EQ(tw::test::readAll(locked), lockedText);
    EXPECT_EQ(tw::test::readAll(plain), plainText);
}

TEST_F(UninstallerWindowTest, DelegateShowsTheOneWindowAndClosingItQuits)
{
    LUNAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // Asserted, since the lines below use the pointer.
    ASSERT_NE(delegate.viewController(), nullptr);
    EXPECT_TRUE(delegate.viewController()->isVisible());
    // Closing is not tried here; this setting is what makes Qt quit once the last window closes.
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    // The fixture's bundle has no Info.plist to take a name from, so the title falls back to the
    // constant.
    EXPECT_EQ(delegate.viewController()->windowTitle(), kOPXUninstallerApplicationName) << "the bundle names none";
}

} // namespace
