#pragma once
// The small controls of the monitor rows: the level bar, the underlined
// link, the button that reports the pointer, and the helper's images.
// Main thread.

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QLineF>
#include <QToolButton>
#include <QWidget>
#include <optional>

// The level bar: a grey track and a tinted level, each a 6-px stroke with
// round caps from (3, 3) to ((width − 6) × v + 3, 3) from the bottom.
class OPXColoredProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit OPXColoredProgressIndicator(QWidget *parent = nullptr);

    int tint() const { return m_tint; }
    void setTint(int tint);
    double doubleValue() const { return m_value; }
    void setDoubleValue(double value);
    double maxValue() const { return m_max; }
    // Repaints nothing by itself.
    void setMaxValue(double value) { m_max = value; }

    static QColor colorForTint(int tint);
    // The stroke of a normalised value in bottom-left coordinates; none for
    // v ≤ 0 or NaN; v is limited to 1.
    static std::optional<QLineF> strokeForValue(double width, double value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_tint = 2;
    double m_value = 0;
    double m_max = 1.0;
};

// Underlined text; a click sends clicked() only while enabled.
class OPXLinkTextField : public QLabel {
    Q_OBJECT
public:
    explicit OPXLinkTextField(QWidget *parent = nullptr);
    void setStringValue(const QString &text);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// Tells when the pointer enters and leaves it.
class OPXHoverButton : public QToolButton {
    Q_OBJECT
public:
    explicit OPXHoverButton(QWidget *parent = nullptr);

signals:
    void hovered();
    void unhovered();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// Where one of the helper's named images comes from: "<name>.png" among the
// helper's resources; else, for the rows' pictures, buttons and badge, the
// first of their freedesktop names the icon theme has ("drive-harddisk",
// "cpu"/"utilities-system-monitor", "memory", "user-trash",
// "folder-download", ...); else an SVG drawing among the resources. Either
// `file` or `themeName` is set, or neither when the image is missing.
struct OPXHelperImageSource {
    QString file;
    QString themeName;
};
OPXHelperImageSource OPXHelperImageSourceFor(const QString &name);
QIcon OPXHelperImage(const QString &name);

// The product's icon in colour ("Tidewell.svg"): the helper's windows.
QIcon OPXProductImage();
// The tray's picture: the product's monochrome glyph that stands out on the
// panel ("StatusBarIcon-light.svg" on dark panels, "-dark" on light ones),
// the coloured icon when the resources lack it. A panel is taken as dark on
// GNOME (its top bar always is) or when the desktop's window colour is dark.
// `currentDesktop` is $XDG_CURRENT_DESKTOP.
bool OPXPanelIsDark(const QString &currentDesktop, const QColor &windowColor);
QString OPXStatusBarImageName(bool darkPanel);
QIcon OPXStatusBarImage(const QString &currentDesktop, const QColor &windowColor);
