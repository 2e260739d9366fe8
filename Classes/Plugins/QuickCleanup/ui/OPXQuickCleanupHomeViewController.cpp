/*
 * Shows the tool's start screen: two value labels, a Scan button and a Configure button. update()
 * rereads the stored scan date and recovered byte count each time, so the one-minute timer is
 * enough to keep the relative phrase ageing. The Scan button and a configuration sheet closed with
 * the start-scan code both end in scanAction(), which only reports the action upwards; the screen
 * runs no scan itself. The sheet is made on first use and kept for later openings.
 */
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupHomeViewController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupTunerWindowController.h"
#include "CommonUI/ui/LUNAccentTextField.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/Clock.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/Formatters/OPXLastDateAccessTransformer.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kMinimumScanButtonWidth = 180;
}

OPXQuickCleanupHomeViewController::OPXQuickCleanupHomeViewController(QWidget *parent)
    : OPXQuickCleanupViewController(parent)
    , m_logoView(new QLabel(this))
    , m_titleLabel(new QLabel(this))
    , m_infoLabel(new QLabel(this))
    , m_scanLabel(new LUNAccentTextField(this))
    , m_spaceLabel(new LUNAccentTextField(this))
    , m_scanButton(new OPXColoredButton(this))
    , m_configureButton(new QPushButton(this))
    , m_updateTimer(new QTimer(this))
{
    m_updateTimer->setInterval(60 * 1000);
    connect(m_updateTimer, &QTimer::timeout, this, &OPXQuickCleanupHomeViewController::update);
    m_updateTimer->start();

    m_titleLabel->setText(localized(QStringLiteral("63re80xj53-name"), QStringLiteral("Quick Cleanup")));
    m_titleLabel->setFont(OPXToQFont(OPXDesignDefines::titleFont()));
    m_infoLabel->setText(localized(QStringLiteral("Quick Cleanup third row title"), QStringLiteral("Finds caches, logs, leftovers and other junk that is safe to remove.")));
    m_infoLabel->setWordWrap(true);
    m_infoLabel->setAlignment(Qt::AlignCenter);
    m_scanButton->setText(localized(QStringLiteral("Scan")));
    m_scanButton->makePurple();
    m_configureButton->setText(localized(QStringLiteral("Configure")));
    m_logoView->setPixmap(OPXImageNamed(QStringLiteral("quick-cleanup-logo")));
    const QColor accent = OPXToQColor(OPXDesignDefines::accentColor());
    m_scanLabel->setAccentColor(accent);
    m_spaceLabel->setAccentColor(accent);

    // The stretches share the spare height 2 to 3, so the content sits a little above the middle:
    // 100 spare pixels become 40 above and 60 below.
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(2);
    layout->setContentsMargins(40, 0, 40, 0);
    layout->addWidget(m_logoView, 0, Qt::AlignHCenter);
    layout->addWidget(m_titleLabel, 0, Qt::AlignHCenter);
    // Full width, so a wrapped introduction gets the height of all its lines.
    layout->addWidget(m_infoLabel);
    layout->addWidget(m_scanLabel, 0, Qt::AlignHCenter);
    layout->addWidget(m_spaceLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(m_scanButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_configureButton, 0, Qt::AlignHCenter);
    layout->addStretch(3);

    connect(m_scanButton, &QAbstractButton::clicked, this, &OPXQuickCleanupHomeViewController::scanAction);
    connect(m_configureButton, &QAbstractButton::clicked, this, &OPXQuickCleanupHomeViewController::configure);
    // Without this call the two value labels would have no text until the first timer tick, a
    // minute later.
    update();
}

OPXQuickCleanupHomeViewController::~OPXQuickCleanupHomeViewController()
{
    m_updateTimer->stop();
    // The QPointer reads null when the sheet was never made or is already gone, and deleting null
    // does nothing. As a child the sheet would otherwise go only in the QWidget base destructor,
    // after this class's members.
    delete m_tuner;
}

void OPXQuickCleanupHomeViewController::update()
{
    updateScanLabel();
    updateSpaceLabel();
    layoutButton();
}

QString OPXQuickCleanupHomeViewController::lastScan()
{
    const QDateTime date = OPXQuickCleanupPreferences::lastScanDate();
    if (!date.isValid())
        return QStringLiteral("--");
    return OPXLastDateAccessTransformer::relativePhrase(date, tw::Clock::now());
}

void OPXQuickCleanupHomeViewController::updateScanLabel()
{
    // The text is looked up with its placeholder still in it and filled afterwards; with the
    // phrase already inserted the lookup key would change from scan to scan.
    m_scanLabel->setStringValue(localized(QStringLiteral("Last scan: <b>%@</b>")).replace(QStringLiteral("%@"), lastScan()));
}

void OPXQuickCleanupHomeViewController::updateSpaceLabel()
{
    const QString size =
        LUNByteCountFormatter::stringFromByteCount(qint64(OPXQuickCleanupPreferences::spaceRecovered()), 0);
    m_spaceLabel->setStringValue(
        localized(QStringLiteral("Amount of hard disk space recovered: <b>%@</b>")).replace(QStringLiteral("%@"), size));
}

// Widens around the middle of the current frame. With x 100, width 100 and a fitted width of 150,
// the width becomes 180, the centre is 150 and the new x is 60.
QRect OPXQuickCleanupHomeViewController::scanButtonFrame(const QRect &current, int fittedWidth)
{
    const int width = std::max(fittedWidth, kMinimumScanButtonWidth);
    const int centre = current.x() + current.width() / 2;
    return {centre - width / 2, current.y(), width, current.height()};
}

// Takes only the width from the computed frame. The position stays with the layout, which centres
// the button itself.
void OPXQuickCleanupHomeViewController::layoutButton()
{
    const QRect fitted = scanButtonFrame(m_scanButton->geometry(), m_scanButton->sizeHint().width());
    m_scanButton->setFixedWidth(fitted.width());
}

void OPXQuickCleanupHomeViewController::resizeEvent(QResizeEvent *event)
{
    OPXQuickCleanupViewController::resizeEvent(event);
    layoutButton();
}

// Serves the button and sheetDidEnd(), so a scan started from the sheet is recorded under the same
// button name. The action goes last because the tool answers it by replacing this screen.
void OPXQuickCleanupHomeViewController::scanAction()
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"),
               QStringLiteral("quickCleanupStartScanButton"));
    sendAction(ScanAction);
}

// The driver is handed to the sheet only when the sheet is made, so this screen must have its own
// driver before the first call.
OPXQuickCleanupTunerWindowController *OPXQuickCleanupHomeViewController::tuner()
{
    if (!m_tuner) {
        m_tuner = new OPXQuickCleanupTunerWindowController(this);
        m_tuner->setQCManager(sharedManager());
        connect(m_tuner, &QDialog::finished, this, &OPXQuickCleanupHomeViewController::sheetDidEnd);
    }
    return m_tuner;
}

void OPXQuickCleanupHomeViewController::configure()
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"),
               QStringLiteral("quickCleanupConfigureButton"));
    trackScreenView(QStringLiteral("QuickCleanupScanConfiguration"));
    OPXQuickCleanupTunerWindowController *sheet = tuner();
    // The sheet is reused, so it is refreshed before each opening. open() returns at once; the
    // outcome arrives later through finished() in sheetDidEnd().
    sheet->update();
    sheet->open();
}

void OPXQuickCleanupHomeViewController::sheetDidEnd(int returnCode)
{
    // Other return codes leave the home screen as it is.
    if (returnCode == OPXQuickCleanupTunerWindowController::kStartScanReturnCode)
        scanAction();
}
