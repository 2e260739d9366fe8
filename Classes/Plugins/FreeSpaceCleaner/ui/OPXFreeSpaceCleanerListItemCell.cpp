/*
 * Draws one volume's row and turns mouse presses on it into actions. The item is reduced to a
 * state, and state and frame give a layout of rectangles. Drawing and hit testing both take their
 * rectangles from that layout, so a button is pressed where it is drawn as long as both get the
 * same frame. The status texts likewise serve both the drawing and the row height. Tracking keeps
 * the button under the mouse in m_buttonIndex, which drawing uses for the highlight and the
 * release uses to pick the action.
 */
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerListItemCell.h"

#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXProgressIndicatorDrawer.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Desktop/ui/ThemeIcon.h"
#include "Platform/Foundation/StringTable.h"
#include "core/ui/Controls/OPXColoredButtonDrawer.h"
#include "core/ui/Controls/OPXNamedImage.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QIcon>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <unistd.h>

namespace {

QString localized(const QString &key)
{
    return tw::localizedString(key);
}

// Images of the bundle, else the desktop theme's icon for the name; the grey
// stop button is the theme's stop icon drawn disabled.
QPixmap imageNamed(const QString &name, const QSize &size)
{
    if (name == QLatin1String("stop-gray-16")) {
        const QIcon stop = tw::themeIcon(name);
        if (!stop.isNull())
            return stop.pixmap(size, QIcon::Disabled);
    }
    // One number stands for the size here, the longer side; drawImage() fits the result into its
    // rectangle.
    return OPXImageNamed(name, qMax(size.width(), size.height()));
}

const QColor kDividerColor = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);

} // namespace

OPXFreeSpaceCleanerListItemCell::OPXFreeSpaceCleanerListItemCell() = default;

// Rectangles are in the frame's own coordinates. One that does not apply to the state is left
// empty, and that emptiness is how drawing and hit testing know that the element is absent.
OPXFreeSpaceCleanerListItemCell::Layout OPXFreeSpaceCleanerListItemCell::layoutForFrame(const QRectF &frame, State state,
                                                                                        bool solidState)
{
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    Layout layout;
    layout.icon = QRectF(x, y + 16, 64, 64);
    // The half point centres a line one unit wide on the last pixel row: with h = 96 it lies at
    // 95.5 and covers 95 to 96.
    layout.bottomDivider = QLineF(x, y + h - 0.5, x + w, y + h - 0.5);
    if (state == State::Running) {
        // Of the width, 70 go to the icon side and 32 to the stop button side. At w = 702 each
        // half is 300: left text 70 to 370, percentage 370 to 670, bar 70 to 670, stop button 678
        // to 694.
        const double half = (w - 102) / 2;
        layout.leftBlock = QRectF(x + 70, y + 16, half, 56);
        layout.progressBar = QRectF(x + 70, y + 40, w - 102, 16);
        layout.percentBlock = QRectF(x + 70 + half, y + 16, half, 56);
        layout.stopButton = QRectF(x + w - 24, y + 40, 16, 16);
        return layout;
    }
    // The text blocks take the row's height: a row grows to its text.
    const double blockHeight = std::max(56.0, h - 40);
    // The 40 taken off the height are 16 above and 24 below the text, the same margins rowHeight()
    // adds. A row of 96 gives blocks of 56, one of 136 gives 96.
    layout.leftBlock = QRectF(x + 70, y + 16, 180, blockHeight);
    layout.verticalDivider = QLineF(x + 257.5, y + 16, x + 257.5, y + 16 + blockHeight);
    layout.statusIcon = QRectF(x + 266, y + 16, 32, 32);
    // Ends 8 short of the clean button: at w = 700 the text runs from 306 to 512 and the button
    // starts at 520. Below 494 the width turns negative, which bodyHeight() measures as 0.
    layout.rightBlock = QRectF(x + 306, y + 16, w - 494, blockHeight);
    // A volume that went away can be cleaned no more; every other end offers
    // the next clean.
    if (state != State::Gone)
        layout.cleanButton = QRectF(x + w - 180, y + h / 2 - 16, 180, 32);
    if (solidState)
        layout.ssdMessage = QRectF(x + w - 500, y + h - 30, 500, 16);
    return layout;
}

