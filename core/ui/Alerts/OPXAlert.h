#pragma once
// A message box that keeps its buttons in the order they were added and
// answers return codes by that order: the first button added is the default
// one (Return) and answers OPXAlertFirstButtonReturn, the second
// OPXAlertSecondButtonReturn, and so on. Escape answers the button titled
// "Cancel" (or "No"), when there is one.
//
// An informative text taller than kMaximumTextHeight is shown in a scroll
// area of that height, so that a long alert (many items named) keeps its
// buttons on a 960×600 screen. An alert opens inside its screen's free area,
// with or without a window manager (Qt places a message box over its window
// before it takes the size of its text).
//
// Main thread only. Alerts are begun through OPXAlertPresenter, which owns
// them until they end.

#include <QList>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

constexpr int OPXAlertFirstButtonReturn = 1000;
constexpr int OPXAlertSecondButtonReturn = 1001;
constexpr int OPXAlertThirdButtonReturn = 1002;

class OPXAlert : public QMessageBox {
    Q_OBJECT
public:
    // The icon: Question for a question the user answers, Informational for
    // a result, Warning for a failure or a risk, Critical for the rare
    // alert that must not be missed.
    enum class Style { Warning, Informational, Critical, Question };

    static constexpr int kMaximumTextHeight = 300;

    explicit OPXAlert(QWidget *parent = nullptr);
    ~OPXAlert() override;

    void setMessageText(const QString &text) { setText(text); }
    QString messageText() const { return text(); }
    void setInformativeText(const QString &text) { QMessageBox::setInformativeText(text); }
    void setAlertStyle(Style style);
    Style alertStyle() const { return m_style; }

    // `key` is the untranslated title; the button shows its translation.
    QPushButton *addButtonWithTitle(const QString &key);
    QList<QPushButton *> buttons() const;
    QStringList buttonTitles() const;
    // Nullptr when no button was added.
    QPushButton *defaultButton() const;

    void setShowsSuppressionButton(bool shows);
    bool showsSuppressionButton() const;
    bool isSuppressed() const;

    // The return code of the button the user chose; 0 when none was chosen.
    int returnCode() const;
    int returnCodeForButton(QAbstractButton *button) const;

    // Where a window whose frame is `frame` goes to lie inside `available`:
    // moved as little as it can be, its top left corner kept inside when it
    // is larger.
    static QPoint placedInside(const QRect &frame, const QRect &available);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Puts a tall informative text into a scroll area (once laid out).
    void scrollLongText();
    // Moves the alert, at its size now, inside its screen's free area.
    void keepInsideScreen();

    Style m_style = Style::Warning;
    QList<QPointer<QPushButton>> m_buttons;
};
