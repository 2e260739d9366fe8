/*
 * Builds a summary box with an icon, a title and three clickable labels, and fills two of its rows
 * with counts that a background operation reports through delegate calls. One operation at a time
 * is kept in m_operation; starting another detaches the old one first, and the finish call clears
 * the pointer. Spinners are driven from two sides, by those delegate calls and by the scanning
 * state of the tools that observeTools() follows. Positions depend on the index the owner gives
 * the box, so layout() has to run again after that index changes.
 */
#include "Classes/Plugins/Status/ui/OPXSummaryInfoViewStatusController.h"

#include "Classes/Plugins/Status/QVDetermineApplicationsSummaryInfoOperation.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Observe.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/Extensions/OPXSecondaryQueue.h"
#include "core/OPXConstants.h"
#include "core/ui/Controls/OPXActiveTextField.h"
#include "core/ui/Controls/OPXSpinner.h"
#include "core/ui/MainWindow/OPXMainWindow.h"
#include "core/ui/Plugins/OPXPluginViewController.h"
#include "core/ui/Plugins/QVPluginManager.h"

#include <QIcon>
#include <QLabel>

#include <cmath>

namespace {

// The labels and the value column lie in different containers and line up because both step down
// by this same height.
constexpr int kRowHeight = 24;
constexpr int kValuesWidth = 64;
constexpr int kSpinnerSize = 16;

QString loc(const char *key)
{
    return tw::localizedString(QString::fromUtf8(key));
}

} // namespace

// The labels belong to m_container, while the numbers and spinners belong to m_containerValues
// inside it, so the whole value column moves in one step in frameDidChange().
OPXSummaryInfoViewStatusController::OPXSummaryInfoViewStatusController(QWidget *parent)
    : OPXBaseSummaryViewController(parent)
    , m_iconView(new QLabel(this))
    , m_title(new QLabel(this))
    , m_container(new QWidget(this))
    , m_containerValues(new QWidget(m_container))
    , m_installedLabel(new OPXActiveTextField(m_container))
    , m_loginItemsLabel(new OPXActiveTextField(m_container))
    , m_defaultAppsLabel(new OPXActiveTextField(m_container))
    , m_installedValue(new QLabel(m_containerValues))
    , m_loginItemsValue(new QLabel(m_containerValues))
    , m_installedProgress(new OPXSpinner(m_containerValues))
    , m_startupProgress(new OPXSpinner(m_containerValues))
    , m_defaultAppsProgress(new OPXSpinner(m_containerValues))
{
    setIcon(m_iconView);
    m_iconView->setFixedSize(48, 48);
    QIcon picture = QIcon::fromTheme(QStringLiteral("system-software-install"));
    if (picture.isNull())
        picture = QIcon::fromTheme(QStringLiteral("applications-other"));
    m_iconView->setPixmap(picture.pixmap(48, 48));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);

    // The parents are walked when a tool is asked for, not now, so the box may be put into its
    // tool later. An ancestor tool without a registry is passed over and the search goes on
    // upwards.
    m_lookup = [this](const QString &identifier) -> OPXPluginViewController * {
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            auto *tool = qobject_cast<OPXPluginViewController *>(w);
            if (tool && tool->pluginManager())
                return tool->pluginManager()->pluginWithIdentifier(identifier);
        }
        return nullptr;
    };
    // Without a main window above the box, a click on a link does nothing.
    m_select = [this](const QString &identifier) {
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *window = qobject_cast<OPXMainWindow *>(w)) {
                window->selectPluginViewWithIdentifier(identifier);
                return;
            }
        }
    };

    setUpApplicationsView();
    connect(m_installedLabel, &OPXActiveTextField::clicked, this, &OPXSummaryInfoViewStatusController::showUninstallerPlugin);
    connect(m_loginItemsLabel, &OPXActiveTextField::clicked, this,
            &OPXSummaryInfoViewStatusController::showLoginItemsPlugin);
    connect(m_defaultAppsLabel, &OPXActiveTextField::clicked, this,
            &OPXSummaryInfoViewStatusController::showDefaultApplicationsPlugin);
    tw::NotificationCenter::defaultCenter().addObserver(
        this, kOPXStatusScreenApplicationsSummaryChangedNotification, nullptr,
        [this](const tw::Notification &) { updateInterfaceOfApplicationsSummaryInfo(); });
    // The height of 150 stays, because layout() keeps height(); the width of 320 is replaced by
    // the one layout() works out.
    resize(320, 150);
    layout();
}

OPXSummaryInfoViewStatusController::~OPXSummaryInfoViewStatusController()
{
    // The notification handler captures this, so it must be gone before the box is. The operation
    // is shared and may outlive m_operation, hence its delegate, which is this box, is cleared
    // too.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_operation) {
        m_operation->cancel();
        m_operation->setDelegate(nullptr);
    }
}

