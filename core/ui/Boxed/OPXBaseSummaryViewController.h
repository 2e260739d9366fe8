#pragma once
// Base of the summary panes of the Status screen. A pane overrides maxWidth()
// (the width it needs) and layout(), and is placed by its indexPosition.

#include <QLabel>
#include <QPointer>
#include <QWidget>

class OPXBaseSummaryViewController : public QWidget {
    Q_OBJECT
public:
    explicit OPXBaseSummaryViewController(QWidget *parent = nullptr);
    ~OPXBaseSummaryViewController() override;

    quint64 indexPosition() const { return m_indexPosition; }
    void setIndexPosition(quint64 position) { m_indexPosition = position; }

    // The pane's icon view; subclasses create it where their layout wants it.
    QLabel *icon() const { return m_icon; }
    void setIcon(QLabel *icon) { m_icon = icon; }

    virtual double maxWidth() const { return 0; }
    virtual void layout() {}

private:
    quint64 m_indexPosition = 0;
    QPointer<QLabel> m_icon;
};
