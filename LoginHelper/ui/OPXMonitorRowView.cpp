/*
 * Shows one OPXMonitorRow in a fixed set of child widgets held in m_parts and passes hovering and
 * clicks back to the monitor. The constructor makes the widgets, places them by frame() and
 * connects them; after that rowChanged leads to refresh(), which copies the row's state over and
 * ends in showButtons(). Whether the buttons show depends on the row and on m_pointerInside
 * together, so the enter and leave events go to showButtons() as well.
 */
#include "LoginHelper/ui/OPXMonitorRowView.h"

#include "LoginHelper/ui/OPXRowControls.h"
#include "core/Design/OPXFlip.h"

#include <QLabel>

#include <cmath>

namespace {

// Plain text keeps markup characters in names and messages literal. A small label has 85 percent
// of the default size, so 10 points become 8.5.
QLabel *makeLabel(QWidget *parent, bool small, bool grey)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    if (small)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    if (grey) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, QColor(80, 80, 80));
        label->setPalette(p);
    }
    return label;
}

// Elides a label's text to its width at the tail.
void setElidedText(QLabel *label, const QString &text)
{
    // The tool tip holds the full text that the label may cut. The cut is made for the present
    // width, so the label must have its geometry first.
    label->setToolTip(text);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
}

} // namespace

// The rectangles count from the row's bottom edge and are flipped at the end: the disk row's Top,
// at y 40 and 17 high, comes out at 70 - 40 - 17 = 13. Right, Link and Button2 are set from W and
// end at W - 8.
QRectF OPXMonitorRowView::frame(Kind kind, Part part, double W)
{
    QRectF r;
    if (kind == DiskRow) {
        switch (part) {
        case Icon: r = {8, 19, 32, 32}; break;
        case Badge: r = {28, 17, 16, 16}; break;
        case Top: r = {48, 40, 150, 17}; break;
        case Middle: r = {48, 26, 192, 14}; break;
        // The hint shares the frame because refresh() shows it in place of the bottom text.
        case Bottom:
        case Hint: r = {48, 12, 222, 14}; break;
        case Right: r = {200, 40, W - 208, 17}; break;
        case Indicator: r = {48, 30, W - 56, 10}; break;
        case Link: r = {W - 78, 26, 70, 17}; break;
        case Button1: r = {W - 46, 4, 18, 18}; break;
        case Button2: r = {W - 26, 4, 18, 18}; break;
        default: return {};
        }
    } else {
        switch (part) {
        case Icon: r = {8, 19, 32, 32}; break;
        case Badge: r = {28, 17, 16, 16}; break;
        case Top: r = {48, 35, 100, 17}; break;
        case Bottom:
        case Hint: r = {48, 21, 192, 14}; break;
        case Right:
        case Link: r = {W - 78, 26, 70, 17}; break;
        case Button1: r = {W - 46, 4, 18, 18}; break;
        case Button2: r = {W - 26, 4, 18, 18}; break;
        default: return {};
        }
    }
    return OPXFlipRect(r, kHeight);
}