OPXFreeSpaceCleanerListItemCell::State OPXFreeSpaceCleanerListItemCell::state() const
{
    if (!m_item)
        return State::Idle;
    // Has to come before the cleanDate test, since that date is already set when a run starts.
    if (m_item->isRunning())
        return State::Running;
    if (m_item->cleanDate().isValid()) {
        // Tested before the error, because a run that lost its volume ends with an error too and
        // would otherwise show as failed.
        if (m_item->volumeGone())
            return State::Gone;
        return m_item->error() ? State::Failed : State::Cleaned;
    }
    return State::Idle;
}

// The layout is asked for only to learn the text widths, which do not depend on the height, so the
// minimum height will do for it. A running row has a fixed layout and keeps that minimum.
double OPXFreeSpaceCleanerListItemCell::rowHeight(double width) const
{
    double height = kMinimumRowHeight;
    if (!m_item || state() == State::Running)
        return height;
    // The blocks' lines, wrapped to their widths, each below its title.
    const Layout layout = layoutForFrame(QRectF(0, 0, width, height), state(), m_item->volume().isSolidState());
    const StatusTexts texts = statusTexts();
    const double left = bodyHeight(volumeCapacity() + QLatin1Char('\n') + volumeAvailable(), layout.leftBlock.width());
    const double right = bodyHeight(texts.line, layout.rightBlock.width());
    // The taller text decides. Bodies of 30 and 90 give 130 plus the title, and layoutForFrame()
    // takes 40 off again, leaving the title plus 90. Rounding up keeps a fractional line height
    // from cutting the last line.
    return std::max(height, std::ceil(16 + kTitleHeight + std::max(left, right) + 24));
}

QFont OPXFreeSpaceCleanerListItemCell::bodyFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(12);
    font.setBold(false);
    return font;
}

double OPXFreeSpaceCleanerListItemCell::bodyHeight(const QString &body, double width)
{
    if (body.isEmpty() || width <= 0)
        return 0;
    // Measures in the application's default font, while drawTextBlock() derives its font from the
    // painter's; the height fits the drawn text when both are of the same family.
    const QFontMetricsF metrics(bodyFont(QFont()));
    // The huge height leaves the width as the only limit, so the result is the full wrapped
    // height. The wrapping flag has to match the one in drawTextBlock().
    return metrics.boundingRect(QRectF(0, 0, width, 1e6), int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), body).height();
}

QRectF OPXFreeSpaceCleanerListItemCell::buttonRect(qint64 slot, const QRectF &bounds) const
{
    // Worked out anew from the present state, so when a run starts the clean button stops
    // answering at once and the stop button begins to.
    const Layout layout = layoutForFrame(bounds, state(), m_item && m_item->volume().isSolidState());
    switch (slot) {
    case 0:
        return layout.cleanButton;
    case 2:
        return layout.stopButton;
    default:
        return {};
    }
}

qint64 OPXFreeSpaceCleanerListItemCell::mouseInButton(const QPointF &point, const QRectF &frame) const
{
    for (qint64 slot : {0, 1, 2}) {
        const QRectF rect = buttonRect(slot, frame);
        if (!rect.isEmpty() && rect.contains(point))
            return slot;
    }
    return NSNotFound;
}

OPXFreeSpaceCleanerListItemCell::Action OPXFreeSpaceCleanerListItemCell::actionForIndex(qint64 slot) const
{
    switch (slot) {
    case 0:
        return cleanAction;
    case 1:
        return suspendAction;
    case 2:
        return cancelAction;
    default:
        return {};
    }
}

