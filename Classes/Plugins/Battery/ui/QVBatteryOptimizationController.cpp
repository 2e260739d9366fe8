/*
 * Joins the battery tool's two pages, the main one and the profiles, to two controllers that exist
 * from construction on. The widgets come later, in loadView(), so the code must work in both
 * states: texts and box states that arrive early are held by the settings controller or in
 * members, and loadView() applies them. After that, interfaceUpdated carries texts to the labels
 * through showTexts(), and clicks on the boxes go back to the settings controller. Both pages
 * share the one profiles controller, whose data are loaded once in the constructor.
 */
#include "Classes/Plugins/Battery/ui/QVBatteryOptimizationController.h"

#include "Classes/Plugins/Battery/ui/QVAccountsProfileView.h"
#include "Classes/Plugins/Battery/ui/QVBatteryChargeController.h"
#include "Classes/Plugins/Battery/ui/QVBatteryImages.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/OPXConstants.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// These tab texts serve as keys: screenName() compares them to tell the pages apart. The tab bar
// is hidden, so they are not shown and need no translation.
const QString kMainTab = QStringLiteral("Main");
const QString kProfilesTab = QStringLiteral("Profiles");

void trackInteraction(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

QLabel *legendSwatch(const QColor &color, QWidget *parent)
{
    auto *swatch = new QLabel(parent);
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    swatch->setPixmap(pixmap);
    return swatch;
}

} // namespace

QVBatteryOptimizationController::QVBatteryOptimizationController(QWidget *parent)
    : OPXPluginViewController(parent)
    , m_accounts(new QVAccountsProfileController(this))
    , m_currentSettings(new QVCurrentSettingsController(m_accounts, this))
{
    // The profiles and the current settings live without the screens: the
    // Status screen asks for them, and a change of power source applies the
    // loaded profile whether or not the tool was ever shown.
    connect(m_currentSettings, &QVCurrentSettingsController::interfaceUpdated, this,
            &QVBatteryOptimizationController::showTexts);
    // The state is stored as well as applied, because the check box doesn't exist until
    // loadView(), which then sets it from the member. Bluetooth works the same way below.
    connect(m_currentSettings, &QVCurrentSettingsController::wifiBoxEnabledChanged, this, [this](bool enabled) {
        m_wifiBoxEnabled = enabled;
        if (m_wifiCheck)
            m_wifiCheck->setEnabled(enabled);
    });
    connect(m_currentSettings, &QVCurrentSettingsController::bluetoothBoxEnabledChanged, this, [this](bool enabled) {
        m_bluetoothBoxEnabled = enabled;
        if (m_bluetoothCheck)
            m_bluetoothCheck->setEnabled(enabled);
    });

    // The connections are made before these calls, so signals sent during loading are handled;
    // with no widgets yet, showTexts() returns at once and the box states are just stored.
    m_accounts->loadAccountProfiles();
    m_accounts->awakeFromNib();
    m_currentSettings->loadCorrectSettings();
    m_currentSettings->updateInterface();
}

void QVBatteryOptimizationController::loadView()
{
    m_tabs = new QTabWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    m_tabs->tabBar()->hide(); // the buttons switch between the pages
    m_tabs->setDocumentMode(true);
    // The order of building is free, but the order of adding is not:
    // editAndActivateCurrentProfile() and goBack() switch by number, 0 for the main page and 1 for
    // the profiles.
    QWidget *profiles = buildProfilesView();
    QWidget *main = buildMainView();
    m_tabs->addTab(main, kMainTab);
    m_tabs->addTab(profiles, kProfilesTab);
    m_tabs->setCurrentIndex(0);

    m_wifiCheck->setEnabled(m_wifiBoxEnabled);
    m_bluetoothCheck->setEnabled(m_bluetoothBoxEnabled);
    // Uses clicked, which setChecked() doesn't emit, so when showTexts() sets the boxes it isn't
    // taken for a user's choice and sent back to the controller.
    connect(m_wifiCheck, &QCheckBox::clicked, m_currentSettings, &QVCurrentSettingsController::wiFiChecked);
    connect(m_bluetoothCheck, &QCheckBox::clicked, m_currentSettings, &QVCurrentSettingsController::bluetoothChecked);
    // Fills the labels with the current texts, as updates sent before they existed were dropped by
    // showTexts().
    showTexts(m_currentSettings->texts());
}

