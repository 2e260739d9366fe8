/*
 * Turns the button and the gear menu into didAction codes for whoever listens. The button's
 * wording depends on whether the main application runs, so launch and termination notices, a
 * resize and the drop-down's opening lead to setButtonTitle, which also sizes and centres the
 * button. The application's state is not kept here; it is asked for anew at each call.
 */
#include "LoginHelper/ui/OPXMenuletViewController.h"

#include "LoginHelper/OPXHelperStrings.h"
#include "LoginHelper/OPXMainAppLauncher.h"
#include "core/OPXConstants.h"
#include "Platform/LaunchServices/WorkspaceNotifications.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

OPXMenuletViewController::OPXMenuletViewController(QWidget *parent)
    : QWidget(parent), m_button(new QPushButton(this)), m_popUp(new QToolButton(this)), m_menu(new QMenu(this)),
      m_quit([] { QCoreApplication::quit(); })
{
    resize(320, kHeight);
    m_popUp->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system"), QIcon::fromTheme(QStringLiteral("emblem-system"))));
    m_popUp->setText(QStringLiteral("\u2699"));
    // With neither theme icon found, the gear character is the button's face; the style has to be
    // settled before sizeHint is taken.
    if (m_popUp->icon().isNull())
        m_popUp->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_popUp->resize(m_popUp->sizeHint());
    m_popUp->setPopupMode(QToolButton::InstantPopup);
    m_popUp->setMenu(m_menu);
    const QString titles[] = {QStringLiteral("About"), QStringLiteral("Preferences..."), QStringLiteral("Quit")};
    for (int i = 0; i < 3; ++i) {
        QAction *action = m_menu->addAction(OPXHelperLocalizedString(titles[i]));
        // The codes start at 1, because 0 is the menu's face: Preferences, at i = 1, is item 2.
        connect(action, &QAction::triggered, this, [this, i] { choosePopUpItem(i + 1); });
    }
    connect(m_button, &QPushButton::clicked, this, &OPXMenuletViewController::buttonAction);
    auto &workspace = tw::WorkspaceNotifications::shared();
    connect(&workspace, &tw::WorkspaceNotifications::didLaunchApplication, this, &OPXMenuletViewController::setButtonTitle);
    connect(&workspace, &tw::WorkspaceNotifications::didTerminateApplication, this,
            &OPXMenuletViewController::setButtonTitle);
    setButtonTitle();
}

void OPXMenuletViewController::menuWillOpen()
{
    m_button->setEnabled(true);
    setButtonTitle();
}

void OPXMenuletViewController::setButtonTitle()
{
    QString title = OPXHelperLocalizedString(OPXMainAppLauncher::sharedInstance().isRunning() ? QStringLiteral("Show %@")
                                                                                             : QStringLiteral("Open %@"));
    // The name goes in after localisation, so a translation may put it anywhere in the sentence.
    title.replace(QStringLiteral("%@"), kOPXProductName);
    m_button->setText(title);
    m_button->resize(m_button->sizeHint());
    // Centring needs the new size: a button 120 wide in a width of 320 lands at x = 100.
    m_button->move(int((width() - m_button->width()) * 0.5), (height() - m_button->height()) / 2);
}

void OPXMenuletViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_popUp->move(width() - m_popUp->sizeHint().width() - 8, (height() - m_popUp->sizeHint().height()) / 2);
    setButtonTitle();
}

void OPXMenuletViewController::buttonAction()
{
    OPXMainAppLauncher::sharedInstance().launch();
    emit didAction(0);
}

void OPXMenuletViewController::choosePopUpItem(int index)
{
    switch (index) {
    case 3:
        // An empty handler would throw when called. The default quit only asks the event loop to
        // end, so the signal below is still sent.
        if (m_quit)
            m_quit();
        emit didAction(3);
        break;
    case 2:
        emit didAction(2);
        break;
    case 1:
        emit didAction(1);
        break;
    default:
        break;
    }
}
