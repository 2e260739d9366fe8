#pragma once
// The Quick Cleanup scan reminder: how long ago the last scan was, a
// recommendation, "Start Scan", the clickable "Continue" and the check box
// "Do not show this message again".
//
// Run it modally with exec(); it answers response(): 0 after "Start Scan",
// 1 after "Continue" or the window's close button. Every close stores the
// check box's choice through the reminder-switch setter (unchecked keeps the
// reminder on). Main thread; one controller per run.

#include <QDateTime>
#include <QDialog>
#include <functional>

class OPXAttentionView;
class OPXActiveTextField;
class OPXColoredButton;
class QCheckBox;
class QLabel;

class OPXReminderWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinimumScanButtonWidth = 180;

    // `lastScanDate`: Quick Cleanup's last scan, invalid when it never ran.
    // `setShowsReminderWindow`: where the choice goes (the preferences
    // controller's reminder switch when empty).
    explicit OPXReminderWindowController(const QDateTime &lastScanDate,
                                         std::function<void(bool)> setShowsReminderWindow = {},
                                         QWidget *parent = nullptr);

    int response() const { return m_response; }
    // The text of the main label for a last scan date.
    static QString mainText(const QDateTime &lastScanDate);

    QLabel *mainLabel() const { return m_mainLabel; }
    QLabel *label() const { return m_label; }
    OPXColoredButton *scanButton() const { return m_scanButton; }
    OPXActiveTextField *cancelButton() const { return m_cancelButton; }
    QCheckBox *suppressionButton() const { return m_suppressionButton; }

    // The actions of "Start Scan" and "Continue".
    void scan();
    void closeWindow();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void layoutControls();

    OPXAttentionView *m_logo;
    QLabel *m_mainLabel;
    QLabel *m_label;
    OPXColoredButton *m_scanButton;
    OPXActiveTextField *m_cancelButton;
    QCheckBox *m_suppressionButton;
    std::function<void(bool)> m_setShowsReminderWindow;
    int m_response = 1;
    bool m_closed = false;
};
