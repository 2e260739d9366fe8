#pragma once
// A large hover button with an icon, a bold title and a subtitle beside it
// (the welcome window's two choices). Main thread.

#include "core/ui/Controls/OPXTrackableButton.h"

class OPXPluginGroupButton : public OPXTrackableButton {
    Q_OBJECT
public:
    explicit OPXPluginGroupButton(QWidget *parent = nullptr);

    QString subtitle() const { return m_subtitle; }
    void setSubtitle(const QString &subtitle);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_subtitle;
};
