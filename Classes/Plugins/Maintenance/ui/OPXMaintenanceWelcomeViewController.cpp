/*
 * Shows the tool's opening page, with title, icon, description and one button leading to the task
 * list. The list is created at the first press and the same one is pushed again later, so its
 * switches and additional views survive going back. Ownership moves with it: the navigation stack
 * has it while it is pushed, this screen once it is popped.
 */
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceWelcomeViewController.h"

#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceTasksViewController.h"
#include "Platform/Foundation/StringTable.h"
#include "core/ui/Boxed/OPXNavigationController.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

OPXMaintenanceWelcomeViewController::OPXMaintenanceWelcomeViewController(QWidget *parent)
    : OPXBoxedNavigationViewController(parent), m_pluginIcon(new QLabel(this)), m_titleLabel(new QLabel(this)),
      m_descriptionLabel(new QLabel(this)), m_nextButton(new OPXColoredButton(this))
{
    QPixmap icon = OPXImageNamed(QStringLiteral("MaintenanceIcon"));
    // Without the named image a drawn placeholder is used, so the page is not left without an
    // icon.
    if (icon.isNull())
        icon = OPXPlaceholderImage(tw::localizedString(QStringLiteral("Maintenance")), OPXPlaceholderTint(3), 128);
    m_pluginIcon->setPixmap(icon);
    m_pluginIcon->setAlignment(Qt::AlignCenter);
    m_titleLabel->setText(tw::localizedString(QStringLiteral("Maintenance")));
    m_titleLabel->setFont(OPXToQFont(OPXDesignDefines::titleFont()));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_descriptionLabel->setText(tw::localizedString(QStringLiteral("com.orlanex.maintenance.description")));
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_descriptionLabel->setMaximumWidth(520);
    m_nextButton->makePurple();
    m_nextButton->setText(tw::localizedString(QStringLiteral("Choose tasks")));
    m_nextButton->sizeToFit();
    // The button grows with a long translation but does not fall below the minimum width.
    m_nextButton->setMinimumWidth(std::max(kMinimumButtonWidth, m_nextButton->sizeHint().width()));

    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_pluginIcon);
    layout->addSpacing(8);
    // A wrapped label placed with an alignment gets a height computed for the
    // layout's whole width, which cuts it; a row with stretches on both sides
    // asks for the height at the width the label really takes.
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->addStretch(1);
    // The stretches share the row 1 : 4 : 1, so in 600 pixels the label gets about 400. In 900 its
    // share of 600 is capped at the maximum of 520, and the rest goes to the sides.
    descriptionRow->addWidget(m_descriptionLabel, 4);
    descriptionRow->addStretch(1);
    layout->addLayout(descriptionRow);
    layout->addSpacing(16);
    layout->addWidget(m_nextButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(m_nextButton, &QAbstractButton::clicked, this, &OPXMaintenanceWelcomeViewController::showNextScreen);
}

// A list released by its own Back action has no parent widget and no other owner, so it would leak
// if it were not deleted here.
OPXMaintenanceWelcomeViewController::~OPXMaintenanceWelcomeViewController()
{
    // While pushed, the stack deletes the list; otherwise it is ours.
    if (m_tasksViewController && !m_tasksViewController->parentWidget())
        delete m_tasksViewController.data();
}

void OPXMaintenanceWelcomeViewController::showNextScreen()
{
    // Also true when the stack has deleted the list in the meantime, in which case a new one
    // starts with fresh tasks.
    if (!m_tasksViewController)
        m_tasksViewController = new OPXMaintenanceTasksViewController;
    if (OPXNavigationController *navigation = navigationController())
        navigation->pushViewController(m_tasksViewController, true);
}
