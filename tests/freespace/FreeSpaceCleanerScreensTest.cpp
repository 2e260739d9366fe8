// The free-space wiper's screens: the cell's texts, its geometry per state
// (hidden slots have empty rectangles), button tracking (a release outside
// the pressed button sends nothing), the progress bar's fill, and the
// tool's scanning flag over two wipes.

#include "tests/support/TempEnvironment.h"

#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleaner.h"
#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleanerPreferences.h"
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerListItemCell.h"
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerViewController.h"
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerVolumeListController.h"
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXProgressIndicatorDrawer.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Extensions/OPXGenericError.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QUuid>

using namespace tw::test;
using Cell = OPXFreeSpaceCleanerListItemCell;

namespace {

// A cleaner that wipes nothing: starting it only stores the two callbacks, and the test then plays
// the wipe by hand with report() and finish(). The fixture hands these out through the item's
// cleaner factory and keeps them in a list, so a test starts an item, takes cleaners.last(), and
// sees how the cell's state, texts and buttons follow. A wipe has to be started before report() or
// finish() is called, since both call what the start stored.
class FakeCleaner : public OPXFreeSpaceCleaner {
public:
    using OPXFreeSpaceCleaner::OPXFreeSpaceCleaner;
    void startWithProgressBlock(ProgressBlock progress, CompletionBlock completion) override
    {
        m_progress = std::move(progress);
        m_completion = std::move(completion);
        m_fakeRunning = true;
    }
    bool isRunning() const override { return m_fakeRunning; }
    // Only counts the request. The run goes on until the test calls finish(), so the time between
    // asking for a stop and the wipe's end can be checked.
    void stop() override { ++stops; }
    void report(qint64 percent, double left) { m_progress(percent, left); }
    void finish(const tw::OptionalError &error)
    {
        // Cleared before the callback runs, so that a completion asking isRunning() already gets
        // false.
        m_fakeRunning = false;
        // Moved to a local first: a completion that starts this cleaner again would otherwise
        // replace the callback while it is being run.
        auto completion = std::move(m_completion);
        completion(error);
    }
    int stops = 0;

private:
    bool m_fakeRunning = false;
    ProgressBlock m_progress;
    CompletionBlock m_completion;
};

class FreeSpaceCleanerScreensTest : public TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        m_oldDomain = tw::UserDefaults::standardDomain();
        // A fresh domain for each test keeps a result stored by one from showing in another.
        // CellTexts counts on this when it expects "Never" for a new item.
        tw::UserDefaults::setStandardDomain(QStringLiteral("test.freespace.ui.") + QUuid::createUuid().toString(QUuid::Id128));
        OPXFreeSpaceCleanerListItem::setCleanerFactory([this](const QUrl &url, quint64 level) {
            auto cleaner = std::make_shared<FakeCleaner>(url, level);
            // The list shares ownership with the item, so a test can still reach a cleaner, and
            // read its stop count, whatever the item does with its own pointer.
            cleaners.append(cleaner);
            return cleaner;
        });
    }
    void TearDown() override
    {
        // The factory's lambda holds this fixture's address, so it must be gone before the fixture
        // is.
        OPXFreeSpaceCleanerListItem::setCleanerFactory(nullptr);
        tw::UserDefaults::setStandardDomain(m_oldDomain);
        TempEnvironmentTest::TearDown();
    }
    OPXFreeSpaceCleanerListItem::Ptr item() { return std::make_shared<OPXFreeSpaceCleanerListItem>(QUrl::fromLocalFile(env().base())); }
    QList<std::shared_ptr<FakeCleaner>> cleaners;

private:
    QString m_oldDomain;
};

} // namespace

