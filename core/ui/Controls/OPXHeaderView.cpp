#include "core/ui/Controls/OPXHeaderView.h"

#include "CommonUI/ui/LUNAccentTextField.h"
#include "core/Design/OPXFlip.h"
#include "core/ui/Controls/OPXAttentionView.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QScrollArea>

#include <algorithm>

OPXHeaderView::OPXHeaderView(const QSize &size, QWidget *parent)
    : OPXHeaderView(size, OPXViewGeometry::headerLayout(QSizeF(size)),
                    {OPXSystemFont(22), OPXSystemFont(14), QFont()}, parent)
{
}

OPXHeaderView::OPXHeaderView(const QSize &size, const OPXViewGeometry::HeaderLayout &layout,
                             const Fonts &fonts, QWidget *parent)
    : OPXLinedView(parent), m_initialSize(size), m_layout(layout)
{
    resize(size);
    // The labels keep their distance from the bottom: a header squeezed below
    // the height it was made for would push its title out at the top.
    setMinimumHeight(size.height());
    m_logoView = new OPXAttentionView(m_layout.logo.size().toSize(), this);
    m_logoView->move(OPXFlipRect(m_layout.logo, size.height()).topLeft().toPoint());
    m_titleLabel = label(m_layout.title, fonts.title);
    m_subtitleLabel = label(m_layout.subtitle, fonts.subtitle);
    // Its frame holds what the design gives it; a longer text (a list of
    // names) ends in "…" and shows whole as the tool tip.
    m_subtitleLabel->setElidesToFit(true);
    if (!m_layout.info.isNull()) {
        // The info line lies in a frameless scroll area as large as its frame:
        // it scrolls only when the header cannot grow enough for it.
        m_infoScroll = new QScrollArea(this);
        m_infoScroll->setObjectName(QStringLiteral("OPXHeaderInfoScrollArea"));
        m_infoScroll->setFrameShape(QFrame::NoFrame);
        m_infoScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_infoScroll->setWidgetResizable(true);
        m_infoScroll->setAutoFillBackground(false);
        m_infoScroll->viewport()->setAutoFillBackground(false);
        m_infoScroll->setGeometry(OPXFlipRect(m_layout.info, height()).toRect());
        m_infoLabel = label(m_layout.info, fonts.info);
        m_infoScroll->setWidget(m_infoLabel);
        m_infoLabel->setAutoFillBackground(false); // the header's background shows through
    }
}

LUNAccentTextField *OPXHeaderView::label(const QRectF &frame, const QFont &font)
{
    auto *field = new LUNAccentTextField(this);
    field->setGeometry(OPXFlipRect(frame, height()).toRect());
    field->setFont(font);
    field->setAutoFillBackground(false);
    field->setWordWrap(true);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return field;
}

int OPXHeaderView::infoOverflow(int width) const
{
    if (!m_infoLabel || m_infoLabel->text().isEmpty())
        return 0;
    const QRect info =
        OPXViewGeometry::resizedHeaderLayout(m_layout, QSizeF(m_initialSize), QSizeF(width, m_initialSize.height()))
            .info.toRect();
    return std::max(0, m_infoLabel->heightForWidth(info.width()) - info.height());
}

int OPXHeaderView::infoGrowth(int width) const
{
    if (!m_infoLabel)
        return 0;
    return std::min(infoOverflow(width), kInfoLinesAdded * m_infoLabel->fontMetrics().lineSpacing());
}

int OPXHeaderView::heightForWidth(int width) const
{
    return m_initialSize.height() + infoGrowth(width);
}

OPXViewGeometry::HeaderLayout OPXHeaderView::currentLayout() const
{
    // The room a long info text was given below the labels is its own.
    const int overflow = std::min(infoGrowth(width()), std::max(0, height() - m_initialSize.height()));
    OPXViewGeometry::HeaderLayout layout = OPXViewGeometry::resizedHeaderLayout(
        m_layout, QSizeF(m_initialSize), QSizeF(width(), height() - overflow));
    if (!layout.info.isNull())
        layout.info.setHeight(layout.info.height() + overflow);
    return layout;
}

void OPXHeaderView::infoDidChange()
{
    updateGeometry();
    layoutLabels();
}

void OPXHeaderView::resizeEvent(QResizeEvent *event)
{
    OPXLinedView::resizeEvent(event);
    layoutLabels();
}

void OPXHeaderView::layoutLabels()
{
    const OPXViewGeometry::HeaderLayout layout = currentLayout();
    if (m_logoView)
        m_logoView->setGeometry(layout.logo.toRect());
    if (m_titleLabel)
        m_titleLabel->setGeometry(layout.title.toRect());
    if (m_subtitleLabel)
        m_subtitleLabel->setGeometry(layout.subtitle.toRect());
    if (m_infoScroll)
        m_infoScroll->setGeometry(layout.info.toRect());
}

QPixmap OPXHeaderView::logo() const { return m_logoView->logo(); }
void OPXHeaderView::setLogo(const QPixmap &logo) { m_logoView->setLogo(logo); }
QPixmap OPXHeaderView::icon() const { return m_logoView->icon(); }
void OPXHeaderView::setIcon(const QPixmap &icon) { m_logoView->setIcon(icon); }
void OPXHeaderView::setLogoNamed(const QString &name) { m_logoView->setLogoNamed(name); }
void OPXHeaderView::setIconNamed(const QString &name) { m_logoView->setIconNamed(name); }

QString OPXHeaderView::title() const { return m_titleLabel->stringValue(); }
void OPXHeaderView::setTitle(const QString &title) { m_titleLabel->setStringValue(title); }
QString OPXHeaderView::subtitle() const { return m_subtitleLabel->stringValue(); }
void OPXHeaderView::setSubtitle(const QString &subtitle) { m_subtitleLabel->setStringValue(subtitle); }
