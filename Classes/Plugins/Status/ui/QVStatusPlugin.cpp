/*
 * Stacks a header with facts about the computer, a Quick Cleanup area and a bottom row of summary
 * boxes. loadView() creates them all; after that, resize events of the three areas reach layout()
 * through eventFilter(), and it places their contents by hand. Showing the screen refreshes the
 * figures, as does a mount change while m_shown is set, and leaving it lowers the priority of a
 * count still running. The boxes do not exist before loadView(), so the methods that use them test
 * for null first.
 */
#include "Classes/Plugins/Status/ui/QVStatusPlugin.h"

#include "Classes/Plugins/Battery/OPXHardwareManager.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupStatusViewController.h"
#include "Classes/Plugins/Status/QVStatusFacts.h"
#include "Classes/Plugins/Status/ui/OPXBatteryStatusViewController.h"
#include "Classes/Plugins/Status/ui/OPXSummaryInfoViewStatusController.h"
#include "Common/LUNCPU.h"
#include "Platform/Hardware/MountWatcher.h"
#include "Platform/Foundation/StringTable.h"
#include "core/LUNUtility.h"
#include "core/OPXConstants.h"
#include "core/ui/Controls/OPXView.h"
#include "core/ui/Plugins/QVPluginManager.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kHeaderHeight = 104;
constexpr int kBottomRowHeight = 160;
constexpr int kFactIconSize = 16;

// Returns the first icon the theme has, so names go in order of preference. With none found the
// pixmap is null and the label stays blank.
QPixmap themePixmap(std::initializer_list<const char *> names, int size)
{
    for (const char *name : names) {
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
        if (!icon.isNull())
            return icon.pixmap(size, size);
    }
    return {};
}

} // namespace

QVStatusPlugin::QVStatusPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