void OPXSummaryInfoViewStatusController::setUpApplicationsView()
{
    m_title->setText(loc("Applications Summary"));
    m_installedLabel->setStringValue(loc("Installed"));
    m_loginItemsLabel->setStringValue(tw::localizedString(kOPXLoginItemsPluginIdentifier + QStringLiteral("-name")));
    m_defaultAppsLabel->setStringValue(tw::localizedString(kOPXDefaultAppsPluginIdentifier + QStringLiteral("-name")));
    int y = 0;
    // The rows start at 0, 24 and 48. The labels need their final size before the container is
    // resized below, since its width is worked out from them.
    for (QWidget *label : std::initializer_list<QWidget *>{m_installedLabel, m_loginItemsLabel, m_defaultAppsLabel}) {
        label->adjustSize();
        label->move(0, y);
        y += kRowHeight;
    }
    m_title->adjustSize();
    // An empty text means "not counted yet": determineApplicationsSummaryInfoOperationWillStart()
    // tests it to decide whether to show a spinner.
    m_installedValue->clear();
    m_loginItemsValue->clear();
    m_containerValues->resize(kValuesWidth, 3 * kRowHeight);
    y = 0;
    // The Default Apps row has a spinner but no number, hence the null value and the test for it.
    // In the 64-pixel column a number gets 64 - 16 - 4 = 44 pixels and its spinner starts at 48.
    for (auto [value, spinner] : {std::pair{m_installedValue, m_installedProgress},
                                  std::pair{m_loginItemsValue, m_startupProgress},
                                  std::pair<QLabel *, OPXSpinner *>{nullptr, m_defaultAppsProgress}}) {
        if (value)
            value->setGeometry(0, y, kValuesWidth - kSpinnerSize - 4, kRowHeight - 4);
        spinner->setGeometry(kValuesWidth - kSpinnerSize, y + 2, kSpinnerSize, kSpinnerSize);
        spinner->hide();
        y += kRowHeight;
    }
    m_container->resize(int(maxWidthForTheContainer()), 3 * kRowHeight);
}

void OPXSummaryInfoViewStatusController::observeTools()
{
    if (m_observing)
        return;
    // Set before the lookups, so a second call neither connects the spinners twice nor looks again
    // for a tool that was not found the first time.
    m_observing = true;
    if (OPXPluginViewController *defaultApps = m_lookup ? m_lookup(kOPXDefaultAppsPluginIdentifier) : nullptr)
        tw::observe(defaultApps, &OPXPluginViewController::isScanning, &OPXPluginViewController::scanningChanged, this,
                    [this](bool scanning) { setSpinning(m_defaultAppsProgress, scanning); });
    if (OPXPluginViewController *uninstaller = m_lookup ? m_lookup(kOPXUninstallerPluginIdentifier) : nullptr)
        tw::observe(uninstaller, &OPXPluginViewController::isScanning, &OPXPluginViewController::scanningChanged, this,
                    [this](bool scanning) { setSpinning(m_installedProgress, scanning); });
}

void OPXSummaryInfoViewStatusController::setSpinning(OPXSpinner *spinner, bool spinning)
{
    spinner->setHidden(!spinning);
}

QString OPXSummaryInfoViewStatusController::applicationsFolder()
{
    return tw::rootPath(QStringLiteral("/Applications"));
}

// Starts a fresh count even if one is under way, then sets the priority on the new operation,
// which the call before has just created and queued.
void OPXSummaryInfoViewStatusController::increasePriority()
{
    determineAndSetInInterfaceAllApplicationsSummaryInfoForFolder(applicationsFolder());
    if (m_operation)
        m_operation->setThreadPriority(0.5);
}

// The count goes on and still fills in its numbers. Once it has finished, m_operation is null and
// there is nothing to slow down.
void OPXSummaryInfoViewStatusController::decreasePriority()
{
    if (m_operation)
        m_operation->setThreadPriority(0.1);
}

void OPXSummaryInfoViewStatusController::updateInterfaceOfApplicationsSummaryInfo()
{
    determineAndSetInInterfaceAllApplicationsSummaryInfoForFolder(applicationsFolder());
}

