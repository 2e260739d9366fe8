#pragma once
// The small controls of the monitor rows: the level bar, the underlined
// link, the button that reports the pointer, and the helper's images.
// Main thread.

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

// "<name>.png" in the helper's resources, else a theme icon from a fixed
// table, else a drawn mark.
QIcon OPXHelperImage(const QString &name);