void QVStatusPlugin::loadView()
{
    m_header = new QWidget(this);
    m_logoView = new QLabel(m_header);
    m_titleLabel = new QLabel(m_header);
    m_subtitleLabel = new QLabel(m_header);
    m_cpuType = new QLabel(m_header);
    m_ramSize = new QLabel(m_header);
    m_operationSystem = new QLabel(m_header);
    m_cpuImage = new QLabel(m_header);
    m_ramImage = new QLabel(m_header);
    m_operationSystemImage = new QLabel(m_header);
    m_quickCleanupView = new QWidget(this);
    m_quickCleanupStatus = new OPXQuickCleanupStatusViewController(m_quickCleanupView);
    m_bottomContainer = new OPXView(this);

    m_header->setFixedHeight(kHeaderHeight);
    m_bottomContainer->setFixedHeight(kBottomRowHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    // The stretch of 1 gives this area the height the two fixed ones leave: a screen of 700 leaves
    // 700 - 104 - 160 = 436.
    layout->addWidget(m_quickCleanupView, 1);
    layout->addWidget(m_bottomContainer);
    // The box layout sizes these three areas but not what lies inside them, so their resizes have
    // to be watched for the contents to follow.
    for (QWidget *watched : std::initializer_list<QWidget *>{m_header, m_quickCleanupView, m_bottomContainer})
        watched->installEventFilter(this);

    setUpTitleView();
    setUpTopBarInfromation();
    m_bottomContainer->setBackgroundColor(Qt::white);

    // The boxes look tools up: the registry has every tool by now.
    if (canShowBattery())
        m_batteryStatus = new OPXBatteryStatusViewController(m_bottomContainer);
    m_summaryStatus = new OPXSummaryInfoViewStatusController(m_bottomContainer);
    m_summaryStatus->observeTools();
    if (QVPluginManager *manager = pluginManager()) {
        // A tool of another type is cast to null, and null is then what the status view is given.
        m_quickCleanupStatus->setQuickCleanup(qobject_cast<OPXQuickCleanupPluginViewController *>(
            manager->pluginWithIdentifier(kOPXQuickCleanupPluginIdentifier)));
    }
    // A mount that comes or goes changes the figures (and may bring
    // applications), whatever its file system; while the screen is hidden,
    // its next showing reads them.
    auto *mounts = new tw::MountWatcher(this);
    connect(mounts, &tw::MountWatcher::mountsChanged, this, [this] {
        if (m_shown)
            refreshFigures();
    });
    // The local variable named layout hides the method, hence the explicit this.
    this->layout();
}

QString QVStatusPlugin::identifier() const
{
    return kOPXStatusPluginIdentifier;
}

QString QVStatusPlugin::name() const
{
    return localized(QStringLiteral("1414xx00xx1414-name"));
}

QString QVStatusPlugin::iconName() const
{
    return QStringLiteral("Status_24x24");
}

QString QVStatusPlugin::screenName() const
{
    return QStringLiteral("Dashboard");
}

// A check that was set replaces the hardware query. loadView() asks once; the layout code then
// goes by whether m_batteryStatus exists, so a later change of the answer adds or removes no box.
bool QVStatusPlugin::canShowBattery() const
{
    return m_batteryCheck ? m_batteryCheck() : OPXHardwareManager::sharedManager().deviceHasBattery();
}

void QVStatusPlugin::pluginsViewDidAppear()
{
    OPXPluginViewController::pluginsViewDidAppear();
    m_shown = true;
    if (m_quickCleanupStatus)
        m_quickCleanupStatus->updateUI();
    refreshFigures();
}

// The count is slowed, not cancelled, so its numbers can still arrive while the screen is hidden.
void QVStatusPlugin::pluginsViewDidDisappear()
{
    OPXPluginViewController::pluginsViewDidDisappear();
    m_shown = false;
    if (m_summaryStatus)
        m_summaryStatus->decreasePriority();
}

// Does not look at m_shown itself; callers decide whether a refresh is due. Each call restarts the
// applications count, because increasePriority() replaces one in progress.
void QVStatusPlugin::refreshFigures()
{
    if (m_quickCleanupStatus)
        m_quickCleanupStatus->update();
    if (m_summaryStatus)
        m_summaryStatus->increasePriority();
}

void QVStatusPlugin::setUpTitleView()
{
    m_logoView->setFixedSize(64, 64);
    m_logoView->setPixmap(themePixmap({"computer"}, 64));
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    // The product name is put in after the lookup, so a translation can have it anywhere in the
    // sentence.
    m_subtitleLabel->setText(tw::localizedString(QStringLiteral("Welcome to your %@ control panel"))
                                 .replace(QLatin1String("%@"), kOPXProductName));
}

void QVStatusPlugin::setUpTopBarInfromation()
{
    QFont small = m_cpuType->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const struct {
        QLabel *field;
        QLabel *image;
        const char *key;
        QString value;
        const char *icon;
        const char *fallbackIcon;
    } facts[] = {
        {m_cpuType, m_cpuImage, "Processor", QVStatusFacts::factText(LUNCPU::name()), "cpu", "applications-system"},
        {m_ramSize, m_ramImage, "Memory", QVStatusFacts::memoryText(QVStatusFacts::physicalMemory()), "memory",
         "media-flash"},
        {m_operationSystem, m_operationSystemImage, "OS X",
         QVStatusFacts::factText(QVStatusFacts::operatingSystemVersion()), "distributor-logo", "computer"},
    };
    for (const auto &fact : facts) {
        fact.field->setFont(small);
        // The rich text format also serves layoutAboutSystem(), which uses it to tell these fields
        // from the icons.
        fact.field->setTextFormat(Qt::RichText);
        fact.field->setText(
            QVStatusFacts::twoPartText(tw::localizedString(QString::fromLatin1(fact.key)), fact.value));
        // The fixed size keeps an icon's place in the row even if the theme has no picture for it.
        fact.image->setFixedSize(kFactIconSize, kFactIconSize);
        fact.image->setPixmap(themePixmap({fact.icon, fact.fallbackIcon}, kFactIconSize));
    }
    m_titleLabel->setText(LUNUtility::computerName());
}

void QVStatusPlugin::layout()
{
    if (!m_quickCleanupStatus)
        return; // no screens yet
    layoutSystemOverviewSection();
    layoutAboutSystem();
    m_quickCleanupStatus->setGeometry(m_quickCleanupView->rect());
}

void QVStatusPlugin::layoutSystemOverviewSection()
{
    // Both conditions are folded into one flag, which guards the uses of m_antiTheftStatus below.
    const bool antiTheft = canShowAntiTheft() && m_antiTheftStatus;
    const bool battery = m_batteryStatus != nullptr;
    if (!m_summaryStatus)
        return;
    QList<OPXBaseSummaryViewController *> shown;
    if (antiTheft)
        shown.append(m_antiTheftStatus);
    if (battery)
        shown.append(m_batteryStatus);
    shown.append(m_summaryStatus);
    // Indexes run over the boxes present, so the summary is at 0 alone, at 1 beside one other box
    // and at 2 beside both. The index must be set before layout(), which takes its positions from
    // it, and this pass must end before box widths are read below.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        shown.at(i)->setIndexPosition(quint64(i));
        shown.at(i)->layout();
    }
    const QList<QVStatusFacts::Placement> row = QVStatusFacts::bottomRow(
        antiTheft, battery, m_bottomContainer->width(), antiTheft ? m_antiTheftStatus->maxWidth() : 0,
        battery ? m_batteryStatus->maxWidth() : 0);
    // Stops at the shorter list, so a box without a placement stays where it is.
    for (qsizetype i = 0; i < shown.size() && i < row.size(); ++i) {
        OPXBaseSummaryViewController *box = shown.at(i);
        // A placement without a width leaves the box the width its own layout() chose.
        const int width = row.at(i).width ? int(*row.at(i).width) : box->width();
        box->setGeometry(int(row.at(i).x), 0, width, m_bottomContainer->height());
    }
}

void QVStatusPlugin::layoutAboutSystem()
{
    m_logoView->move(30, 8);
    m_titleLabel->adjustSize();
    m_subtitleLabel->adjustSize();
    const int textX = m_logoView->x() + m_logoView->width() + 12;
    m_titleLabel->move(textX, 14);
    m_subtitleLabel->move(textX, m_titleLabel->y() + m_titleLabel->height() + 4);

    // Widths go out and positions come back by index, so this order has to agree with the one
    // topBarPositions() works in.
    const QList<QLabel *> items{m_operationSystem, m_operationSystemImage, m_ramSize,
                                m_ramImage,        m_cpuType,              m_cpuImage};
    QList<double> widths;
    for (QLabel *item : items) {
        // Texts are fitted to their content before being measured; the icons already have a fixed
        // size.
        if (item->textFormat() == Qt::RichText)
            item->adjustSize();
        widths.append(item->width());
    }
    const QList<double> xs = QVStatusFacts::topBarPositions(width(), widths); // the header spans the screen
    // The line starts at 104 - 26 = 78 and is 20 high, with each item centred in it: an icon of 16
    // goes to 80, a text of 18 to 79.
    const int y = kHeaderHeight - 26;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QLabel *item = items.at(i);
        item->move(int(xs.at(i)), y + (20 - item->height()) / 2);
    }
}

// layout() moves and sizes what is inside the watched areas, not the areas themselves, so it does
// not set off another round. The event is passed on, so the areas still handle their own resize.
bool QVStatusPlugin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        layout();
    return OPXPluginViewController::eventFilter(watched, event);
}
