#pragma once
// A row of the quit-applications dialog: the application's icon and name and
// its "Quit" button.

#include "Platform/LaunchServices/RunningApplications.h"

#include <QWidget>

class QLabel;
class QPushButton;

class OPXOpenedApplicationCellView : public QWidget {
    Q_OBJECT

public:
    explicit OPXOpenedApplicationCellView(const tw::RunningApplication &application, QWidget *parent = nullptr);

    const tw::RunningApplication &application() const { return m_application; }
    QPushButton *quitButton() const { return m_quitButton; }
    static QString displayName(const tw::RunningApplication &application);

signals:
    void quitClicked(qint64 processIdentifier);

private:
    tw::RunningApplication m_application;
    QPushButton *m_quitButton;
};
