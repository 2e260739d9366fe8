// Pixel checks of the Quick Cleanup screens a new user reads: a selected
// results row keeps its "Details" link readable, and the customise sheet's
// On/Off switches show their state by colour and side.
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupCells.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupTunerWindowController.h"
#include "core/ui/Controls/OPXQtDesign.h"
#include "tests/support/WidgetImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {

// How far apart two colours are to the eye (a rough luminance difference).
int lightnessGap(const QColor &a, const QColor &b)
{
    return qAbs(qGray(a.rgb()) - qGray(b.rgb()));
}

int colourDistance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// The row as the results list shows it: a shown outline view with the
// results cell, the row selected or not, grabbed from the view (520 by 52).
QImage drawResultsRow(bool selected)
{
    QStandardItemModel model(1, 1);
    const QModelIndex index = model.index(0, 0);
    model.setData(index, QStringLiteral("Caches"));
    model.setData(index, QStringLiteral("12 items"), OPXPluginGroupCellDelegate::kSubtitleRole);
    model.setData(index, QStringLiteral("Details"), OPXPluginGroupCellDelegate::kLinkRole);
    QTreeView view;
    view.setFrameShape(QFrame::NoFrame);
    view.setHeaderHidden(true);
    view.setRootIsDecorated(false);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setModel(&model);
    OPXPluginGroupCellDelegate cell;
    view.setItemDelegate(&cell);
    view.resize(520, 2 * 52);
    view.show();
    QApplication::setActiveWindow(&view);
    if (!QTest::qWaitForWindowActive(&view))
        return {};
    if (selected)
        view.selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QRect row = view.visualRect(index);
    if (row.size() != QSize(520, 52))
        return {};
    return view.viewport()->grab(row).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The link's pixels: the right end of the row, where it is drawn.
QList<QColor> linkPixels(const QImage &image)
{
    QList<QColor> pixels;
    const QSizeF link = OPXPluginGroupCellDelegate::linkSize(QStringLiteral("Details"));
    const int left = int(image.width() - 20 - link.width()) - 12;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = qMax(0, left); x < image.width() - 8; ++x)
            pixels << QColor(image.pixel(x, y));
    }
    return pixels;
}

} // namespace

TEST(QuickCleanupLook, SelectedRowKeepsItsDetailsLinkReadable)
{
    const QColor linkColor = OPXToQColor(OPXDesignDefines::linkColor());
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        const QImage image = drawResultsRow(selected);
        ASSERT_FALSE(image.isNull()) << "the row was not shown at 520 by 52";
        const QColor background(image.pixel(image.width() - 4, image.height() / 2));
        int strongest = 0;
        bool linkColoured = false;
        for (const QColor &pixel : linkPixels(image)) {
            strongest = qMax(strongest, lightnessGap(pixel, background));
            linkColoured = linkColoured || (colourDistance(pixel, linkColor) < 30 && colourDistance(pixel, background) > 30);
        }
        // Text that stands out from what is behind it.
        EXPECT_GE(strongest, 110);
        // Unselected, the link has the link colour; selected, the selection's text colour.
        EXPECT_EQ(linkColoured, !selected);
    }
}

TEST(QuickCleanupLook, SwitchSegmentsShowTheirStateByColour)
{
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        QWidget row;
        row.resize(120, 30);
        QToolButton onSegment(&row), offSegment(&row);
        onSegment.setText(QStringLiteral("On"));
        offSegment.setText(QStringLiteral("Off"));
        onSegment.setGeometry(0, 0, 60, 30);
        offSegment.setGeometry(60, 0, 60, 30);
        onSegment.setStyleSheet(OPXQuickCleanupTunerWindowController::segmentStyleSheet(0));
        offSegment.setStyleSheet(OPXQuickCleanupTunerWindowController::segmentStyleSheet(1));
        for (QToolButton *segment : {&onSegment, &offSegment})
            segment->setCheckable(true);
        onSegment.setChecked(on);
        offSegment.setChecked(!on);
        const QImage image = tw::test::render(row);
        // Sampled beside the label, inside each segment.
        const QColor left(image.pixel(6, 15)), right(image.pixel(66, 15));
        const QColor chosen = on ? left : right, other = on ? right : left;
        const QColor expected = on ? OPXQuickCleanupTunerWindowController::segmentOnColor()
                                   : OPXQuickCleanupTunerWindowController::segmentOffColor();
        EXPECT_LT(colourDistance(chosen, expected), 30) << chosen.name().toStdString();
        EXPECT_GT(colourDistance(other, expected), 150) << other.name().toStdString();
    }
    EXPECT_GT(colourDistance(OPXQuickCleanupTunerWindowController::segmentOnColor(),
                             OPXQuickCleanupTunerWindowController::segmentOffColor()),
              100);
}
