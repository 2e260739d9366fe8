#pragma once
// The drop-down's fixed lower part: the "Open %@" / "Show %@" button for the
// main application and the gear menu (About, Preferences, Quit). It reports
// the choice as an action code: 0 the button (after starting or activating
// the main application), 1 About, 2 Preferences, 3 Quit (after asking the
// application to quit). The title follows every launch and termination;
// the button is disabled when the main application is the one that lost
// the focus. Main thread.

#include <QWidget>
#include <functional>

class QMenu;
class QPushButton;
class QToolButton;

class OPXMenuletViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 80;

    explicit OPXMenuletViewController(QWidget *parent = nullptr);

    QPushButton *button() const { return m_button; }
    QToolButton *popUpButton() const { return m_popUp; }
    // The gear menu's item by index: 0 its face, 1 About, 2 Preferences, 3 Quit.
    void choosePopUpItem(int index);
    void buttonAction();
    void setButtonTitle();
    // The drop-down opens: the button is enabled, its title current.
    void menuWillOpen();
    // Tests: what Quit does (the application's quit by default).
    void setQuitHandler(std::function<void()> handler) { m_quit = std::move(handler); }

signals:
    void didAction(int code);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPushButton *m_button;
    QToolButton *m_popUp;
    QMenu *m_menu;
    std::function<void()> m_quit;
};
