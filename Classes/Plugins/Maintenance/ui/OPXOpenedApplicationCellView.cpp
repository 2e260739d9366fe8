/*
 * Lays out one row for a running application and turns a click on its button into quitClicked(),
 * leaving the quitting itself to the connected receiver.
 */
#include "Classes/Plugins/Maintenance/ui/OPXOpenedApplicationCellView.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringTable.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

OPXOpenedApplicationCellView::OPXOpenedApplicationCellView(const tw::RunningApplication &application, QWidget *parent)
    : QWidget(parent), m_application(application), m_quitButton(new QPushButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    auto *icon = new QLabel(this);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("application-x-executable")).pixmap(24, 24));
    auto *name = new QLabel(displayName(application), this);
    m_quitButton->setText(tw::localizedString(QStringLiteral("Quit")));
    layout->addWidget(icon);
    layout->addWidget(name, 1);
    layout->addWidget(m_quitButton);
    // Copied because the `application` reference may no longer be valid when the click arrives.
    const qint64 pid = application.processIdentifier;
    connect(m_quitButton, &QPushButton::clicked, this, [this, pid] { emit quitClicked(pid); });
}

QString OPXOpenedApplicationCellView::displayName(const tw::RunningApplication &application)
{
    // Drops just the last suffix: "/Applications/My.Tool.app" gives "My.Tool". With no bundle path
    // the name is empty and the executable's file name is shown instead.
    const QString name = QFileInfo(application.bundlePath).completeBaseName();
    return name.isEmpty() ? QFileInfo(application.executablePath).fileName() : name;
}
