#pragma once
// Draws one volume row of the free-space wiper and tracks presses on its
// buttons. A row shows, in this order of precedence: a run under way (bar,
// percentage, time left, stop button); a run of this process that ended
// because its volume went away (why, and no button); one that succeeded
// ("Clean Now"); one that failed or was stopped ("Start Over"); the stored
// last result ("Clean Now"). Texts wrap in their blocks, whole: a row is as
// high as its texts need (rowHeight). Slot 0 is the clean button, slot 1 is reserved (never
// shown), slot 2 the stop button; a slot the state does not show has an
// empty rectangle, so it can be neither hit nor drawn.
//
// Main thread. The cell keeps its row's item (shared); the actions are
// callbacks the list sets (an unset action does nothing). Coordinates are
// the table's: y grows downwards.

#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleanerListItem.h"

#include <QFont>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <limits>

class QPainter;

class OPXFreeSpaceCleanerListItemCell {
public:
    static constexpr qint64 NSNotFound = std::numeric_limits<qint64>::max();
    using Action = std::function<void()>;

    // Gone: the run ended because its volume went away (no clean button).
    enum class State { Running, Cleaned, Failed, Gone, Idle };
    // A row's least height; a row whose texts need more grows (rowHeight).
    static constexpr double kMinimumRowHeight = 96;

    // Every rectangle of a row; empty for what the state does not show.
    struct Layout {
        QRectF icon;
        QLineF bottomDivider;
        QRectF leftBlock;
        QLineF verticalDivider; // null when not drawn
        QRectF statusIcon;
        QRectF rightBlock;
        QRectF cleanButton;
        QRectF ssdMessage;
        QRectF progressBar;
        QRectF percentBlock;
        QRectF stopButton;
    };
    static Layout layoutForFrame(const QRectF &frame, State state, bool solidState);

    OPXFreeSpaceCleanerListItemCell();

    const OPXFreeSpaceCleanerListItem::Ptr &item() const { return m_item; }
    void setItem(OPXFreeSpaceCleanerListItem::Ptr item) { m_item = std::move(item); }
    Action cleanAction;
    Action suspendAction;
    Action cancelAction;
    qint64 buttonIndex() const { return m_buttonIndex; }
    void setButtonIndex(qint64 index) { m_buttonIndex = index; }

    State state() const;
    // The height the row needs at `width` to show its texts whole, wrapped
    // in their blocks: at least kMinimumRowHeight.
    double rowHeight(double width) const;
    // The height of a block's lines wrapped to `width`, in the lines' font.
    static double bodyHeight(const QString &body, double width);
    QRectF buttonRect(qint64 slot, const QRectF &bounds) const;
    // The first slot whose rectangle holds the point, or NSNotFound.
    qint64 mouseInButton(const QPointF &point, const QRectF &frame) const;
    Action actionForIndex(qint64 slot) const;

    // The press/drag/release tracking in steps: each returns true when the
    // slot under the mouse changed (the row needs repainting). release()
    // sends the action of the slot under the mouse, if any.
    bool trackPress(const QPointF &point, const QRectF &frame);
    bool trackMove(const QPointF &point, const QRectF &frame);
    void trackRelease(const QPointF &point, const QRectF &frame);

    void drawInteriorWithFrame(QPainter &painter, const QRectF &frame) const;

    // Text pieces.
    QString volumeName() const;
    QString volumeCapacity() const;
    QString volumeAvailable() const;
    QString zeroProgressMessage() const;
    static QString dotIndicator();
    QString percentMessage() const;
    QString resultsMessage() const;
    // The stored last result as shown: "Never" without a date.
    static QString resultsMessageFor(const QDateTime &lastCleanDate, qint64 lastCleanState);
    qint64 percent() const;
    // The right-hand block of a row that is not running: status image, title,
    // line under it and the button's title (empty when there is no button).
    struct StatusTexts {
        QString icon, title, line, button;
    };
    StatusTexts statusTexts() const;
    // The line of a finished wipe. Run as a user other than root, the wipe
    // cannot write the blocks the volume keeps for root; when there are any,
    // the line says they were not overwritten.
    static QString cleanedMessage(quint64 reservedSize, bool runAsRoot);
    // "MM:SS" below an hour, "HH:MM:SS" from an hour on.
    static QString timeText(double seconds);

private:
    static constexpr double kTitleHeight = 23; // a block's title, above its lines
    static QFont bodyFont(const QFont &base);
    static void drawTextBlock(QPainter &painter, const QRectF &rect, const QString &title, const QString &lineA,
                              const QString &lineB, Qt::Alignment alignment);
    static void drawImage(QPainter &painter, const QString &name, const QRectF &rect);

    OPXFreeSpaceCleanerListItem::Ptr m_item;
    qint64 m_buttonIndex = NSNotFound;
};
