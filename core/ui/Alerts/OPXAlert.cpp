/*
 * Builds a message box whose return codes follow the order in which buttons were added, and keeps
 * it usable when its text is long. m_buttons holds that order; titles, default button and codes
 * are all read from it. When the box is shown, a tall informative text is first moved into a
 * scroll area, then the frame is pushed back inside the screen, which is repeated on each resize
 * while visible.
 */
#include "core/ui/Alerts/OPXAlert.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

#include "core/ui/Alerts/OPXAlertText.h"

OPXAlert::OPXAlert(QWidget *parent)
    : QMessageBox(parent)
{
    setAlertStyle(Style::Warning);
}

OPXAlert::~OPXAlert() = default;

void OPXAlert::setAlertStyle(Style style)
{
    m_style = style;
    switch (style) {
    case Style::Warning: setIcon(QMessageBox::Warning); break;
    case Style::Informational: setIcon(QMessageBox::Information); break;
    case Style::Critical: setIcon(QMessageBox::Critical); break;
    case Style::Question: setIcon(QMessageBox::Question); break;
    }
}

QPushButton *OPXAlert::addButtonWithTitle(const QString &key)
{
    // Roles only decide placement; the order of addition decides the codes.
    QPushButton *button = addButton(opxAlertText(key), QMessageBox::ActionRole);
    // The position in this list is the button's code, so entries must not be reordered or removed.
    // A button deleted elsewhere leaves a null entry, and the codes of the others stay the same.
    m_buttons.append(button);
    if (m_buttons.size() == 1)
        setDefaultButton(button);
    // Compares the untranslated key, so it works in every language. "Cancel" wins whatever the
    // order: it replaces an earlier "No", and a later "No" finds the place taken.
    if (key == QLatin1String("Cancel") || (key == QLatin1String("No") && !escapeButton()))
        setEscapeButton(button);
    return button;
}

QList<QPushButton *> OPXAlert::buttons() const
{
    QList<QPushButton *> list;
    for (const auto &button : m_buttons)
        list.append(button.data());
    return list;
}

QStringList OPXAlert::buttonTitles() const
{
    QStringList titles;
    for (const auto &button : m_buttons)
        titles.append(button ? button->text() : QString());
    return titles;
}

QPushButton *OPXAlert::defaultButton() const
{
    return m_buttons.isEmpty() ? nullptr : m_buttons.first().data();
}

void OPXAlert::setShowsSuppressionButton(bool shows)
{
    if (shows && !checkBox())
        setCheckBox(new QCheckBox(opxAlertText(QStringLiteral("Do not show this message again")), this));
    else if (!shows && checkBox())
        setCheckBox(nullptr);
}

bool OPXAlert::showsSuppressionButton() const
{
    return checkBox() != nullptr;
}

bool OPXAlert::isSuppressed() const
{
    return checkBox() && checkBox()->isChecked();
}

int OPXAlert::returnCodeForButton(QAbstractButton *button) const
{
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        // The null check matters: a null argument would otherwise match the entry of a deleted
        // button. The third button, at index 2, answers 1002.
        if (button && m_buttons.at(i) == button)
            return OPXAlertFirstButtonReturn + int(i);
    }
    return 0;
}

int OPXAlert::returnCode() const
{
    return returnCodeForButton(clickedButton());
}

void OPXAlert::showEvent(QShowEvent *event)
{
    // Must precede placing, which needs the frame with the scroll area in it.
    scrollLongText();
    QMessageBox::showEvent(event);
    keepInsideScreen();
}

void OPXAlert::resizeEvent(QResizeEvent *event)
{
    QMessageBox::resizeEvent(event);
    // The box takes the size of its text after it was placed (a long text's
    // scroll area asks for its width once shown).
    if (isVisible())
        keepInsideScreen();
}

QPoint OPXAlert::placedInside(const QRect &frame, const QRect &available)
{
    if (!available.isValid())
        return frame.topLeft();
    // The outer max comes last, so the left edge wins when the frame is too wide. With 1920 pixels
    // available from 0, a frame 400 wide at 1800 moves to 1520; one 2500 wide would get -580 and
    // is held at 0. QRect::right() is left + width - 1, hence the + 1.
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    return {x, y};
}

void OPXAlert::keepInsideScreen()
{
    if (!isWindow() || !screen())
        return;
    const QRect frame = frameGeometry();
    const QPoint inside = placedInside(frame, screen()->availableGeometry());
    if (inside != frame.topLeft())
        move(inside);
}

void OPXAlert::scrollLongText()
{
    auto *grid = qobject_cast<QGridLayout *>(layout());
    // Found by the object name Qt gives its own label. Once wrapped, the label is still found but
    // is no longer in the grid, so showing the alert again does not wrap it twice.
    auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!grid || !label || grid->indexOf(label) < 0)
        return; // no informative text, or already in its scroll area
    const int width = qMax(label->width(), label->sizeHint().width());
    if (label->heightForWidth(width) <= kMaximumTextHeight)
        return;
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    // The cell has to be read before removeWidget(), after which the grid no longer knows it.
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(label);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("OPXAlertTextScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(label);
    scroll->setFixedHeight(kMaximumTextHeight);
    // Room for the scroll bar is added so that the text keeps the width its height was measured
    // with.
    scroll->setMinimumWidth(width + scroll->verticalScrollBar()->sizeHint().width());
    grid->addWidget(scroll, row, column, rowSpan, columnSpan);
}
