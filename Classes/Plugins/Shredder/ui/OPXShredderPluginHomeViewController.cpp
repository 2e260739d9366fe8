/*
 * Builds the shredder's start page and turns two ways of naming files into one call to the
 * delegate. A press of the button goes through selectButtonAction to the open panel and comes back
 * in handleOpenPanelPaths; a drop arrives in draggingDestinationViewDidReceivePaths. Both routes
 * meet in handlePaths, which does nothing until setDelegate has supplied a receiver. Analytics
 * hear of the press or the drop itself, before any paths are handed on.
 */
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginHomeViewController.h"

#include "Classes/Plugins/Shredder/OPXShredderEngine.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderOpenPanel.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/OPXServerGateway.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/Controls/OPXQtDesign.h"
#include "core/ui/Controls/OPXWarningView.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMinimumSelectButtonWidth = 180;

// Keys are read as UTF-8 because they may hold more than ASCII, such as the ellipsis in the
// button's title.
QString loc(const char *key)
{
    return tw::localizedString(QString::fromUtf8(key));
}

void trackInteraction(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

} // namespace

// The class declares the drop view ahead of the other widgets, so it exists when they take it as
// their parent.
OPXShredderPluginHomeViewController::OPXShredderPluginHomeViewController(QWidget *parent)
    : QWidget(parent),
      m_dropView(new OPXBorderedDraggingDestinationView(this)),
      m_logoView(new QLabel(m_dropView)),
      m_titleLabel(new QLabel(m_dropView)),
      m_helpLabel(new QLabel(m_dropView)),
      m_hintLabel(new QLabel(m_dropView)),
      m_selectButton(new OPXColoredButton(m_dropView)),
      m_warningView(new OPXWarningView(420, m_dropView)),
      m_helpButton(new QPushButton(m_dropView))
{
    m_titleLabel->setText(loc("Shredder"));
    m_titleLabel->setFont(OPXToQFont(OPXDesignDefines::titleFont()));
    m_helpLabel->setText(loc("Shredder.Home.HelpLabel"));
    m_hintLabel->setText(loc("Shredder.Home.HintLabel"));
    for (QLabel *label : {m_helpLabel, m_hintLabel}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
    }
    m_selectButton->makePurple();
    m_selectButton->setText(loc("Select Items\u2026"));
    m_warningView->setMessage(loc("Shredder.Home.InfoMessage"));
    m_warningView->setFixedSize(420, 40);
    // The engine is asked once, while the page is built.
    m_warningView->setVisible(OPXShredderEngine::sharedEngine()->hasSSD());

    m_dropView->setBorderColor(OPXToQColor(OPXDesignDefines::lightDividerColor()));
    m_dropView->setBorderWidth(2);
    m_dropView->setCornerRadius(20);
    m_dropView->setBorderIndent(16);
    m_dropView->setDelegate(this);

    m_logoView->setPixmap(OPXImageNamed(QStringLiteral("ShredderPluginLogo")));
    m_helpButton->setIcon(QIcon::fromTheme(QStringLiteral("help-browser")));
    m_helpButton->setFlat(true);
    m_helpButton->setHidden(true);

    auto *titleRow = new QHBoxLayout;
    titleRow->addStretch();
    titleRow->addWidget(m_titleLabel);
    titleRow->addSpacing(12);
    titleRow->addWidget(m_helpButton);
    titleRow->addStretch();

    auto *content = new QVBoxLayout(m_dropView);
    content->setContentsMargins(48, 32, 48, 32);
    // Spare height is shared 2 to 3 between this stretch and the one below the hint: of 100 spare
    // pixels 40 go above and 60 below, so the block sits a little above the middle.
    content->addStretch(2);
    content->addWidget(m_logoView, 0, Qt::AlignHCenter);
    content->addLayout(titleRow);
    content->addWidget(m_helpLabel);
    content->addSpacing(16);
    content->addWidget(m_selectButton, 0, Qt::AlignHCenter);
    content->addWidget(m_hintLabel);
    content->addStretch(3);
    content->addWidget(m_warningView, 0, Qt::AlignHCenter);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_dropView);

    connect(m_selectButton, &QAbstractButton::clicked, this, &OPXShredderPluginHomeViewController::selectButtonAction);
    connect(m_helpButton, &QAbstractButton::clicked, this, &OPXShredderPluginHomeViewController::helpButtonAction);
    layoutControls();
}

// sizeToFit must come first, since width() is read from its result. A fitted width of 140 gives a
// minimum of 180, while a longer translation that needs 230 gets 230. The button's text must be
// set before this runs.
void OPXShredderPluginHomeViewController::layoutControls()
{
    m_selectButton->sizeToFit();
    m_selectButton->setMinimumWidth(qMax(kMinimumSelectButtonWidth, m_selectButton->width()));
}

void OPXShredderPluginHomeViewController::selectButtonAction()
{
    trackInteraction(QStringLiteral("shredderSelectItemsButton"));
    // The panel may answer when this page is already gone; the guarded pointer is then null and
    // the paths are dropped.
    QPointer<OPXShredderPluginHomeViewController> self(this);
    ShredderPlugin::presentOpenPanel(this, [self](const QStringList &paths) {
        if (self)
            self->handleOpenPanelPaths(paths);
    });
}

void OPXShredderPluginHomeViewController::helpButtonAction()
{
    trackInteraction(QStringLiteral("shredderMoreHelpLinkImage"));
    QDesktopServices::openUrl(OPXServerGateway::shredderBlogURL());
}

// Nothing is tracked here: selectButtonAction has already recorded the press, which counts even if
// the panel is cancelled.
void OPXShredderPluginHomeViewController::handleOpenPanelPaths(const QStringList &paths)
{
    handlePaths(paths);
}

void OPXShredderPluginHomeViewController::draggingDestinationViewDidReceivePaths(OPXDraggingDestinationView *,
                                                                                 const QStringList &paths)
{
    trackInteraction(QStringLiteral("shredderDragAndDropArea"));
    handlePaths(paths);
}

void OPXShredderPluginHomeViewController::handlePaths(const QStringList &paths)
{
    if (m_delegate)
        m_delegate->shredderPluginHomeViewControllerDidSelectPaths(this, paths);
}
