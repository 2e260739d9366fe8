#pragma once
// A tool that swaps whole screens in one place: its box shows one screen at a
// time. showViewController() takes ownership of the new screen and lets go of
// the one shown before (deleted later, so a screen may replace itself from
// its own signal). Main thread only.

#include <QFrame>
#include <QPointer>

#include "core/ui/Plugins/OPXPluginViewController.h"

class OPXPluginBoxViewController : public OPXPluginViewController {
    Q_OBJECT
public:
    explicit OPXPluginBoxViewController(QWidget *parent = nullptr);
    ~OPXPluginBoxViewController() override;

    QFrame *box() const { return m_box; }
    QWidget *contentViewController() const { return m_content; }
    // nullptr empties the box.
    void showViewController(QWidget *controller);

private:
    QFrame *m_box = nullptr;
    QPointer<QWidget> m_content;
};