bool OPXFreeSpaceCleanerListItemCell::trackPress(const QPointF &point, const QRectF &frame)
{
    return trackMove(point, frame);
}

// Returns true only when the button under the mouse has changed, that is, when the highlight needs
// a redraw. Leaving a button counts as a change, to NSNotFound.
bool OPXFreeSpaceCleanerListItemCell::trackMove(const QPointF &point, const QRectF &frame)
{
    const qint64 slot = mouseInButton(point, frame);
    if (slot == m_buttonIndex)
        return false;
    m_buttonIndex = slot;
    return true;
}

void OPXFreeSpaceCleanerListItemCell::trackRelease(const QPointF &point, const QRectF &frame)
{
    // The place of the release decides, not that of the press: letting go away from the buttons
    // runs nothing.
    trackMove(point, frame);
    if (m_buttonIndex == NSNotFound)
        return;
    // The action is copied and the index cleared before the call, so an action that redraws the
    // row or replaces the cell's actions finds the press already over.
    const Action action = actionForIndex(m_buttonIndex);
    m_buttonIndex = NSNotFound;
    if (action)
        action();
}

void OPXFreeSpaceCleanerListItemCell::drawInteriorWithFrame(QPainter &painter, const QRectF &frame) const
{
    if (!m_item)
        return;
    const State current = state();
    const bool solidState = m_item->volume().isSolidState();
    const Layout layout = layoutForFrame(frame, current, solidState);

    drawImage(painter, m_item->icon(), layout.icon);
    painter.save();
    painter.setPen(QPen(kDividerColor, 1));
    painter.drawLine(layout.bottomDivider);
    painter.restore();

    if (current == State::Running) {
        // Until the first progress above zero arrives the row says that it is preparing; after
        // that only the dots show activity here.
        drawTextBlock(painter, layout.leftBlock, volumeName(), QString(),
                      m_item->cleanProgress() > 0 ? dotIndicator() : zeroProgressMessage(), Qt::AlignLeading);
        OPXProgressIndicatorDrawer::drawWithValue(painter, m_item->cleanProgress(), layout.progressBar);
        drawTextBlock(painter, layout.percentBlock, QString(), QString(), percentMessage(), Qt::AlignTrailing);
        drawImage(painter, m_buttonIndex == 2 ? QStringLiteral("stop-16") : QStringLiteral("stop-gray-16"), layout.stopButton);
        return;
    }

    drawTextBlock(painter, layout.leftBlock, volumeName(), volumeCapacity(), volumeAvailable(), Qt::AlignLeading);
    painter.save();
    painter.setPen(QPen(kDividerColor, 1));
    painter.drawLine(layout.verticalDivider);
    painter.restore();

    const StatusTexts texts = statusTexts();
    drawImage(painter, texts.icon, layout.statusIcon);
    drawTextBlock(painter, layout.rightBlock, texts.title, texts.line, QString(), Qt::AlignLeading);
    // Empty when the volume has gone, and then there is no button text either.
    if (!layout.cleanButton.isEmpty())
        OPXColoredButtonDrawer::drawButton(painter, 3, !solidState, m_buttonIndex == 0, texts.button, layout.cleanButton);
    if (solidState) {
        painter.save();
        QFont font = painter.font();
        font.setPointSizeF(12);
        font.setBold(false);
        painter.setFont(font);
        painter.setPen(Qt::darkGray);
        painter.drawText(layout.ssdMessage, int(Qt::AlignRight | Qt::AlignVCenter),
                         localized(QStringLiteral("FSC.SSDMessage")));
        painter.restore();
    }
}

QString OPXFreeSpaceCleanerListItemCell::cleanedMessage(quint64 reservedSize, bool runAsRoot)
{
    const QString cleaned = localized(QStringLiteral("Free space has been cleaned"));
    // The reserve matters only to a process without root rights. With a reserve of 0, or as root,
    // the short sentence is the whole message.
    if (runAsRoot || reservedSize == 0)
        return cleaned;
    return cleaned + QStringLiteral(". ")
           + localized(QStringLiteral("The space reserved for the system was not overwritten."));
}

