#pragma once
// The welcome window: a greeting with the version and two large choices,
// "Run a scan" (ends the modal run with 0) and "Explore the application"
// (ends it with 1, as closing the window does). Main thread; one controller
// per run, shown with exec().

#include <QDialog>
#include <QIcon>

class OPXPluginGroupButton;
class QLabel;

class OPXWelcomeWindowController : public QDialog {
    Q_OBJECT
public:
    explicit OPXWelcomeWindowController(QWidget *parent = nullptr);

    QLabel *welcomeLabel() const { return m_welcomeLabel; }
    QLabel *versionLabel() const { return m_versionLabel; }
    OPXPluginGroupButton *scanButton() const { return m_scanButton; }
    OPXPluginGroupButton *skipButton() const { return m_skipButton; }

    // A named image at 32 by 32 points.
    static QIcon buttonImageNamed(const QString &name);

    void scanAction();
    void skipAction();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void configureButtons();
    void configureVersionLabel();

    QLabel *m_iconView;
    QLabel *m_welcomeLabel;
    QLabel *m_versionLabel;
    OPXPluginGroupButton *m_scanButton;
    OPXPluginGroupButton *m_skipButton;
    bool m_ended = false;
};
