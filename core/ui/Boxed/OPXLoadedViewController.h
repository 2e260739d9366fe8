#pragma once
// Base of screens and windows that build their own layout. nibName() is the
// runtime name of the concrete class, so a subclass needs no code to name its
// layout (it is also used as the object name for style sheets).

#include <QString>
#include <QWidget>

class OPXLoadedViewController : public QWidget {
    Q_OBJECT
public:
    explicit OPXLoadedViewController(QWidget *parent = nullptr);
    ~OPXLoadedViewController() override;

    QString nibName() const;
};

class OPXLoadedWindowController : public QWidget {
    Q_OBJECT
public:
    explicit OPXLoadedWindowController(QWidget *parent = nullptr);
    ~OPXLoadedWindowController() override;

    QString nibName() const;
};
