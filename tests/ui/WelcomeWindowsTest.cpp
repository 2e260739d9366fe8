// The windows that can open before the main window: the scan reminder, the
// welcome window and the in-product message window.

#include "Classes/IPM/ui/OPXIPMWindowController.h"
#include "core/ui/Controls/OPXActiveTextField.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Welcome/OPXPluginGroupButton.h"
#include "core/ui/Welcome/OPXReminderWindowController.h"
#include "core/ui/Welcome/OPXWelcomeWindowController.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>

namespace {

// A fixed noon, so day counts do not depend on when the test runs.
const QDateTime kNow(QDate(2026, 5, 10), QTime(12, 0), Qt::LocalTime);

struct ReminderRun {
    int code = -1;
    QList<bool> stored;
};

TEST(ReminderWindowTest, MainTextCountsWholeDaysSinceTheLastScan)
{
    // Stands in for the current time while it lives, so it is created before mainText is called.
    tw::test::FakeClock clock(kNow);
    // A null date means that no scan was ever made.
    EXPECT_EQ(OPXReminderWindowController::mainText(QDateTime()), QStringLiteral("You are yet to run Quick Cleanup scan"));
    // 36 hours are one and a half days; the half is dropped, giving 1 and not 2.
    EXPECT_EQ(OPXReminderWindowController::mainText(kNow.addSecs(-36 * 3600)),
              QStringLiteral("It has been 1 days since your last Quick Cleanup scan"));
    // A last scan three days in the future, as after the clock was set back, counts as 0 days and
    // not −3.
    EXPECT_EQ(OPXReminderWindowController::mainText(kNow.addDays(3)),
              QStringLiteral("It has been 0 days since your last Quick Cleanup scan"));
}

TEST(ReminderWindowTest, EveryWayOutEndsWithItsCodeAndStoresTheSuppressionChoice)
{
    // Starting the scan ends with 0, every other way out with 1. The suppression box is ticked for
    // one way of each kind, so the stored value has to come from the box and not from the result.
    const struct {
        const char *what;
        bool suppress;
        std::function<void(OPXReminderWindowController &)> act;
        int code;
    } rows[] = {
        {"start scan, suppressed", true, [](OPXReminderWindowController &w) { w.scanButton()->click(); }, 0},
        {"continue", false, [](OPXReminderWindowController &w) { QTest::mouseClick(w.cancelButton(), Qt::LeftButton); }, 1},
        {"close button, suppressed", true, [](OPXReminderWindowController &w) { w.close(); }, 1},
        {"escape", false, [](OPXReminderWindowController &w) { QTest::keyClick(&w, Qt::Key_Escape); }, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Declared before the window, whose callback refers to it, so that it outlives the window.
        QList<bool> stored;
        OPXReminderWindowController window(QDateTime(), [&](bool shows) { stored.append(shows); });
        QSignalSpy finished(&window, &QDialog::finished);
        // open() returns at once, unlike exec(), which would block before the row could act.
        window.open();
        // Mouse and key events are sent only once the window is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.suppressionButton()->setChecked(row.suppress);
        row.act(window);
        // Exactly one signal: closing the window after a button has ended it must not finish it
        // again.
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), row.code);
        EXPECT_EQ(window.response(), row.code);
        // The callback receives whether to keep showing the reminder, the inverse of the tick. A
        // ticked box stores a single false, an unticked one a single true.
        EXPECT_EQ(stored, QList<bool>{!row.suppress});
        EXPECT_FALSE(window.isVisible());
    }
}

TEST(ReminderWindowTest, ScanButtonIsNeverNarrowerThan180Points)
{
    OPXReminderWindowController window(QDateTime(), [](bool) {});
    // Checked without opening the window, so the minimum already holds after construction.
    EXPECT_GE(window.scanButton()->width(), 180);
}

