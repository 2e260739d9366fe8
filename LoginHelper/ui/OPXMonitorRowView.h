#pragma once
// One row of the drop-down, drawn from its monitor's OPXMonitorRow. Two
// layouts: the disk row (disk, processor, memory: three text lines, a value
// on the right, a level bar) and the directory row (Trash, Downloads: a name,
// one text line, a size on the right). The subviews' frames are the design's
// bottom-left frames converted once (frames()). Pointer over the row: a disk
// row shows both buttons when tracksMouse; a directory row shows button1 /
// button2 when tracksButton1 / tracksButton2. The buttons report hovering
// and clicks to the monitor; the link turns it on. Main thread.

#include "LoginHelper/OPXMonitor.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class OPXColoredProgressIndicator;
class OPXLinkTextField;
class OPXHoverButton;

class OPXMonitorRowView : public QWidget {
    Q_OBJECT
public:
    enum Kind { DiskRow, DirectoryRow };
    enum Part { Icon, Badge, Top, Middle, Bottom, Hint, Right, Indicator, Link, Button1, Button2, PartCount };
    static constexpr int kHeight = 70;

    OPXMonitorRowView(Kind kind, OPXMonitor *monitor, int width = 320, QWidget *parent = nullptr);

    // Each part's frame in top-left coordinates for a row of the width; the
    // directory row has no middle label or level bar (empty rectangles),
    // and its right slot is the size label.
    static QRectF frame(Kind kind, Part part, double width);

    Kind kind() const { return m_kind; }
    QWidget *part(Part part) const { return m_parts[part]; }
    OPXMonitor *monitor() const { return m_monitor; }
    void refresh();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void showButtons(bool pointerInside);

    Kind m_kind;
    QPointer<OPXMonitor> m_monitor;
    QWidget *m_parts[PartCount] = {};
    bool m_pointerInside = false;
};