TEST_F(FreeSpaceCleanerScreensTest, CellTexts)
{
    EXPECT_EQ(Cell::timeText(59), QStringLiteral("00:59"));
    // Fractions of a second are dropped, not rounded: 59.9 stays 00:59 and does not become 01:00.
    EXPECT_EQ(Cell::timeText(59.9), QStringLiteral("00:59"));
    EXPECT_EQ(Cell::timeText(3599), QStringLiteral("59:59"));
    // The hours appear only from 3600 seconds on: 3725 = 1 × 3600 + 2 × 60 + 5, while 3599 still
    // has two fields.
    EXPECT_EQ(Cell::timeText(3725), QStringLiteral("01:02:05"));

    Cell cell;
    cell.setItem(item());
    EXPECT_EQ(cell.resultsMessage(), QStringLiteral("Never"));
    EXPECT_TRUE(cell.volumeCapacity().startsWith(QStringLiteral("Capacity: ")));
    EXPECT_TRUE(cell.zeroProgressMessage().startsWith(QStringLiteral("Preparing to clean free space.")));

    cell.item()->startWithEraseLevel(0);
    cleaners.last()->report(42, 3725);
    EXPECT_EQ(cell.state(), Cell::State::Running);
    EXPECT_EQ(cell.percentMessage(), QStringLiteral("42% (Time remaining: 01:02:05)"));
    // A canceled wipe shares the Failed state with one that broke. The two are told apart by the
    // stored state number, as the rows below show.
    cleaners.last()->finish(OPX_Generic::OPX_canceled());
    EXPECT_EQ(cell.state(), Cell::State::Failed);

    // The stored last result.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000);
    // Built with the same locale and format the cell is expected to use, so the rows hold in
    // whatever language and time zone the test runs.
    const QString date = QLocale().toString(when, QLocale::ShortFormat);
    const struct {
        QDateTime date;
        qint64 state;
        QString text;
    } rows[] = {{QDateTime(), 1, QStringLiteral("Never")},
                {when, 0, date},
                {when, 1, date + QStringLiteral(" (Canceled)")},
                {when, 2, date + QStringLiteral(" (Error occurred)")},
                {when, 5, QString()}};
    // A missing date wins over the state: the first row has state 1 and still reads "Never". State
    // 0 adds nothing to the date, and the unknown state 5 gives an empty text even with a valid
    // date.
    for (const auto &row : rows)
        EXPECT_EQ(Cell::resultsMessageFor(row.date, row.state), row.text) << row.state;
}

TEST_F(FreeSpaceCleanerScreensTest, GeometryPerStateAndHiddenSlots)
{
    // The frame starts at y = 96, as a second row would, so a layout that forgets the frame's
    // origin fails here.
    const QRectF frame(0, 96, 700, 96);
    const auto idle = Cell::layoutForFrame(frame, Cell::State::Idle, false);
    EXPECT_EQ(idle.icon, QRectF(0, 112, 64, 64));
    EXPECT_EQ(idle.leftBlock, QRectF(70, 112, 180, 56));
    EXPECT_EQ(idle.verticalDivider, QLineF(257.5, 112, 257.5, 168));
    EXPECT_EQ(idle.rightBlock, QRectF(306, 112, 206, 56));
    // The button is centered in the row's height: 96 + (96 − 32) / 2 = 128. It ends at the frame's
    // right edge, 520 + 180 = 700.
    EXPECT_EQ(idle.cleanButton, QRectF(520, 128, 180, 32));
    EXPECT_TRUE(idle.ssdMessage.isEmpty());
    EXPECT_TRUE(idle.stopButton.isEmpty());
    // The half pixel puts a line one pixel wide on the row's last pixel row, between 191 and 192.
    EXPECT_EQ(idle.bottomDivider, QLineF(0, 191.5, 700, 191.5));

    EXPECT_EQ(Cell::layoutForFrame(frame, Cell::State::Cleaned, false).cleanButton, idle.cleanButton)
        << "a clean that succeeded offers the next one";
    EXPECT_TRUE(Cell::layoutForFrame(frame, Cell::State::Gone, false).cleanButton.isEmpty());
    // A taller row gives its text blocks the height.
    const auto tall = Cell::layoutForFrame(QRectF(0, 96, 700, 140), Cell::State::Cleaned, false);
    // The block is 40 lower than the row: 140 − 40 = 100 here, 96 − 40 = 56 above. The button
    // keeps its size and only moves to stay centered, 96 + (140 − 32) / 2 = 150.
    EXPECT_EQ(tall.rightBlock, QRectF(306, 112, 206, 100));
    EXPECT_EQ(tall.cleanButton, QRectF(520, 150, 180, 32));
    EXPECT_EQ(Cell::layoutForFrame(frame, Cell::State::Failed, true).ssdMessage, QRectF(200, 162, 500, 16));

    const auto running = Cell::layoutForFrame(frame, Cell::State::Running, false);
    EXPECT_EQ(running.leftBlock, QRectF(70, 112, 299, 56));
    // The bar spans both text blocks, 2 × 299 = 598, and ends at 668. The stop button follows
    // after a gap of 8.
    EXPECT_EQ(running.progressBar, QRectF(70, 136, 598, 16));
    EXPECT_EQ(running.percentBlock, QRectF(369, 112, 299, 56));
    EXPECT_EQ(running.stopButton, QRectF(676, 136, 16, 16));
    EXPECT_TRUE(running.cleanButton.isEmpty());
    EXPECT_TRUE(running.verticalDivider.isNull());

    Cell cell;
    cell.setItem(item());
    EXPECT_TRUE(cell.buttonRect(1, frame).isEmpty()) << "slot 1 is never shown";
    EXPECT_TRUE(cell.buttonRect(2, frame).isEmpty()) << "no stop button while idle";
    // Slot 0 is the clean button, which covers x 520 to 700 and y 128 to 160 in this frame. The
    // second point lies over the icon and so belongs to no button.
    EXPECT_EQ(cell.mouseInButton(QPointF(690, 144), frame), 0);
    EXPECT_EQ(cell.mouseInButton(QPointF(10, 144), frame), Cell::NSNotFound);
}