TEST(WelcomeWindowTest, ScanGivesZeroAndSkipOrCloseGiveOne)
{
    // Skipping and closing share code 1, so whoever reads the code can tell only whether a scan
    // was asked for.
    const struct {
        const char *what;
        std::function<void(OPXWelcomeWindowController &)> act;
        int code;
    } rows[] = {
        {"run a scan", [](OPXWelcomeWindowController &w) { w.scanButton()->click(); }, 0},
        {"explore", [](OPXWelcomeWindowController &w) { w.skipButton()->click(); }, 1},
        {"close", [](OPXWelcomeWindowController &w) { w.close(); }, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        OPXWelcomeWindowController window;
        QSignalSpy finished(&window, &QDialog::finished);
        window.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        row.act(window);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), row.code);
        EXPECT_FALSE(window.isVisible());
    }
    // This window is never opened: its texts are in place from construction.
    OPXWelcomeWindowController window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Welcome to Tidewell!"));
    EXPECT_EQ(window.scanButton()->subtitle(), QStringLiteral("Start to take control of your valuable hard disk space"));
}

// Serves one HTML page to every GET on 127.0.0.1.
class PageServer : public QObject {
public:
    // Starts listening at once, so url() gives a usable address as soon as the object exists.
    explicit PageServer(QByteArray page) : m_page(std::move(page))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    // A request may arrive in pieces. They are gathered until the blank line that
                    // ends the headers; a GET has no body after it.
                    m_buffer += socket->readAll();
                    if (!m_buffer.contains("\r\n\r\n"))
                        return;
                    // Cleared before answering, so that the next request starts from an empty
                    // buffer.
                    m_buffer.clear();
                    ++requests;
                    // Content-Length is the page's size in bytes, which is what QByteArray counts.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                  + QByteArray::number(m_page.size()) + "\r\nConnection: close\r\n\r\n" + m_page);
                    // Closes after the pending bytes have been written, as the Connection: close
                    // header announces.
                    socket->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one and parallel runs do not collide. A
        // constructor cannot use ASSERT, which returns from the function.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    }
    QUrl url(const QString &path) const
    {
        // The port is known only after listen() has succeeded.
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Counts answered requests whatever their path.
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_page;
    QByteArray m_buffer;
};

TEST(IPMWindowTest, ShowsThePageThenOpensClickedLinksInTheBrowserAndCloses)
{
    PageServer server("<html><body><h1>Hello</h1><script>document.title='x'</script>"
                      "<a href=\"/offer\">Offer</a></body></html>");
    OPXIPMWindowController window;
    QList<QUrl> opened;
    // Replaces the browser with a list, so the test sees which addresses would be opened and
    // nothing starts.
    window.setLinkOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    // Created before the load begins, so the signal cannot be missed.
    QSignalSpy loaded(&window, &OPXIPMWindowController::didFinishLoad);
    window.loadIPM(OPXIPM::create(QStringLiteral("Spring offer"), server.url(QStringLiteral("/page")), QSizeF(500, 300)));
    // Waiting also runs the event loop, which the server needs because it answers from this same
    // thread.
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isModal());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Spring offer"));
    // The window takes its size from the message.
    EXPECT_EQ(window.size(), QSize(500, 300));
    EXPECT_TRUE(window.webView()->toPlainText().contains(QStringLiteral("Hello")));

    // A script link is never handed on; a page link is, and closes the window.
    emit window.webView()->anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(window.isVisible());
    emit window.webView()->anchorClicked(QUrl(QStringLiteral("/offer")));
    // The relative link is resolved against the page's address, so the opener gets a full address
    // with the server's port.
    EXPECT_EQ(opened, QList<QUrl>{server.url(QStringLiteral("/offer"))});
    EXPECT_FALSE(window.isVisible());
}

TEST(IPMWindowTest, NoMessageOrANonWebAddressShowsNothing)
{
    PageServer server("<html></html>");
    OPXIPMWindowController window;
    window.loadIPM(std::nullopt);
    // A local file address makes a message like any other here, but its scheme is not a web one,
    // so it must not be shown.
    window.loadIPM(OPXIPM::create(QStringLiteral("t"), QUrl::fromLocalFile(QStringLiteral("/etc/passwd")), QSizeF(10, 10)));
    // Gives a load or a show that was wrongly started time to appear before the checks.
    QTest::qWait(100);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(server.requests, 0);
}

} // namespace