OPXFreeSpaceCleanerListItemCell::StatusTexts OPXFreeSpaceCleanerListItemCell::statusTexts() const
{
    switch (state()) {
    case State::Cleaned:
        return {QStringLiteral("GreenTick"), localized(QStringLiteral("Congratulations!")),
                cleanedMessage(m_item->volume().reservedSize(), ::geteuid() == 0), localized(QStringLiteral("Clean Now"))};
    case State::Failed:
        // The error can be read without a test because state() answers Failed only when there is
        // one.
        return {QStringLiteral("WarningRedCircle"), localized(QStringLiteral("Incomplete")),
                m_item->error()->localizedDescription, localized(QStringLiteral("Start Over"))};
    case State::Gone:
        // Gone says nothing about the error, hence the test here. The button text stays empty
        // because the layout has no clean button in this state.
        return {QStringLiteral("WarningRedCircle"), localized(QStringLiteral("Volume unmounted")),
                m_item->error() ? m_item->error()->localizedDescription : QString(), QString()};
    case State::Running:
        return {};
    default:
        return {QStringLiteral("clock"), localized(QStringLiteral("Last Clean")), resultsMessage(),
                localized(QStringLiteral("Clean Now"))};
    }
}

void OPXFreeSpaceCleanerListItemCell::drawTextBlock(QPainter &painter, const QRectF &rect, const QString &title,
                                                    const QString &lineA, const QString &lineB, Qt::Alignment alignment)
{
    // An empty lineA still leaves its line break when lineB is given, so lineB stands one line
    // lower. The running row places its dots and its percentage that way.
    QString body = lineA;
    if (!lineB.isEmpty())
        body += QLatin1Char('\n') + lineB;
    painter.save();
    const int flags = int(alignment | Qt::AlignTop | Qt::TextWordWrap);
    if (!title.isEmpty()) {
        QFont font = painter.font();
        font.setPointSizeF(13);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QFontMetricsF metrics(font);
        // The title is cut with an ellipsis instead of wrapped, because the body starts at a fixed
        // kTitleHeight below the top and a second title line would run into it.
        const QString shown = metrics.elidedText(title, Qt::ElideRight, rect.width());
        painter.drawText(QRectF(rect.x(), rect.y(), rect.width(), metrics.height()), int(alignment | Qt::AlignTop), shown);
    }
    if (!body.isEmpty()) {
        painter.setFont(bodyFont(painter.font()));
        painter.setPen(Qt::darkGray);
        // Wrapped whole: the row is as high as its longest text needs
        // (rowHeight).
        const QRectF area(rect.x(), rect.y() + kTitleHeight, rect.width(), std::max(0.0, rect.height() - kTitleHeight));
        painter.drawText(area, flags, body);
    }
    painter.restore();
}

void OPXFreeSpaceCleanerListItemCell::drawImage(QPainter &painter, const QString &name, const QRectF &rect)
{
    if (rect.isEmpty())
        return;
    const QPixmap image = imageNamed(name, rect.size().toSize());
    if (image.isNull())
        return;
    // Size in logical units: an image of 128 pixels with a device ratio of 2 counts as 64.
    QSizeF size = image.deviceIndependentSize();
    // Images are only ever shrunk. In a box of 64 by 64, one of 128 by 64 becomes 64 by 32, while
    // one of 48 by 48 keeps its size and is centred with 8 free on each side.
    if (size.width() > rect.width() || size.height() > rect.height())
        size.scale(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(), size.height());
    // The source rectangle is in the pixmap's own pixels, unlike the logical target, so a
    // high-resolution image is drawn whole.
    painter.drawPixmap(target, image, QRectF(image.rect()));
}

QString OPXFreeSpaceCleanerListItemCell::volumeName() const
{
    return m_item ? m_item->volume().localizedName() : QString();
}

