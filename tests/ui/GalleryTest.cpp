// Renders every control in each of its states offscreen and saves one PNG per
// state under <build>/gallery/, so the look can be checked by eye.
#include "TestPaths.h"
#include "CommonUI/ui/LUNAccentTextField.h"
#include "CommonUI/ui/LUNGradientButton.h"
#include "core/ui/Controls/OPXActiveTextField.h"
#include "core/ui/Controls/OPXBorderedView.h"
#include "core/ui/Controls/OPXBottomBarView.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXColoredButtonDrawer.h"
#include "core/ui/Controls/OPXColoredPopUpButton.h"
#include "core/ui/Controls/OPXFiltersView.h"
#include "core/ui/Controls/OPXGradientToolbar.h"
#include "core/ui/Controls/OPXHorizontalDivider.h"
#include "core/ui/Controls/OPXIconTittleSubtitleDrawer.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXProblemsFoundView.h"
#include "core/ui/Controls/OPXProgressIndicatorCell.h"
#include "core/ui/Controls/OPXSwitchButton.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"
#include "core/ui/Controls/OPXTrackableButton.h"
#include "core/ui/Controls/OPXWarningView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {

class Gallery : public ::testing::Test {
protected:
    static QString folder() { return QStringLiteral(TIDEWELL_BUILD_DIR "/gallery/"); }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder())); }

    // Saves the widget on a white card, as it would sit on a screen.
    void save(QWidget &widget, const QString &name)
    {
        QImage image(widget.size() + QSize(16, 16), QImage::Format_ARGB32);
        image.fill(QColor(246, 246, 246));
        widget.render(&image, QPoint(8, 8), QRegion(), QWidget::DrawChildren);
        write(image, name);
    }
    void save(const QSize &size, const QString &name, const std::function<void(QPainter &)> &paint)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            paint(painter);
        }
        write(image, name);
    }
    void write(const QImage &image, const QString &name)
    {
        const QString path = folder() + name + QStringLiteral(".png");
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        ++saved;
    }
    int saved = 0;
};

TEST_F(Gallery, SavesEveryControlState)
{
    {
        LUNGradientButton button(QStringLiteral("Gradient"));
        button.resize(120, 30);
        button.cell()->applyInterfaceDefaults();
        save(button, QStringLiteral("gradient-button"));
    }
    for (quint64 tone = 0; tone <= 4; ++tone) {
        OPXColoredButton button(QStringLiteral("Remove"));
        button.setTone(tone);
        button.resize(120, 32);
        save(button, QStringLiteral("colored-button-tone%1").arg(tone));
        button.setDown(true);
        save(button, QStringLiteral("colored-button-tone%1-pressed").arg(tone));
        button.setDown(false);
        button.setEnabled(false);
        save(button, QStringLiteral("colored-button-tone%1-disabled").arg(tone));
    }
    save(QSize(140, 40), QStringLiteral("colored-button-drawer"), [](QPainter &p) {
        OPXColoredButtonDrawer::drawButton(p, 3, true, false, QStringLiteral("Erase"), QRectF(10, 5, 120, 30));
    });
    {
        OPXColoredPopUpButton popup;
        popup.addItems({QStringLiteral("Last week"), QStringLiteral("Last month")});
        popup.resize(150, 26);
        save(popup, QStringLiteral("colored-popup"));
    }
    for (bool on : {false, true}) {
        OPXSwitchButton toggle;
        toggle.resize(38, 22);
        toggle.setChecked(on);
        save(toggle, on ? QStringLiteral("switch-on") : QStringLiteral("switch-off"));
    }
    for (double value : {0.0, 0.42, 1.0}) {
        save(QSize(60, 60), QStringLiteral("progress-ring-%1").arg(int(value * 100)), [value](QPainter &p) {
            OPXProgressIndicatorCell cell;
            cell.setColor(QColor(28, 135, 225));
            cell.setObjectValue(value);
            cell.draw(p, QRectF(0, 0, 60, 60));
        });
    }
    for (int state : {OPXThreeStatePopup::Off, OPXThreeStatePopup::On, OPXThreeStatePopup::Mixed}) {
        OPXThreeStatePopup popup;
        popup.resize(50, 24);
        popup.setState(state);
        save(popup, QStringLiteral("three-state-%1").arg(state == -1 ? QStringLiteral("mixed")
                                                                      : QString::number(state)));
    }
    for (bool hover : {false, true}) {
        OPXTrackableButton button;
        button.setText(QStringLiteral("Details"));
        button.setImage(QIcon(OPXImageNamed(QStringLiteral("exclamation-mark-triangle"))));
        button.resize(120, 32);
        if (hover) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&button, &enter);
        }
        save(button, hover ? QStringLiteral("trackable-hover") : QStringLiteral("trackable"));
    }
    {
        LUNAccentTextField field;
        field.setAccentColor(QColor(28, 135, 225));
        field.setStringValue(QStringLiteral("Remove <b>12 MB</b> now"));
        field.resize(220, 24);
        save(field, QStringLiteral("accent-text"));
    }
    {
        OPXPluginHeaderView header(QSize(600, 120));
        header.setLogo(OPXImageNamed(QStringLiteral("exclamation-mark-triangle")));
        header.setTitle(QStringLiteral("Quick Cleanup"));
        header.setSubtitle(QStringLiteral("Found <b>1.2 GB</b> to clean"));
        header.setInfo(QStringLiteral("Last scan: today"));
        save(header, QStringLiteral("plugin-header"));
    }
    {
        OPXPluginProgressView band(500);
        band.setInfo(QStringLiteral("Removing caches…"));
        band.setProgress(0.6);
        save(band, QStringLiteral("progress-band"));
    }
    {
        OPXGradientToolbar toolbar;
        toolbar.resize(300, 30);
        save(toolbar, QStringLiteral("gradient-toolbar"));
        OPXBottomBarView bar;
        bar.resize(300, 40);
        save(bar, QStringLiteral("bottom-bar"));
        OPXFiltersView filters;
        filters.resize(300, 30);
        save(filters, QStringLiteral("filters-view"));
        OPXHorizontalDivider divider;
        divider.resize(300, 2);
        save(divider, QStringLiteral("horizontal-divider"));
        OPXProblemsFoundView problems;
        problems.resize(300, 40);
        save(problems, QStringLiteral("problems-found"));
        OPXBorderedView bordered;
        bordered.resize(120, 60);
        bordered.setBorderColor(QColor(28, 135, 225));
        bordered.setBorderWidth(2);
        bordered.setCornerRadius(8);
        save(bordered, QStringLiteral("bordered-view"));
    }
    {
        OPXWarningView warning(320);
        warning.setMessage(QStringLiteral("Files removed here cannot be restored."));
        save(warning, QStringLiteral("warning-strip"));
    }
    for (bool enabled : {true, false}) {
        OPXActiveTextField link;
        link.setStringValue(QStringLiteral("Show details"));
        link.setEnabled(enabled);
        link.resize(120, 20);
        save(link, enabled ? QStringLiteral("link-active") : QStringLiteral("link-disabled"));
    }
    save(QSize(300, 60), QStringLiteral("icon-title-subtitle"), [](QPainter &p) {
        OPXIconTittleSubtitleDrawer::draw(p, QIcon(OPXImageNamed(QStringLiteral("exclamation-mark-triangle"))),
                                          QSizeF(32, 32), QStringLiteral("Caches"),
                                          QStringLiteral("Application caches"), Qt::black, Qt::gray, 10,
                                          QRectF(0, 0, 300, 60));
    });
    EXPECT_GT(saved, 30);
}

} // namespace
