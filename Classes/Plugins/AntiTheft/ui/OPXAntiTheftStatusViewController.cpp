/*
 * Shows the anti-theft state as a word and a picture, driven by notifications. The reachable and
 * not-reachable reports set m_reachable to 1 or 2, and updateAntiTheftStatus() lets that value
 * outrank the active flag. The tool is not stored: m_lookup finds it again at each refresh, and
 * m_select opens its page, and both can be replaced from outside. layout() and maxWidth() use the
 * same gaps and must be changed together.
 */
#include "Classes/Plugins/AntiTheft/ui/OPXAntiTheftStatusViewController.h"

#include "Classes/Plugins/AntiTheft/ui/QVAntiTheftPlugin.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/OPXConstants.h"
#include "core/ui/MainWindow/OPXMainWindow.h"
#include "core/ui/Plugins/QVPluginManager.h"

#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace {
QString loc(const char *key)
{
    return tw::localizedString(QString::fromUtf8(key));
}
} // namespace

OPXAntiTheftStatusViewController::OPXAntiTheftStatusViewController(QWidget *parent)
    : OPXBaseSummaryViewController(parent)
    , m_iconView(new QLabel(this))
    , m_title(new QLabel(tw::localizedString(kOPXAntiTheftPluginIdentifier + QStringLiteral("-name")), this))
    , m_statusLabel(new QLabel(loc("Status:"), this))
    , m_statusValue(new QLabel(loc("Analyzing"), this))
    , m_manage(new QPushButton(loc("Manage"), this))
{
    setIcon(m_iconView);
    m_iconView->setFixedSize(48, 48);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    // Gives the widgets their natural sizes now, because layout() reads the status label's width
    // and height to place the value beside it.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_title, m_statusLabel, m_statusValue, m_manage})
        widget->adjustSize();
    connect(m_manage, &QPushButton::clicked, this, &OPXAntiTheftStatusViewController::manageAntiTheftAction);

    // Walks up the parents at call time, since the box may be put into its final parent after
    // construction. The nearest plugin page that has a manager answers; the cast yields null when
    // the tool is missing or of another type.
    m_lookup = [this]() -> QVAntiTheftPlugin * {
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            auto *tool = qobject_cast<OPXPluginViewController *>(w);
            if (tool && tool->pluginManager())
                return qobject_cast<QVAntiTheftPlugin *>(
                    tool->pluginManager()->pluginWithIdentifier(kOPXAntiTheftPluginIdentifier));
        }
        return nullptr;
    };
    // Does nothing when no ancestor is the main window.
    m_select = [this](const QString &identifier) {
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *window = qobject_cast<OPXMainWindow *>(w)) {
                window->selectPluginViewWithIdentifier(identifier);
                return;
            }
        }
    };

    // The observers capture this, so the destructor has to remove them or a later notification
    // would reach a dead object.
    tw::NotificationCenter &center = tw::NotificationCenter::defaultCenter();
    center.addObserver(this, kOPXStatusScreenServerReachableNotification, nullptr,
                       [this](const tw::Notification &) { setCurrentAntiTheftStatus(); });
    center.addObserver(this, kOPXStatusScreenServerNotReachableNotification, nullptr,
                       [this](const tw::Notification &) { setOfflineAntiTheftStatus(); });
    center.addObserver(this, kOPXAntiTheftActiveStatusChangedNotification, nullptr,
                       [this](const tw::Notification &) { updateInterfaceAntiTheftStatusElements(); });
    resize(320, 150);
    // layout() is virtual, but called from the constructor it runs this class's version and not
    // that of a subclass.
    layout();
}

OPXAntiTheftStatusViewController::~OPXAntiTheftStatusViewController()
{
    tw::NotificationCenter::defaultCenter().removeObserver(this);
}

