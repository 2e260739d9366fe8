#pragma once
// The context menu of the result lists: "Reveal in Finder", "Open" and
// "Open With" (whose submenu the controller fills when the menu opens).
// Each action carries its OPXTableMenuController::Command in data().

#include <QMenu>

class OPXTableMenuController;

class OPXTableMenu : public QMenu {
    Q_OBJECT
public:
    explicit OPXTableMenu(QWidget *parent = nullptr);
    explicit OPXTableMenu(const QString &title, QWidget *parent = nullptr);

    // Lets the controller validate and run the menu's commands.
    void setController(OPXTableMenuController *controller);

    QAction *revealAction() const { return m_reveal; }
    QAction *openAction() const { return m_open; }
    QAction *openWithAction() const { return m_openWith; }

private:
    void commonInit();

    QAction *m_reveal = nullptr;
    QAction *m_open = nullptr;
    QAction *m_openWith = nullptr;
};