TEST_F(FreeSpaceCleanerScreensTest, ButtonTrackingSendsOnlyOnReleaseInsideThePressedButton)
{
    const QRectF frame(0, 0, 700, 96);
    int cleans = 0, cancels = 0;
    Cell cell;
    cell.setItem(item());
    cell.cleanAction = [&] { ++cleans; };
    cell.cancelAction = [&] { ++cancels; };

    EXPECT_TRUE(cell.trackPress(QPointF(600, 48), frame));
    EXPECT_EQ(cell.buttonIndex(), 0);
    // The move is still handled after the pointer has left the button, because tracking lasts
    // until the release.
    EXPECT_TRUE(cell.trackMove(QPointF(300, 48), frame));
    cell.trackRelease(QPointF(300, 48), frame);
    EXPECT_EQ(cleans, 0);
    EXPECT_EQ(cell.buttonIndex(), Cell::NSNotFound);

    cell.trackPress(QPointF(600, 48), frame);
    cell.trackRelease(QPointF(610, 50), frame);
    EXPECT_EQ(cleans, 1);

    // While running only the stop button answers.
    cell.item()->startWithEraseLevel(0);
    cell.trackPress(QPointF(600, 48), frame);
    cell.trackRelease(QPointF(600, 48), frame);
    EXPECT_EQ(cleans, 1);
    // The center of the stop button in this frame: x 676 + 8, y (96 − 16) / 2 + 8. The press at x
    // = 600 before it fell where the clean button was, which is now hidden.
    cell.trackPress(QPointF(684, 48), frame);
    cell.trackRelease(QPointF(684, 48), frame);
    EXPECT_EQ(cancels, 1);
    // No error means success, which leads to the Cleaned state.
    cleaners.last()->finish(std::nullopt);

    // A finished successful run offers Clean Now again.
    EXPECT_EQ(cell.statusTexts().button, QStringLiteral("Clean Now"));
    cell.trackPress(QPointF(600, 48), frame);
    cell.trackRelease(QPointF(600, 48), frame);
    EXPECT_EQ(cleans, 2);

    // Every state paints without a fault.
    QImage image(700, 96, QImage::Format_ARGB32);
    QPainter painter(&image);
    cell.drawInteriorWithFrame(painter, frame);
    cell.setItem(item());
    cell.drawInteriorWithFrame(painter, frame);
    cell.item()->startWithEraseLevel(3);
    cleaners.last()->report(50, 10);
    cell.drawInteriorWithFrame(painter, frame);
    cleaners.last()->finish(OPX_Generic::OPX_cannotComplete());
    cell.drawInteriorWithFrame(painter, frame);
}