// The name is kept for pictureName(), while the image shown is a theme icon: security-high for
// antitheft_active and security-low for anything else.
void OPXAntiTheftStatusViewController::setPicture(const QString &name)
{
    m_pictureName = name;
    const QIcon icon = QIcon::fromTheme(name == QLatin1String("antitheft_active") ? QStringLiteral("security-high")
                                                                                   : QStringLiteral("security-low"));
    m_iconView->setPixmap(icon.pixmap(48, 48));
}

// With m_reachable at 2, a call with active true still shows Offline and the disabled picture, so
// a change of registration cannot hide the lost connection.
void OPXAntiTheftStatusViewController::updateAntiTheftStatus(bool active)
{
    if (m_reachable == 1) {
        // A reachable server makes the status readable again.
        m_statusValue->setEnabled(true);
        m_statusValue->setText(active ? loc("Active") : loc("Is Not Active"));
        setPicture(active ? QStringLiteral("antitheft_active") : QStringLiteral("antitheft_disabled"));
    } else {
        setOfflineAntiTheftStatus();
        setPicture(QStringLiteral("antitheft_disabled"));
    }
}

// Leaves the picture as it is; updateAntiTheftStatus() sets that separately.
void OPXAntiTheftStatusViewController::setOfflineAntiTheftStatus()
{
    m_reachable = 2;
    m_statusValue->setEnabled(false);
    m_statusValue->setText(loc("Offline"));
}

void OPXAntiTheftStatusViewController::setCurrentAntiTheftStatus()
{
    // Must be set before the refresh, because updateAntiTheftStatus() chooses its branch by it.
    m_reachable = 1;
    updateInterfaceAntiTheftStatusElements();
}

// Without a tool the label keeps its word and its enabled state.
void OPXAntiTheftStatusViewController::updateInterfaceAntiTheftStatusElements()
{
    if (QVAntiTheftPlugin *tool = m_lookup ? m_lookup() : nullptr)
        updateAntiTheftStatus(tool->isActive());
}

void OPXAntiTheftStatusViewController::manageAntiTheftAction()
{
    // The same label is recorded whatever status is showing.
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"),
               QStringLiteral("dashboardAntiTheftNotActiveLabel"));
    if (m_select)
        m_select(kOPXAntiTheftPluginIdentifier);
}

// Measures translated words in the label's font rather than the text now showing, so the space
// reserved does not shift when the status changes. The widest is rounded up and given 5 percent
// spare: 61.2 becomes 62, then 65.1, which layout() cuts to 65.
double OPXAntiTheftStatusViewController::maxWidthForTheStatus() const
{
    const QFontMetricsF metrics(m_statusValue->font());
    double widest = 0;
    for (const char *key : {"Active", "Is Not Active", "Anylize"})
        widest = std::max(widest, metrics.horizontalAdvance(loc(key)));
    return std::ceil(widest) * 1.05;
}

void OPXAntiTheftStatusViewController::layout()
{
    // The first box gets the wider left margin. With the 48 pixel icon and a gap of 8, the text
    // starts at 86 there and at 64 in the others.
    const int iconX = indexPosition() == 0 ? 30 : 8;
    m_iconView->move(iconX, 16);
    const int x = iconX + m_iconView->width() + 8;
    m_title->move(x, 16);
    m_statusLabel->move(x, 44);
    m_manage->move(x, 72);
    m_statusValue->setGeometry(m_statusLabel->x() + m_statusLabel->width() + 4, m_statusLabel->y(),
                               int(maxWidthForTheStatus()), m_statusLabel->height());
}

// Adds up the status row as layout() places it, plus 8 at the right. For the first box with a 40
// pixel status label and 65.1 for the value: 48 + 30 + 8 + 40 + 4 + 65.1 + 8 = 203.1.
double OPXAntiTheftStatusViewController::maxWidth() const
{
    m_statusLabel->adjustSize();
    return m_iconView->width() + (indexPosition() == 0 ? 30 : 8) + 8 + m_statusLabel->width() + 4
           + maxWidthForTheStatus() + 8;
}