// addTab() moved both pages into the tab widget, so deleting it deletes them too. Left to Qt,
// children go in the order they were added, and m_accounts, made in the constructor, would go
// ahead of its view.
QVBatteryOptimizationController::~QVBatteryOptimizationController()
{
    // The pages go before the profiles controller they show.
    delete m_tabs;
}

QWidget *QVBatteryOptimizationController::buildMainView()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *first = new QLabel(name(), page);
    QFont titleFont = first->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    first->setFont(titleFont);
    layout->addWidget(first);
    layout->addWidget(new QLabel(localized(QStringLiteral("Battery Optimization second row title")), page));
    layout->addWidget(new QLabel(localized(QStringLiteral("Battery Optimization third row title")), page));

    auto *facts = new QHBoxLayout;
    m_levelImage = new QLabel(page);
    m_levelText = new QLabel(page);
    auto *levelColumn = new QVBoxLayout;
    levelColumn->addWidget(m_levelImage, 0, Qt::AlignHCenter);
    levelColumn->addWidget(m_levelText, 0, Qt::AlignHCenter);
    facts->addLayout(levelColumn);
    auto *form = new QFormLayout;
    m_powerLabel = new QLabel(page);
    m_timeLeftFirst = new QLabel(page);
    m_timeLeftSecond = new QLabel(page);
    m_timeToEmpty = new QLabel(page);
    m_timeToFull = new QLabel(page);
    m_health = new QLabel(page);
    form->addRow(m_powerLabel);
    // Both columns of this row are live texts: the left one takes the time to empty, not a fixed
    // caption.
    form->addRow(m_timeLeftFirst, m_timeLeftSecond);
    form->addRow(localized(QStringLiteral("Time to full charge")), m_timeToFull);
    form->addRow(localized(QStringLiteral("Battery Health")), m_health);
    facts->addLayout(form, 1);
    auto *switches = new QVBoxLayout;
    m_wifiCheck = new QCheckBox(localized(QStringLiteral("WifiState")), page);
    m_bluetoothCheck = new QCheckBox(localized(QStringLiteral("BluetoothState")), page);
    switches->addWidget(m_wifiCheck);
    switches->addWidget(m_bluetoothCheck);
    switches->addStretch();
    facts->addLayout(switches);
    layout->addLayout(facts);
    m_timeToEmpty->hide(); // the first row of the time-left view shows the same text

    // Sampling starts with this widget, so when the view is loaded and not when the tool is
    // created. Switching pages or calling stopScan() doesn't end it; deleting the page does.
    m_chargeController = new QVBatteryChargeController(page);
    layout->addWidget(m_chargeController, 1);
    auto *legend = new QHBoxLayout;
    legend->setSpacing(8);
    legend->addWidget(new QLabel(localized(QStringLiteral("Battery charge %:")), page));
    legend->addWidget(new QLabel(localized(QStringLiteral("on battery")), page));
    // The swatches are opaque greys standing for the graph's translucent white fills, the darker
    // for opacity 0.5 and the lighter for 0.7. They are set apart from those values, so a change
    // there must be repeated here.
    legend->addWidget(legendSwatch(QColor::fromRgbF(0.85, 0.85, 0.85), page));
    legend->addWidget(new QLabel(localized(QStringLiteral("charging")), page));
    legend->addWidget(legendSwatch(QColor::fromRgbF(0.95, 0.95, 0.95), page));
    legend->addSpacing(24);
    legend->addWidget(new QLabel(localized(QStringLiteral("Energy consumption:")), page));
    legend->addWidget(legendSwatch(Qt::red, page));
    legend->addStretch();
    auto *profileButton = new QPushButton(localized(QStringLiteral("View battery profiles")), page);
    legend->addWidget(profileButton);
    layout->addLayout(legend);
    connect(profileButton, &QPushButton::clicked, this, &QVBatteryOptimizationController::editAndActivateCurrentProfile);
    return page;
}

QWidget *QVBatteryOptimizationController::buildProfilesView()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *header = new OPXPluginHeaderView(QSize(600, OPXPluginHeaderView::kHeight), page);
    header->setLogo(QVBatteryImageNamed(QStringLiteral("battery_128x128"), 64));
    header->setTitle(name());
    header->setSubtitle(localized(QStringLiteral("Profiles View second title row")));
    header->setInfo(localized(QStringLiteral("Profiles View third title row")));
    layout->addWidget(header);
    // Takes the shared controller, so a selection made on this page is the one activateProfile()
    // acts on.
    m_profilesPage = new QVAccountsProfileView(m_accounts, page);
    layout->addWidget(m_profilesPage, 1);
    auto *buttons = new QHBoxLayout;
    auto *back = new QPushButton(localized(QStringLiteral("Go back")), page);
    auto *activate = new OPXColoredButton(localized(QStringLiteral("Activate Profile")), page);
    activate->setTone(1);
    activate->setMinimumWidth(180);
    buttons->addWidget(back);
    buttons->addStretch();
    buttons->addWidget(activate);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(back, &QPushButton::clicked, this, &QVBatteryOptimizationController::goBack);
    connect(activate, &QPushButton::clicked, this, &QVBatteryOptimizationController::activateProfile);
    return page;
}

