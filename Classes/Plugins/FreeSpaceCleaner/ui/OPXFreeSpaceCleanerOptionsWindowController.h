#pragma once
// The sheet in which the user picks the wipe's overwrite level: a slider
// from "Fastest" to "Most Secure" (positions 0 to 4 → levels 0, 1, 4, 2, 3)
// with the chosen level's description under it, and the volume it is for
// named under its subtitle. "Start Clean" ends the sheet with code 0,
// "Cancel" with code 1 (sheetEnded). The list keeps one controller for the
// whole process, so the level chosen stays for the next sheet. Main thread.

#include <QDialog>

class QLabel;
class QPushButton;
class QSlider;

class OPXFreeSpaceCleanerOptionsWindowController : public QDialog {
    Q_OBJECT

public:
    explicit OPXFreeSpaceCleanerOptionsWindowController(QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *subtitleLabel() const { return m_subtitleLabel; }
    QLabel *volumeLabel() const { return m_volumeLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    QLabel *minLabel() const { return m_minLabel; }
    QLabel *maxLabel() const { return m_maxLabel; }
    QPushButton *OKButton() const { return m_OKButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QSlider *slider() const { return m_slider; }

    // The volume the sheet is for: "Volume: “Data” (/media/data)".
    void setVolume(const QString &name, const QString &path);

    quint64 eraseLevel() const { return m_eraseLevel; }
    // Stores the level and shows its text.
    void setEraseLevel(quint64 level);

    // A position read as unsigned (a negative one counts as large).
    static quint64 eraseLevelFromSlider(int position);
    // The level's description; empty above 4.
    static QString stringFromEraseLevel(quint64 level);

    void OK();
    void cancel();
    void sliderAction();
    // Escape and the window's close button cancel.
    void reject() override { cancel(); }

Q_SIGNALS:
    void sheetEnded(int returnCode);

private:
    QLabel *m_titleLabel;
    QLabel *m_subtitleLabel;
    QLabel *m_volumeLabel;
    QLabel *m_descriptionLabel;
    QLabel *m_minLabel;
    QLabel *m_maxLabel;
    QPushButton *m_OKButton;
    QPushButton *m_cancelButton;
    QSlider *m_slider;
    quint64 m_eraseLevel = 0;
};
