#pragma once
// A tool header: a logo square as high as the header, a title and a subtitle
// (accent text fields, so "<b>" marks emphasise). The geometry is fixed from
// the frame the header is made with: on resize the labels widen and narrow
// and keep their heights and their distance from the bottom; the logo keeps
// its size and its distance from the top. It never gets lower than the
// height it is made with. A third line (info) whose text needs more lines
// than its frame holds asks for a header that much higher
// (heightForWidth), up to kInfoLinesAdded lines more, and given it the frame
// reaches down by that much while the other labels stay where they were; a
// longer text scrolls in that frame, so every word of it can be read however
// long it is (a removal's closing text naming what stayed). A subtitle
// longer than its frame holds is cut short with "…" and shows whole as its
// tool tip. Main thread.

#include "core/Design/OPXViewGeometry.h"
#include "core/ui/Controls/OPXLinedView.h"

class LUNAccentTextField;
class OPXAttentionView;
class QScrollArea;

class OPXHeaderView : public OPXLinedView {
    Q_OBJECT
public:
    // The lines a long info text adds to the header at most; more scroll.
    static constexpr int kInfoLinesAdded = 6;

    explicit OPXHeaderView(const QSize &size, QWidget *parent = nullptr);

    OPXAttentionView *logoView() const { return m_logoView; }
    LUNAccentTextField *titleLabel() const { return m_titleLabel; }
    LUNAccentTextField *subtitleLabel() const { return m_subtitleLabel; }

    QPixmap logo() const;
    void setLogo(const QPixmap &logo);
    QPixmap icon() const;
    void setIcon(const QPixmap &icon);
    void setLogoNamed(const QString &name);
    void setIconNamed(const QString &name);

    QString title() const;
    void setTitle(const QString &title);
    QString subtitle() const;
    void setSubtitle(const QString &subtitle);

    // The layout in widget coordinates, for the current size.
    OPXViewGeometry::HeaderLayout currentLayout() const;

    // The frame the header is made with, so a layout gives it its height.
    QSize sizeHint() const override { return m_initialSize; }
    bool hasHeightForWidth() const override { return m_infoLabel != nullptr; }
    int heightForWidth(int width) const override;

protected:
    struct Fonts {
        QFont title;
        QFont subtitle;
        QFont info;
    };
    // Subclasses choose their layout and fonts; the constructor builds with
    // the plain header's, then build() is called again by subclasses.
    OPXHeaderView(const QSize &size, const OPXViewGeometry::HeaderLayout &layout, const Fonts &fonts,
                  QWidget *parent);
    LUNAccentTextField *label(const QRectF &frame, const QFont &font);
    void resizeEvent(QResizeEvent *event) override;
    LUNAccentTextField *infoLabelField() const { return m_infoLabel; }
    // After the info text changed: the height it needs may have changed.
    void infoDidChange();

private:
    // How much higher than its frame the info text is at that header width,
    // and how much of that the header grows by (at most kInfoLinesAdded
    // lines).
    int infoOverflow(int width) const;
    int infoGrowth(int width) const;
    void layoutLabels();

    QSize m_initialSize;
    OPXViewGeometry::HeaderLayout m_layout;
    OPXAttentionView *m_logoView = nullptr;
    LUNAccentTextField *m_titleLabel = nullptr;
    LUNAccentTextField *m_subtitleLabel = nullptr;
    LUNAccentTextField *m_infoLabel = nullptr;
    QScrollArea *m_infoScroll = nullptr; // holds m_infoLabel
};
