#pragma once
// The first Quick Cleanup screen: logo, name, introduction, when the last
// scan ran, how much space the latest removal recovered, "Scan" and
// "Configure" (the customise-scan sheet). The labels refresh every 60 s.
// Main thread only.

#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupViewController.h"

#include <QPointer>

class LUNAccentTextField;
class OPXColoredButton;
class OPXQuickCleanupTunerWindowController;
class QLabel;
class QPushButton;
class QTimer;

class OPXQuickCleanupHomeViewController : public OPXQuickCleanupViewController {
    Q_OBJECT

public:
    explicit OPXQuickCleanupHomeViewController(QWidget *parent = nullptr);
    ~OPXQuickCleanupHomeViewController() override;

    QString screenName() const override { return QStringLiteral("QuickCleanupMain"); }

    void update();
    // The last scan date as a relative phrase; "--" without one.
    static QString lastScan();

    void scanAction();
    void configure();
    // The customise-scan sheet ended with `returnCode`.
    void sheetDidEnd(int returnCode);
    OPXQuickCleanupTunerWindowController *tuner();

    LUNAccentTextField *scanLabel() const { return m_scanLabel; }
    LUNAccentTextField *spaceLabel() const { return m_spaceLabel; }
    OPXColoredButton *scanButton() const { return m_scanButton; }
    QPushButton *configureButton() const { return m_configureButton; }

    // Scan button: at least 180 wide, around its centre.
    static QRect scanButtonFrame(const QRect &current, int fittedWidth);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScanLabel();
    void updateSpaceLabel();
    void layoutButton();

    QLabel *m_logoView;
    QLabel *m_titleLabel;
    QLabel *m_infoLabel;
    LUNAccentTextField *m_scanLabel;
    LUNAccentTextField *m_spaceLabel;
    OPXColoredButton *m_scanButton;
    QPushButton *m_configureButton;
    QPointer<OPXQuickCleanupTunerWindowController> m_tuner;
    QTimer *m_updateTimer;
};