void QVBatteryOptimizationController::showTexts(const QVCurrentSettingsTexts &texts)
{
    if (!m_powerLabel)
        return; // shown from the controller's texts when the screen is made
    m_powerLabel->setText(texts.powerLabel);
    // Without a profile the boxes keep the state they had.
    if (texts.hasProfile) {
        m_wifiCheck->setChecked(texts.wifiChecked);
        m_bluetoothCheck->setChecked(texts.bluetoothChecked);
    }
    m_timeToEmpty->setText(texts.timeToEmpty);
    m_timeLeftFirst->setText(texts.timeToEmpty);
    m_timeLeftSecond->setText(texts.timeLeftSecondRow);
    m_timeToFull->setText(texts.timeToFullCharge);
    m_levelText->setText(texts.batteryLevel);
    // The picture is looked up or drawn again just when its name changes, not on each update of
    // the texts.
    if (texts.batteryLevelImage != m_levelImageName) {
        m_levelImageName = texts.batteryLevelImage;
        m_levelImage->setPixmap(QVBatteryImageNamed(m_levelImageName, 48));
    }
    m_health->setText(texts.health);
}

QString QVBatteryOptimizationController::identifier() const
{
    return kOPXBatteryPluginIdentifier;
}

QString QVBatteryOptimizationController::name() const
{
    return localized(QStringLiteral("1212xx000xx1212-name"));
}

QString QVBatteryOptimizationController::iconName() const
{
    return QStringLiteral("Battery_cleaner_icon24x24");
}

// Answers before the view is loaded too, with the main page. A current tab that matches neither
// key gives an empty string.
QString QVBatteryOptimizationController::screenName() const
{
    if (!m_tabs)
        return QStringLiteral("BatteryOptimizationMain"); // the page shown first
    const QString tab = m_tabs->tabText(m_tabs->currentIndex());
    if (tab == kMainTab)
        return QStringLiteral("BatteryOptimizationMain");
    if (tab == kProfilesTab)
        return QStringLiteral("BatteryOptimizationProfiles");
    return {};
}

void QVBatteryOptimizationController::scan()
{
    // Stopping first means that a second scan() starts over instead of running on top of the
    // first.
    m_currentSettings->stopScan();
    m_currentSettings->scan();
}

void QVBatteryOptimizationController::stopScan()
{
    m_currentSettings->stopScan();
}

void QVBatteryOptimizationController::savePluginSettings()
{
    accountsProfileController()->saveProfileObjects();
}

// Brings the profiles page to the front and changes no profile. The view must be loaded first,
// since m_tabs is made there, and the page is switched before track() so that screenName() already
// answers for the profiles.
void QVBatteryOptimizationController::editAndActivateCurrentProfile()
{
    trackInteraction(QStringLiteral("batteryOptimizationViewProfilesButton"));
    loadViewIfNeeded();
    m_tabs->setCurrentIndex(1);
    track();
}

// Works on the controller's selection, not on widgets, and leaves the current page in front.
void QVBatteryOptimizationController::activateProfile()
{
    trackInteraction(QStringLiteral("batteryOptimizationActivateProfilesButton"));
    accountsProfileController()->activateSelectedProfile();
}

void QVBatteryOptimizationController::goBack()
{
    loadViewIfNeeded();
    m_tabs->setCurrentIndex(0);
    track();
}

bool QVBatteryOptimizationController::isBatteryPower() const
{
    return m_currentSettings->isBatteryPower();
}

// Needs no loaded view: the name comes from the settings controller, and the size matches the
// level image on the main page.
QPixmap QVBatteryOptimizationController::batteryChargeImage() const
{
    return QVBatteryImageNamed(m_currentSettings->imageNameForCurrentBatteryCapacity(), 48);
}

// The controller stays owned by this object; callers must not delete it or keep it longer than the
// tool.
QVAccountsProfileController *QVBatteryOptimizationController::accountsProfileController() const
{
    return m_accounts;
}
