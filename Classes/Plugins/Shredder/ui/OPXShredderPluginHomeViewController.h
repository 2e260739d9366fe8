#pragma once
// The shredder's home screen: title, help and hint texts, the "Select Items…"
// button that opens the panel, a bordered drop zone over the whole screen and
// a warning strip about solid-state disks, shown only when one is mounted.
// It keeps nothing: chosen or dropped paths go straight to its delegate.
// Main thread.

#include "Classes/Plugins/Shredder/ui/OPXDraggingDestinationView.h"

#include <QWidget>

class OPXColoredButton;
class OPXShredderPluginHomeViewController;
class OPXWarningView;
class QLabel;
class QPushButton;

class OPXShredderPluginHomeViewControllerDelegate {
public:
    virtual ~OPXShredderPluginHomeViewControllerDelegate() = default;
    virtual void shredderPluginHomeViewControllerDidSelectPaths(OPXShredderPluginHomeViewController *controller,
                                                                const QStringList &paths) = 0;
};

class OPXShredderPluginHomeViewController : public QWidget, public OPXDraggingDestinationViewDelegate {
    Q_OBJECT
public:
    explicit OPXShredderPluginHomeViewController(QWidget *parent = nullptr);

    void setDelegate(OPXShredderPluginHomeViewControllerDelegate *delegate) { m_delegate = delegate; }

    OPXBorderedDraggingDestinationView *dropView() const { return m_dropView; }
    OPXColoredButton *selectButton() const { return m_selectButton; }
    OPXWarningView *warningView() const { return m_warningView; }
    QPushButton *helpButton() const { return m_helpButton; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *helpLabel() const { return m_helpLabel; }
    QLabel *hintLabel() const { return m_hintLabel; }

    void selectButtonAction();
    void helpButtonAction();
    void handleOpenPanelPaths(const QStringList &paths);
    void draggingDestinationViewDidReceivePaths(OPXDraggingDestinationView *view, const QStringList &paths) override;

private:
    void handlePaths(const QStringList &paths);
    void layoutControls();

    OPXShredderPluginHomeViewControllerDelegate *m_delegate = nullptr;
    OPXBorderedDraggingDestinationView *m_dropView;
    QLabel *m_logoView;
    QLabel *m_titleLabel;
    QLabel *m_helpLabel;
    QLabel *m_hintLabel;
    OPXColoredButton *m_selectButton;
    OPXWarningView *m_warningView;
    QPushButton *m_helpButton;
};
