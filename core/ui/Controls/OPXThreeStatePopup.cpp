/*
 * Combines a combo box with a check box drawn on its face, both showing one state. A menu choice
 * arrives through activated() and a click on the box through mousePressEvent; both end in
 * newAction, which settles the state before it emits triggered(). setState works silently, so an
 * owner may call it from its triggered() handler without starting a loop.
 */
#include "core/ui/Controls/OPXThreeStatePopup.h"

#include "Platform/Foundation/StringTable.h"
#include "core/Design/OPXControlGeometry.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

OPXThreeStatePopup::OPXThreeStatePopup(QWidget *parent) : QComboBox(parent)
{
    // Must come before updateMenu, which casts view() to QListView.
    setView(new QListView(this));
    updateMenu();
    connect(this, &QComboBox::activated, this, [this](int) { newAction(); });
}

void OPXThreeStatePopup::updateMenu()
{
    const QSignalBlocker blocker(this);
    clear();
    addItem(QString());
    addItem(tw::localizedString(QStringLiteral("All")));
    addItem(tw::localizedString(QStringLiteral("None")));
    addItem(tw::localizedString(QStringLiteral("Mixed")));
    auto *list = static_cast<QListView *>(view());
    // Rows are hidden after the items are added, since clear() removes the old rows along with
    // their hidden mark. Both stay valid as current indexes.
    list->setRowHidden(TitleItem, true);
    list->setRowHidden(MixedItem, true);
}

int OPXThreeStatePopup::stateForIndex(int index)
{
    switch (index) {
    case TitleItem:
    case AllItem:
        return On;
    case NoneItem:
        return Off;
    default:
        return Mixed;
    }
}

void OPXThreeStatePopup::synchronizeTitleAndSelectedItem()
{
    // The selected index decides the state, so a value outside the enum given to setState ends as
    // Mixed: 5 selects MixedItem, which maps back to -1.
    m_state = stateForIndex(currentIndex());
    update();
}

void OPXThreeStatePopup::setState(int state)
{
    m_state = state;
    const int index = state == Off ? NoneItem : state == On ? AllItem : MixedItem;
    // Keeps currentIndexChanged from reaching listeners; activated() is emitted for user choices
    // only.
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
    synchronizeTitleAndSelectedItem();
}

void OPXThreeStatePopup::setNextState()
{
    setState(m_state == Mixed ? Off : m_state == Off ? On : Off);
}

void OPXThreeStatePopup::newAction()
{
    synchronizeTitleAndSelectedItem();
    emit triggered(this);
}

QSize OPXThreeStatePopup::checkBoxSize() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    return {style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this),
            style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this)};
}

QRect OPXThreeStatePopup::cellRect() const
{
    // Painting and hit testing both use this rectangle, so the clickable area is the box as drawn.
    return OPXControlGeometry::threeStateCheckBoxRect(QRectF(rect()), QSizeF(checkBoxSize())).toRect();
}

void OPXThreeStatePopup::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox combo;
    initStyleOption(&combo);
    combo.currentText.clear();
    combo.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, combo);

    QStyleOptionButton box;
    box.initFrom(this);
    box.rect = cellRect();
    // The three flags exclude one another, so all are cleared before the one for m_state is set.
    box.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
    box.state |= m_state == On ? QStyle::State_On : m_state == Off ? QStyle::State_Off
                                                                  : QStyle::State_NoChange;
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
}

void OPXThreeStatePopup::mousePressEvent(QMouseEvent *event)
{
    if (isEnabled() && cellRect().contains(event->position().toPoint())) {
        setNextState();
        // setNextState emits nothing, so the notification is sent here. Returning before the base
        // class handles the press keeps the menu closed.
        newAction();
        event->accept();
        return;
    }
    QComboBox::mousePressEvent(event);
}
