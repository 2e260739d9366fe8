/*
 * Builds three fixed entries, each tagged with a command number, and hands their enabling and
 * running to a controller. The tag, not the translated title, identifies an entry.
 */
#include "core/ui/Lists/OPXTableMenu.h"

#include "Platform/Foundation/StringTable.h"
#include "core/ui/Lists/OPXTableMenuController.h"

OPXTableMenu::OPXTableMenu(QWidget *parent) : QMenu(parent)
{
    commonInit();
}

OPXTableMenu::OPXTableMenu(const QString &title, QWidget *parent) : QMenu(title, parent)
{
    commonInit();
}

void OPXTableMenu::commonInit()
{
    clear();
    m_reveal = addAction(tw::localizedString(QStringLiteral("Reveal in Finder")));
    m_reveal->setData(int(OPXTableMenuController::RevealInFinder));
    m_open = addAction(tw::localizedString(QStringLiteral("Open")));
    m_open->setData(int(OPXTableMenuController::Open));
    m_openWith = addAction(tw::localizedString(QStringLiteral("Open With")));
    m_openWith->setData(int(OPXTableMenuController::OpenWith));
}

void OPXTableMenu::setController(OPXTableMenuController *controller)
{
    // Meant to be called once per menu: attachToMenu adds connections each time, so repeating it
    // would run a command twice.
    if (controller)
        controller->attachToMenu(this);
}