// Needs an item, as volumeAvailable() does; rowHeight() and drawInteriorWithFrame() return early
// when there is none.
QString OPXFreeSpaceCleanerListItemCell::volumeCapacity() const
{
    return tw::stringWithFormat(localized(QStringLiteral("Capacity: %@")),
                                {LUNByteCountFormatter::stringFromByteCount(qint64(m_item->volume().size()), 0)});
}

QString OPXFreeSpaceCleanerListItemCell::volumeAvailable() const
{
    return tw::stringWithFormat(localized(QStringLiteral("Available: %@")),
                                {LUNByteCountFormatter::stringFromByteCount(qint64(m_item->volume().freeSize()), 0)});
}

QString OPXFreeSpaceCleanerListItemCell::zeroProgressMessage() const
{
    return localized(QStringLiteral("Preparing to clean free space")) + dotIndicator();
}

QString OPXFreeSpaceCleanerListItemCell::dotIndicator()
{
    // One step counter for every row, so the dots move together as rows are
    // redrawn on each progress report.
    static int step = 0;
    static QElapsedTimer lastStep;
    if (!lastStep.isValid())
        lastStep.start();
    else if (lastStep.elapsed() > 1000 / 3) {
        // Moves on only when more than 333 ms have passed, however often rows are drawn. The step
        // runs 0, 1, 2 and back to 0, which gives one, two, three and again one dot.
        step = (step + 1) % 3;
        lastStep.restart();
    }
    return QString(step + 1, QLatin1Char('.'));
}

qint64 OPXFreeSpaceCleanerListItemCell::percent() const
{
    // Rounded, not cut: 0.29 * 100 comes out just below 29 in floating point and would otherwise
    // show as 28.
    return m_item ? qint64(std::lround(m_item->cleanProgress() * 100)) : 0;
}

QString OPXFreeSpaceCleanerListItemCell::timeText(double seconds)
{
    // Fractions are dropped and negative times become 0. 75 seconds give "01:15"; from an hour on
    // the hours appear, so 3725 gives "01:02:05".
    const qint64 whole = qint64(std::max(0.0, seconds));
    if (whole < 3600)
        return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
    return QString::asprintf("%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
}

QString OPXFreeSpaceCleanerListItemCell::percentMessage() const
{
    QString format = localized(QStringLiteral("%d%% (Time remaining: %@)"));
    // The percentage goes in first, then the doubled sign is reduced, and only "%@" is left for
    // the formatter. At 42 percent and 75 seconds the untranslated text becomes "42% (Time
    // remaining: 01:15)".
    format.replace(QStringLiteral("%d"), QString::number(percent()));
    format.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return tw::stringWithFormat(format, {timeText(m_item ? m_item->time() : 0)});
}

QString OPXFreeSpaceCleanerListItemCell::resultsMessage() const
{
    return m_item ? resultsMessageFor(m_item->lastCleanDate(), m_item->lastCleanState()) : localized(QStringLiteral("Never"));
}

QString OPXFreeSpaceCleanerListItemCell::resultsMessageFor(const QDateTime &lastCleanDate, qint64 lastCleanState)
{
    // The date has to be tested first: a volume without a record has state 0, which would
    // otherwise pass for a success.
    if (!lastCleanDate.isValid())
        return localized(QStringLiteral("Never"));
    const QString date = QLocale().toString(lastCleanDate, QLocale::ShortFormat);
    switch (lastCleanState) {
    case 0:
        return date;
    case 1:
        return tw::stringWithFormat(QStringLiteral("%@ (%@)"), {date, localized(QStringLiteral("Canceled"))});
    case 2:
        return tw::stringWithFormat(QStringLiteral("%@ (%@)"), {date, localized(QStringLiteral("Error occurred"))});
    default:
        // A state outside 0 to 2 gives an empty line, without even the date.
        return {};
    }
}