void OPXSummaryInfoViewStatusController::determineAndSetInInterfaceAllApplicationsSummaryInfoForFolder(
    const QString &folder)
{
    if (m_operation) {
        // The numbers of a count that was replaced are never shown.
        m_operation->cancel();
        // Clearing the delegate as well means that dropping the old numbers does not depend on how
        // soon the cancel takes effect.
        m_operation->setDelegate(nullptr);
    }
    m_operation = std::make_shared<QVDetermineApplicationsSummaryInfoOperation>(
        folder, kOPXProductName);
    m_operation->setName(QStringLiteral("applications summary"));
    // The delegate is set before the operation is queued, because it could start at once and its
    // first call would otherwise be missed.
    m_operation->setDelegate(this);
    secondaryQueue().addOperation(m_operation);
}

void OPXSummaryInfoViewStatusController::showLoginItemsPlugin()
{
    // setToolSelector() may have stored an empty function, and calling an empty std::function
    // throws.
    if (m_select)
        m_select(kOPXLoginItemsPluginIdentifier);
}

void OPXSummaryInfoViewStatusController::showDefaultApplicationsPlugin()
{
    if (m_select)
        m_select(kOPXDefaultAppsPluginIdentifier);
}

void OPXSummaryInfoViewStatusController::showUninstallerPlugin()
{
    if (m_select)
        m_select(kOPXUninstallerPluginIdentifier);
}

// Spinners are for a first count. On a recount the old number, say 12, stays in view until the new
// one replaces it.
void OPXSummaryInfoViewStatusController::determineApplicationsSummaryInfoOperationWillStart()
{
    if (m_installedValue->text().isEmpty())
        setSpinning(m_installedProgress, true);
    if (m_loginItemsValue->text().isEmpty())
        setSpinning(m_startupProgress, true);
}

// The count goes into the login items row, whatever the method's name suggests.
void OPXSummaryInfoViewStatusController::updateSummaryInstalledAndStartUpApplicationsCountInfo(quint64 count)
{
    m_loginItemsValue->setText(QString::number(count));
    setSpinning(m_startupProgress, false);
}

void OPXSummaryInfoViewStatusController::updateSummaryInstalledApplicationsCountInfo(quint64 count)
{
    setSpinning(m_installedProgress, false);
    m_installedValue->setText(QString::number(count));
}

// With the pointer cleared, the next count has no predecessor to cancel and decreasePriority()
// does nothing.
void OPXSummaryInfoViewStatusController::determineApplicationsSummaryInfoOperationDidFinish()
{
    m_operation.reset();
}

// The box at index 2 has its values set from the right edge: a container of 300 and values of 64
// give 300 - 64 - 30 = 206. At other indexes they follow the widest label: 120 gives 136.
double OPXSummaryInfoViewStatusController::containerValuesX(quint64 indexPosition, double containerWidth,
                                                            double valuesWidth, double maxWidthOfLabels)
{
    if (indexPosition == 2)
        return containerWidth - valuesWidth - 30;
    return maxWidthOfLabels + 16;
}

double OPXSummaryInfoViewStatusController::maxWidthOfLabels() const
{
    int right = 0;
    for (QWidget *label : std::initializer_list<QWidget *>{m_installedLabel, m_loginItemsLabel, m_defaultAppsLabel})
        right = std::max(right, label->x() + label->width());
    return std::floor(double(right));
}

// The gap of 16 must equal the one in containerValuesX(). With labels of 120 the container is 120
// + 16 + 64 = 200 wide, so the value column just fits.
double OPXSummaryInfoViewStatusController::maxWidthForTheContainer() const
{
    return maxWidthOfLabels() + 16 + m_containerValues->width();
}

// Works from left to right, each x building on the one before. At index 0 the icon is at 30 and
// the text at 30 + 48 + 8 = 86; at other indexes they are at 8 and 64. The width set here is what
// the owner reads when its placement gives none.
void OPXSummaryInfoViewStatusController::layout()
{
    m_iconView->move(int(iconX(indexPosition())), 16);
    const int textX = m_iconView->x() + m_iconView->width() + 8;
    m_title->move(textX, 16);
    m_container->setGeometry(textX, 48, int(maxWidthForTheContainer()), m_container->height());
    resize(m_container->x() + m_container->width() + 4, height());
    // Called directly because a resize to the same size sends no event, although a new index may
    // still move the values.
    frameDidChange();
}

void OPXSummaryInfoViewStatusController::resizeEvent(QResizeEvent *event)
{
    OPXBaseSummaryViewController::resizeEvent(event);
    frameDidChange();
}

void OPXSummaryInfoViewStatusController::frameDidChange()
{
    // The container is resized first, since the value column of index 2 is placed from its width.
    // A box narrower than the container's x gives 0 instead of a negative width.
    m_container->resize(std::max(0, width() - m_container->x()), m_container->height());
    m_containerValues->move(int(containerValuesX(indexPosition(), m_container->width(), m_containerValues->width(),
                                                 maxWidthOfLabels())),
                            0);
}
