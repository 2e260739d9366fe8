/*
 * Builds a fixed-width dialog with an icon, a greeting, two large buttons and a version line, and
 * turns the user's choice into the dialog's result code. The constructor fills the widgets through
 * the two configure methods and connects the buttons. Each button's handler sets m_ended and calls
 * QDialog::done(), with 0 for the scan and 1 for the other. Closing takes a longer path: reject()
 * calls close(), which leads to closeEvent(), and that ends with 1 unless m_ended shows that a
 * result was already given.
 */
#include "core/ui/Welcome/OPXWelcomeWindowController.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringTable.h"
#include "core/OPXAppInfo.h"
#include "core/OPXConstants.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/Welcome/OPXPluginGroupButton.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString localized(const QString &key)
{
    return tw::Bundle::mainBundle().localizedString(key);
}

} // namespace

OPXWelcomeWindowController::OPXWelcomeWindowController(QWidget *parent)
    : QDialog(parent)
    , m_iconView(new QLabel(this))
    , m_welcomeLabel(new QLabel(this))
    , m_versionLabel(new QLabel(this))
    , m_scanButton(new OPXPluginGroupButton(this))
    , m_skipButton(new OPXPluginGroupButton(this))
{
    setObjectName(QStringLiteral("OPXWelcomeWindowController"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);

    // The lookup key keeps its %@ placeholder and the name goes in afterwards, so a translation
    // can put the name anywhere in the sentence.
    const QString welcome = localized(QStringLiteral("Welcome to %@!")).replace(QStringLiteral("%@"), kOPXProductName);
    setWindowTitle(welcome);
    m_welcomeLabel->setText(welcome);
    QFont big = m_welcomeLabel->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() + 6);
    m_welcomeLabel->setFont(big);
    m_welcomeLabel->setAlignment(Qt::AlignCenter);
    m_iconView->setPixmap(OPXImageNamed(QStringLiteral("AppIcon"), 96));
    m_iconView->setAlignment(Qt::AlignCenter);
    m_versionLabel->setAlignment(Qt::AlignCenter);
    configureButtons();
    configureVersionLabel();

    connect(m_scanButton, &QAbstractButton::clicked, this, &OPXWelcomeWindowController::scanAction);
    connect(m_skipButton, &QAbstractButton::clicked, this, &OPXWelcomeWindowController::skipAction);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 24, 30, 18);
    layout->setSpacing(12);
    layout->addWidget(m_iconView);
    layout->addWidget(m_welcomeLabel);
    layout->addSpacing(8);
    layout->addWidget(m_scanButton);
    layout->addWidget(m_skipButton);
    layout->addSpacing(8);
    layout->addWidget(m_versionLabel);
    setFixedWidth(480);
}

QIcon OPXWelcomeWindowController::buttonImageNamed(const QString &name)
{
    const QPixmap image = OPXImageNamed(name, 32);
    if (image.isNull())
        return QIcon();
    // Other sizes are scaled to fit the square with their proportions kept: 64 by 32 becomes 32 by
    // 16.
    return QIcon(image.size() == QSize(32, 32) ? image
                                               : image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void OPXWelcomeWindowController::configureButtons()
{
    m_scanButton->setImage(buttonImageNamed(QStringLiteral("MagnifierGray")));
    m_scanButton->setAlternateImage(buttonImageNamed(QStringLiteral("MagnifierActive")));
    m_scanButton->setText(localized(QStringLiteral("Run a scan")));
    m_scanButton->setSubtitle(localized(QStringLiteral("Start to take control of your valuable hard disk space")));
    m_skipButton->setImage(buttonImageNamed(QStringLiteral("ControlPanelGray")));
    m_skipButton->setAlternateImage(buttonImageNamed(QStringLiteral("ControlPanelActive")));
    m_skipButton->setText(localized(QStringLiteral("Explore the application")));
    m_skipButton->setSubtitle(localized(QStringLiteral("Start to take control of your machine")));
}

void OPXWelcomeWindowController::configureVersionLabel()
{
    const QString format = localized(QStringLiteral("Version %@ (%@)"));
    const QString text =
        tw::stringWithFormat(format, {OPXAppInfo::releaseVersion(), OPXAppInfo::buildVersion()});
    m_versionLabel->setText(text);
}

void OPXWelcomeWindowController::scanAction()
{
    // Set before done(), so that a close event arriving as the dialog ends returns early in
    // closeEvent() and can't replace the 0 with a 1.
    m_ended = true;
    QDialog::done(0);
}

void OPXWelcomeWindowController::skipAction()
{
    m_ended = true;
    QDialog::done(1);
}

void OPXWelcomeWindowController::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (m_ended)
        return;
    m_ended = true;
    QDialog::done(1);
}

void OPXWelcomeWindowController::reject()
{
    // QDialog calls this for the Escape key. Its own version would end with Rejected, which is 0
    // and here means "Run a scan"; going through close() gives 1, as the window's close button
    // does.
    close();
}
