/*
 * Paints a browser row and turns a press on its check box into a new check state in the model.
 * Painting, tool tips and hit testing take their geometry from the same static rect functions, so
 * what is drawn and what responds move together. Everything shown is read through model roles on
 * each call, and the delegate keeps no row state of its own. A press writes to the model first and
 * then signals, which lets listeners such as the tab controller read the updated tree.
 */
#include "Classes/Plugins/Uninstaller/ui/OPXZuriZodarezerazCell.h"

#include "Classes/Plugins/Uninstaller/Nodes/QVFileSystemNode.h"
#include "Classes/Plugins/Uninstaller/QVFileSystemTreeModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImageReader>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHelpEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

// Tries the named icon first, then falls back on the path. Images loaded from files stay cached by
// name for the life of the process, so an image that later changes on disk keeps its first look.
QIcon QVIconForNode(const QString &iconName, const QString &path)
{
    if (!iconName.isEmpty()) {
        // An image file (an application's own icon) or a theme icon name;
        // an image Qt cannot read gives the generic application icon.
        static QHash<QString, QIcon> images;
        if (QDir::isAbsolutePath(iconName)) {
            auto found = images.constFind(iconName);
            if (found == images.constEnd()) {
                // The file is probed first because a QIcon built from an unreadable file is still
                // not null, so the null check below would not catch it.
                const QIcon image = QImageReader(iconName).canRead()
                                        ? QIcon(iconName)
                                        : QIcon::fromTheme(QStringLiteral("application-x-executable"));
                found = images.insert(iconName, image);
            }
            // Null here means the theme lacks the generic icon too; the path then decides.
            if (!found->isNull())
                return *found;
        } else {
            const QIcon themed = QIcon::fromTheme(iconName);
            if (!themed.isNull())
                return themed;
        }
    }
    if (path.isEmpty())
        return QIcon::fromTheme(QStringLiteral("folder"));
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(path));
}

QRect OPXZuriZodarezerazCell::checkboxFrameForBounds(const QRect &bounds)
{
    return {bounds.x(), bounds.y(), 24, bounds.height()};
}

QRect OPXZuriZodarezerazCell::iconRectForBounds(const QRect &bounds)
{
    // In a row 30 high the icon starts 5 below the top. It ends at x + 44, which leaves a gap of 6
    // before the text.
    return {bounds.x() + 24, bounds.y() + (bounds.height() - 20) / 2, 20, 20};
}

QRect OPXZuriZodarezerazCell::textRectForBounds(const QRect &bounds)
{
    return bounds.adjusted(50, 0, 0, 0);
}

QSize OPXZuriZodarezerazCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Only the height is fixed; the width stays the base delegate's.
    size.setHeight(kRowHeight);
    return size;
}

void OPXZuriZodarezerazCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    // The view shares this painter between rows, so the pen and font set below must not leak out.
    painter->save();
    const QRect bounds = option.rect;
    const bool enabled = index.flags() & Qt::ItemIsEnabled;
    const bool highlighted = option.state & QStyle::State_Selected;
    if (highlighted)
        painter->fillRect(bounds, option.palette.highlight());

    QStyleOptionButton box;
    box.rect = checkboxFrameForBounds(bounds);
    const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    box.state = (state == Qt::Checked ? QStyle::State_On
                 : state == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                 : QStyle::State_Off) |
                (enabled ? QStyle::State_Enabled : QStyle::State_None);
    const QRect indicator(0, 0, 16, 16);
    // Centres the 16 × 16 indicator in its frame: for a row at (0, 0), the centres (11, 14) and
    // (7, 7) put its corner at (4, 7). The whole 24-wide frame still takes presses.
    box.rect = QRect(box.rect.center() - indicator.center(), indicator.size());
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);

    const QString name = index.data(QVFileSystemTreeModel::DisplayNameRole).toString();
    const QRect textRect = textRectForBounds(bounds);
    painter->setPen(highlighted ? option.palette.color(QPalette::HighlightedText)
                                : option.palette.color(enabled ? QPalette::Active : QPalette::Disabled,
                                                       QPalette::Text));
    painter->setFont(option.font);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, displayedName(name, option.fontMetrics, textRect.width()));

    const QIcon icon = QVIconForNode(index.data(QVFileSystemTreeModel::IconNameRole).toString(),
                                     index.data(QVFileSystemTreeModel::PathRole).toString());
    icon.paint(painter, iconRectForBounds(bounds), Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
    painter->restore();
}

QString OPXZuriZodarezerazCell::displayedName(const QString &name, const QFontMetrics &metrics, int width)
{
    // Names of one maker share their beginning (com.example.Long…): the
    // middle goes, so that what tells them apart stays.
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}

bool OPXZuriZodarezerazCell::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        const QString name = index.data(QVFileSystemTreeModel::DisplayNameRole).toString();
        const QString path = index.data(Qt::ToolTipRole).toString();
        // Elision returns a name that fits unchanged, so a difference means it was cut. The width
        // must be the one paint() uses, or the tip would disagree with the drawn text.
        if (displayedName(name, option.fontMetrics, textRectForBounds(option.rect).width()) != name) {
            QToolTip::showText(event->globalPos(), path.isEmpty() ? name : name + QLatin1Char('\n') + path, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool OPXZuriZodarezerazCell::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonPress || !(index.flags() & Qt::ItemIsEnabled))
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton || !checkboxFrameForBounds(option.rect).contains(mouse->position().toPoint()))
        return false;
    auto *node = static_cast<QVFileSystemNode *>(index.data(QVFileSystemTreeModel::NodeRole).value<void *>());
    if (!node)
        return false;
    // Read from the node, whose mixed state is -1: a partly checked folder gives 0 and is cleared,
    // not filled.
    const qint64 next = stateAfterClick(node->checkState());
    model->setData(index, next == 1 ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    emit checkStateToggled(index);
    return false; // the press still selects the row
}