// A wipe whose volume went away ends saying so, with no clean button; its
// row grows until its text shows whole at the width a 960×600 screen leaves
// the list (a row is never lower than it was).
TEST_F(FreeSpaceCleanerScreensTest, AWipeWhoseVolumeWentAwaySaysSoWhole)
{
    Cell cell;
    cell.setItem(item());
    cell.item()->startWithEraseLevel(0);
    // Asks the cleaner to stop and remembers why. The state changes only when the cleaner reports
    // its end, and then Gone wins over the error it reports.
    cell.item()->volumeWentAway();
    EXPECT_EQ(cleaners.last()->stops, 1) << "the wipe of a volume that went away goes on";
    EXPECT_EQ(cell.state(), Cell::State::Running);
    cleaners.last()->finish(OPX_Generic::OPX_cannotComplete()); // however the tool ended
    EXPECT_EQ(cell.state(), Cell::State::Gone);
    const auto texts = cell.statusTexts();
    EXPECT_EQ(texts.title, QStringLiteral("Volume unmounted"));
    EXPECT_TRUE(texts.line.startsWith(QStringLiteral("“%1” was unmounted during the wipe, so the wipe stopped. "
                                                     "Nothing of yours was touched")
                                          .arg(cell.item()->volume().localizedName())))
        << qPrintable(texts.line);
    EXPECT_TRUE(texts.button.isEmpty());
    // State 1 is the one CellTexts shows as "(Canceled)", so a later look at the last result does
    // not call this an error.
    EXPECT_EQ(OPXFreeSpaceCleanerListItem::cleanStateFromError(cell.item()->error()), 1) << "stored as stopped";

    for (const double width : {700.0, 560.0}) {
        SCOPED_TRACE(width);
        const double height = cell.rowHeight(width);
        EXPECT_GT(height, Cell::kMinimumRowHeight);
        const auto layout = Cell::layoutForFrame(QRectF(0, 0, width, height), cell.state(), false);
        // The text, wrapped at the block's own width, must fit the block's height less 23. A
        // narrower list wraps into more lines, hence the check at two widths.
        EXPECT_LE(Cell::bodyHeight(texts.line, layout.rightBlock.width()), layout.rightBlock.height() - 23);
        EXPECT_TRUE(cell.buttonRect(0, QRectF(0, 0, width, height)).isEmpty());
    }
    QImage image(700, int(cell.rowHeight(700)), QImage::Format_ARGB32);
    QPainter painter(&image);
    cell.drawInteriorWithFrame(painter, QRectF(image.rect()));
}

TEST(FreeSpaceCleanerProgressBar, FillRoundsUpAndAFullBarRoundsEveryCorner)
{
    const QRectF frame(0, 0, 104, 16);
    const struct {
        double value;
        double width;
        bool allCorners;
    } rows[] = {{-0.5, 0, false}, {0, 0, false}, {0.001, 1, false}, {0.5, 50, false}, {0.9999999, 100, true}, {1, 100, true}, {3, 100, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value);
        const auto fill = OPXProgressIndicatorDrawer::fillGeometry(row.value, frame);
        EXPECT_EQ(fill.rect.width(), row.width);
        EXPECT_EQ(fill.rect.left(), 2);
        EXPECT_EQ(fill.rect.height(), 12);
        EXPECT_EQ(fill.allCornersRounded, row.allCorners);
    }
}

TEST_F(FreeSpaceCleanerScreensTest, ScanningStaysOnUntilEveryWipeHasEnded)
{
    OPXFreeSpaceCleanerViewController tool;
    EXPECT_EQ(tool.identifier(), QStringLiteral("FreeSpaceCleaner"));
    EXPECT_EQ(OPXFreeSpaceCleanerViewController::domain(), 1);
    // The count is kept before the tool's screens are made.
    EXPECT_FALSE(tool.listController());

    // Neither cleaner is started. They serve only as two distinct senders for the notifications,
    // so the paths need not exist.
    auto first = OPXFreeSpaceCleaner::create(QUrl::fromLocalFile(QStringLiteral("/a")), 0);
    auto second = OPXFreeSpaceCleaner::create(QUrl::fromLocalFile(QStringLiteral("/b")), 0);
    auto &center = tw::NotificationCenter::defaultCenter();
    center.postNotification(OPXFreeSpaceCleanerDidStartNotification, first.get());
    center.postNotification(OPXFreeSpaceCleanerDidStartNotification, second.get());
    EXPECT_TRUE(tool.isScanning());
    EXPECT_EQ(tool.runningCleanerCount(), 2u);
    // Loading the view between the starts and the finishes shows that making the screens does not
    // reset the count.
    tool.loadViewIfNeeded();
    ASSERT_TRUE(tool.listController());
    center.postNotification(OPXFreeSpaceCleanerDidFinishNotification, first.get());
    // One of the two is still running, so a plain flag cleared by the first finish would fail
    // here.
    EXPECT_TRUE(tool.isScanning());
    center.postNotification(OPXFreeSpaceCleanerDidFinishNotification, second.get());
    EXPECT_FALSE(tool.isScanning());
    EXPECT_EQ(tool.runningCleanerCount(), 0u);
}