OPXMonitorRowView::OPXMonitorRowView(Kind kind, OPXMonitor *monitor, int width, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_monitor(monitor)
{
    resize(width, kHeight);
    auto *icon = new QLabel(this);
    auto *badge = new QLabel(this);
    badge->setPixmap(OPXHelperImage(QStringLiteral("CautionBadgeIcon")).pixmap(16, 16));
    m_parts[Icon] = icon;
    m_parts[Badge] = badge;
    m_parts[Top] = makeLabel(this, false, false);
    if (kind == DiskRow) {
        m_parts[Middle] = makeLabel(this, true, true);
        m_parts[Indicator] = new OPXColoredProgressIndicator(this);
    }
    m_parts[Bottom] = makeLabel(this, true, true);
    m_parts[Hint] = makeLabel(this, true, true);
    auto *right = makeLabel(this, false, false);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_parts[Right] = right;
    auto *link = new OPXLinkTextField(this);
    link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_parts[Link] = link;
    auto *button1 = new OPXHoverButton(this);
    auto *button2 = new OPXHoverButton(this);
    m_parts[Button1] = button1;
    m_parts[Button2] = button2;
    for (int p = 0; p < PartCount; ++p) {
        // The directory row leaves Middle and Indicator null.
        if (m_parts[p])
            m_parts[p]->setGeometry(frame(kind, Part(p), width).toRect());
    }
    // Hidden explicitly, they stay so when the row itself is shown.
    button1->hide();
    button2->hide();
    m_parts[Hint]->hide();

    if (monitor) {
        connect(monitor, &OPXMonitor::rowChanged, this, &OPXMonitorRowView::refresh);
        connect(link, &OPXLinkTextField::clicked, monitor, &OPXMonitor::turnOn);
        // With the monitor as context, Qt drops these connections when it is destroyed, so the
        // captured pointer is not used afterwards.
        connect(button1, &OPXHoverButton::hovered, monitor, [monitor] { monitor->buttonHovered(1); });
        connect(button2, &OPXHoverButton::hovered, monitor, [monitor] { monitor->buttonHovered(2); });
        connect(button1, &OPXHoverButton::unhovered, monitor, [monitor] { monitor->buttonUnhovered(1); });
        connect(button2, &OPXHoverButton::unhovered, monitor, [monitor] { monitor->buttonUnhovered(2); });
        connect(button1, &QToolButton::clicked, monitor, [monitor] { monitor->buttonAction(1); });
        connect(button2, &QToolButton::clicked, monitor, [monitor] { monitor->buttonAction(2); });
    }
    refresh();
}

void OPXMonitorRowView::refresh()
{
    // The QPointer turns null when the monitor is destroyed; the row then keeps what it last
    // showed.
    if (!m_monitor)
        return;
    const OPXMonitorRow &row = m_monitor->row();
    static_cast<QLabel *>(m_parts[Icon])->setPixmap(OPXHelperImage(row.iconName).pixmap(32, 32));
    m_parts[Badge]->setVisible(row.badge);
    if (!row.topLabel.isEmpty())
        setElidedText(static_cast<QLabel *>(m_parts[Top]), row.topLabel);
    const QColor textColor = row.redText ? QColor(220, 30, 30) : palette().color(QPalette::WindowText);
    auto *bottom = static_cast<QLabel *>(m_parts[Bottom]);
    setElidedText(bottom, row.bottomLabel);
    bottom->setVisible(!row.bottomLabelHidden && !row.hintShown);
    auto *hint = static_cast<QLabel *>(m_parts[Hint]);
    setElidedText(hint, row.hintLabel);
    hint->setVisible(row.hintShown);
    auto *right = static_cast<QLabel *>(m_parts[Right]);
    QPalette p = right->palette();
    p.setColor(QPalette::WindowText, textColor);
    right->setPalette(p);
    if (m_kind == DiskRow) {
        right->setText(row.rightLabel);
        right->setVisible(!row.rightLabelHidden);
        auto *middle = static_cast<QLabel *>(m_parts[Middle]);
        setElidedText(middle, row.middleLabel);
        auto *indicator = static_cast<OPXColoredProgressIndicator *>(m_parts[Indicator]);
        indicator->setVisible(!row.indicatorHidden);
        indicator->setTint(row.tint);
        // A level that is not a number gives an empty bar.
        indicator->setDoubleValue(std::isnan(row.level) ? 0 : row.level);
        // The red has to be undone once the row turns normal. The hint's palette still has the
        // grey from makeLabel, as nothing here recolours it.
        if (row.redText) {
            QPalette bp = bottom->palette();
            bp.setColor(QPalette::WindowText, textColor);
            bottom->setPalette(bp);
        } else {
            bottom->setPalette(hint->palette());
        }
    } else {
        right->setText(row.sizeLabel);
        right->setVisible(!row.sizeLabelHidden);
    }
    auto *link = static_cast<OPXLinkTextField *>(m_parts[Link]);
    link->setStringValue(row.linkText);
    link->setVisible(!row.linkHidden);
    static_cast<QToolButton *>(m_parts[Button1])->setIcon(OPXHelperImage(row.button1Image));
    static_cast<QToolButton *>(m_parts[Button2])->setIcon(OPXHelperImage(row.button2Image));
    // The tracking flags may have changed under a resting pointer, which sends no enter event.
    showButtons(m_pointerInside);
}

void OPXMonitorRowView::showButtons(bool pointerInside)
{
    if (!m_monitor)
        return;
    const OPXMonitorRow &row = m_monitor->row();
    bool show1 = false, show2 = false;
    if (m_kind == DiskRow) {
        show1 = show2 = pointerInside && row.tracksMouse && !row.buttonsHidden;
    } else {
        // buttonsHidden holds back the second button alone: with both tracked and the pointer
        // inside, a directory row then shows Button1 without Button2.
        show1 = pointerInside && row.tracksButton1;
        show2 = pointerInside && row.tracksButton2 && !row.buttonsHidden;
    }
    m_parts[Button1]->setVisible(show1);
    m_parts[Button2]->setVisible(show2);
}

void OPXMonitorRowView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_pointerInside = true;
    showButtons(true);
}

void OPXMonitorRowView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Moving onto a child widget sends the row no leave event, so the buttons stay while the
    // pointer goes to them.
    m_pointerInside = false;
    showButtons(false);
}
