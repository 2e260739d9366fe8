/*
 * Paints one row of the disk-usage browser from the model's roles and turns a left press in its
 * check box into a new check state on the node behind the index. The static rectangle helpers take
 * the row's bounds and place the parts; checkboxFrameForBounds() serves both paint() and
 * editorEvent(), so the box reacts where it is drawn. paint() reads the scanning state and size
 * once and feeds them to both the background colour and the size text. The delegate keeps no state
 * of its own: after a toggle it emits checkStateToggled() and leaves refreshing to whoever is
 * connected.
 */
#include "Classes/Plugins/DiskUsage/ui/OPXDiskUsageCell.h"

#include "Classes/Plugins/DiskUsage/QVDiskUsageTreeModel.h"
#include "Classes/Plugins/Uninstaller/ui/OPXZuriZodarezerazCell.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/StringTable.h"
#include "core/KZPPathController.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

QRect OPXDiskUsageCell::rectForLabelColorForBounds(const QRect &bounds)
{
    // Reaches 20 past the right edge of the row; paint() intersects it with the bounds before
    // filling, so neighbouring columns are not painted over.
    return {bounds.x(), bounds.y(), bounds.width() + 20, bounds.height()};
}

QRect OPXDiskUsageCell::checkboxFrameForBounds(const QRect &bounds)
{
    return {bounds.x(), bounds.y(), 24, bounds.height()};
}

QRect OPXDiskUsageCell::iconRectForBounds(const QRect &bounds)
{
    // In a row 30 high the icon starts (30 - 20) / 2 = 5 below the top.
    return {bounds.x() + 24, bounds.y() + (bounds.height() - 20) / 2, 20, 20};
}

QRect OPXDiskUsageCell::nameRectForBounds(const QRect &bounds)
{
    return {bounds.x() + 50, bounds.y() + 1, bounds.width() - 50, 18};
}

QRect OPXDiskUsageCell::sizeRectForBounds(const QRect &bounds)
{
    // Starts 17 down yet keeps the full row height, so it reaches below the row; the text must be
    // drawn top-aligned, as paint() does, to stay inside.
    return {bounds.x() + 50, bounds.y() + 17, bounds.width() - 50, bounds.height()};
}

OPXDiskUsageCell::Background OPXDiskUsageCell::backgroundFor(qint64 scanningState, quint64 size)
{
    // This test has to come before the grey one, which would otherwise take these nodes too. A
    // scanned node of size 0 passes both and ends up green.
    if (size == 0 && scanningState != 1)
        return Background::White;
    if (scanningState != 1)
        return Background::Grey;
    // Each limit belongs to the next colour: 999 is green, 1000 yellow, 1000000 orange and
    // 1000000000 red.
    if (size < 1000ULL)
        return Background::Green;
    if (size < 1000000ULL)
        return Background::Yellow;
    if (size < 1000000000ULL)
        return Background::Orange;
    return Background::Red;
}

QColor OPXDiskUsageCell::colorFor(Background background)
{
    QColor color;
    switch (background) {
    case Background::Green:
        color = QColor(0, 255, 0);
        break;
    case Background::Yellow:
        color = QColor(255, 255, 0);
        break;
    case Background::Orange:
        color = QColor(255, 128, 0);
        break;
    case Background::Red:
        color = QColor(255, 0, 0);
        break;
    case Background::Grey:
        color = QColor(128, 128, 128);
        break;
    case Background::White:
        color = QColor(255, 255, 255);
        break;
    }
    color.setAlphaF(0.2f);
    return color;
}

QString OPXDiskUsageCell::sizeString(qint64 scanningState, quint64 size)
{
    // The same condition as the white background, so a white row carries this text, while a
    // scanned node of size 0 gets a formatted count.
    if (size == 0 && scanningState != 1)
        return tw::localizedString(QStringLiteral("Not scanned"));
    return LUNByteCountFormatter::stringFromByteCount(qint64(size), 0);
}

bool OPXDiskUsageCell::mayToggle(const QString &path)
{
    // An empty support path has to be let through explicitly: every string contains the empty
    // string, so without that test no box could be toggled.
    const QString support = KZPPathController::supportDirectoryPath();
    return support.isEmpty() || !path.contains(support);
}

QSize OPXDiskUsageCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The width stays the base delegate's; only the height is fixed.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kRowHeight);
    return size;
}

void OPXDiskUsageCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect bounds = option.rect;
    const bool highlighted = option.state & QStyle::State_Selected;
    const qint64 scanning = index.data(QVDiskUsageTreeModel::ScanningStateRole).toLongLong();
    const quint64 size = index.data(QVDiskUsageTreeModel::SizeRole).toULongLong();
    const QRect background = rectForLabelColorForBounds(bounds).intersected(bounds);
    if (highlighted)
        painter->fillRect(background, option.palette.highlight());
    else
        painter->fillRect(background, colorFor(backgroundFor(scanning, size)));

    const QString path = index.data(QVDiskUsageTreeModel::PathRole).toString();
    QVIconForNode(QString(), path).paint(painter, iconRectForBounds(bounds), Qt::AlignCenter);

    QStyleOptionButton box;
    const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    box.state = (state == Qt::Checked         ? QStyle::State_On
                 : state == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                 : QStyle::State_Off) |
                QStyle::State_Enabled;
    const QRect indicator(0, 0, 16, 16);
    // QRect::center() rounds down, so the 16 by 16 indicator has its centre at (7, 7). In a row at
    // (0, 0) and 30 high the frame's centre is (11, 14), which puts the box at (4, 7).
    box.rect = QRect(checkboxFrameForBounds(bounds).center() - indicator.center(), indicator.size());
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);

    painter->setPen(highlighted ? option.palette.color(QPalette::HighlightedText) : QColor(Qt::black));
    QFont nameFont = option.font;
    nameFont.setPixelSize(12);
    painter->setFont(nameFont);
    const QRect nameRect = nameRectForBounds(bounds);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                        nameRect.width()));
    QFont sizeFont = option.font;
    sizeFont.setPixelSize(9);
    painter->setFont(sizeFont);
    painter->drawText(sizeRectForBounds(bounds), Qt::AlignLeft | Qt::AlignTop, sizeString(scanning, size));
    painter->restore();
}

bool OPXDiskUsageCell::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    // Releases and double clicks leave here, so one press gives one toggle.
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton || !checkboxFrameForBounds(option.rect).contains(mouse->position().toPoint()))
        return false;
    auto *node = static_cast<QVDiskUsageFileNode *>(index.data(QVDiskUsageTreeModel::NodeRole).value<void *>());
    if (!node || !mayToggle(node->path()))
        return false;
    // The node must change before the signal goes out, because the connected slot reads the check
    // states to enable the Remove button.
    node->updateCheckState(node->checkState() == 0);
    emit checkStateToggled(index);
    return false; // the press still selects the row
}

bool OPXDiskUsageCell::helpEvent(QHelpEvent *, QAbstractItemView *, const QStyleOptionViewItem &, const QModelIndex &)
{
    return false;
}
