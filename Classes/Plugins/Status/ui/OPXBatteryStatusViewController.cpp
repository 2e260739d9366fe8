/*
 * Shows the battery's charge, remaining time and profile in a summary box, and leads from there to
 * the Battery tool. Notifications drive updateInterfaceBatteryStatusChargeValue(), which looks the
 * tool up anew, reads the shared hardware manager and refits the labels. Both the lookup and the
 * switch to another tool go through replaceable functions, m_lookup and m_select, which by default
 * climb the parent widgets. The measuring methods resize labels as they go, so the widths they
 * read are those of the current text.
 */
#include "Classes/Plugins/Status/ui/OPXBatteryStatusViewController.h"

#include "Classes/Plugins/Battery/OPXHardwareManager.h"
#include "Classes/Plugins/Battery/ui/QVBatteryImages.h"
#include "Classes/Plugins/Battery/ui/QVBatteryOptimizationController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/OPXConstants.h"
#include "core/ui/Controls/OPXQtDesign.h"
#include "core/ui/MainWindow/OPXMainWindow.h"
#include "core/ui/Plugins/OPXPluginViewController.h"
#include "core/ui/Plugins/QVPluginManager.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>

namespace {

void trackInteraction(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

// Starts at the widget itself and climbs its parents; null when the widget is not inside a main
// window.
OPXMainWindow *mainWindowOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *window = qobject_cast<OPXMainWindow *>(w))
            return window;
    }
    return nullptr;
}

// The resize is the point for the callers here, which drop the result and read the label's
// geometry afterwards. A hidden label is resized too but answers 0.
double fittedWidth(QLabel *label)
{
    label->adjustSize();
    return label->isHidden() ? 0 : label->width();
}

} // namespace

OPXBatteryStatusViewController::OPXBatteryStatusViewController(QWidget *parent)
    : OPXBaseSummaryViewController(parent)
    , m_title(new QLabel(tw::localizedString(QStringLiteral("Battery Status")), this))
    , m_levelTitle(new QLabel(tw::localizedString(QStringLiteral("Battery Charge")) + QLatin1Char(':'), this))
    , m_levelValue(new QLabel(this))
    , m_remaining(new QLabel(this))
    , m_profile(new QLabel(this))
    , m_manage(new QPushButton(tw::localizedString(QStringLiteral("Manage")), this))
    , m_iconView(new QLabel(this))
{
    setIcon(m_iconView);
    m_iconView->setFixedSize(48, 48);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_profile->setTextFormat(Qt::RichText);
    m_profile->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Gives the link a text at once, since the refresh further down returns early when the Battery
    // tool is not found.
    setProfileText(tw::localizedString(QStringLiteral("No profile selected")));
    connect(m_profile, &QLabel::linkActivated, this, &OPXBatteryStatusViewController::changeProfile);
    m_manage->adjustSize();
    connect(m_manage, &QPushButton::clicked, this, &OPXBatteryStatusViewController::manageBattery);

    // The parents are climbed at each call and nothing is cached, so a tool registered later, or a
    // box moved to another parent, is found by the next refresh.
    m_lookup = [this]() -> QVBatteryOptimizationController * {
        // The Status screen is a tool of the registry; ask the registry it belongs to.
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            auto *tool = qobject_cast<OPXPluginViewController *>(w);
            // The first ancestor that has a registry decides: if that registry has no Battery
            // tool, the answer is null and the climb does not go on.
            if (tool && tool->pluginManager())
                return qobject_cast<QVBatteryOptimizationController *>(
                    tool->pluginManager()->pluginWithIdentifier(kOPXBatteryPluginIdentifier));
        }
        return nullptr;
    };
    m_select = [this](const QString &identifier) {
        if (OPXMainWindow *window = mainWindowOf(this))
            window->selectPluginViewWithIdentifier(identifier);
    };

    // One handler serves the three notifications and redraws the whole box, so it does not matter
    // which of them arrives first.
    auto &center = tw::NotificationCenter::defaultCenter();
    for (const QString &name : {kOPXBatteryChargeValueChangedNotification, kOPXTimeToEmptyBatteryStringChangedNotification,
                                kOPXCurrentBatteryProfileNameChangedNotification})
        center.addObserver(this, name, nullptr,
                           [this](const tw::Notification &) { updateInterfaceBatteryStatusChargeValue(); });
    updateInterfaceBatteryStatusChargeValue();
    layoutBatteryLevel();
    layoutCurrentProfile();
}

OPXBatteryStatusViewController::~OPXBatteryStatusViewController()
{
    // The handlers capture this object, so they must be gone before it is.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
}

QVBatteryOptimizationController *OPXBatteryStatusViewController::batteryOptimizationPluginViewController() const
{
    // An empty function set through setToolLookup() counts as having no tool.
    return m_lookup ? m_lookup() : nullptr;
}

std::optional<QString> OPXBatteryStatusViewController::remainingText(qint64 minutes)
{
    // Positive values are a real time; 0 and -1 are states with their own words. Anything below -1
    // gives no text, and the refresh then leaves the previous one standing.
    if (minutes > 0)
        return formatMinutes(minutes);
    if (minutes == -1)
        return tw::localizedString(QStringLiteral("Analyzing"));
    if (minutes == 0)
        return tw::localizedString(QStringLiteral("Charging"));
    return std::nullopt;
}

QString OPXBatteryStatusViewController::formatMinutes(qint64 minutes)
{
    // 65 gives 1 and 5, "1 hour 5 minutes"; 120 leaves no rest and reads "2 hours"; 0 takes the
    // minutes branch because there are no hours, so the text is "0 minutes".
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    QString text;
    // The number is put in after translation, so a translation may place "%d" where its grammar
    // needs it. Singular and plural are separate keys, chosen by whether the number is exactly 1.
    if (hours > 0)
        text = tw::localizedString(hours == 1 ? QStringLiteral("%d hour") : QStringLiteral("%d hours"))
                   .replace(QLatin1String("%d"), QString::number(hours));
    if (rest > 0 || hours == 0) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += tw::localizedString(rest == 1 ? QStringLiteral("%d minute") : QStringLiteral("%d minutes"))
                    .replace(QLatin1String("%d"), QString::number(rest));
    }
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

void OPXBatteryStatusViewController::updateInterfaceBatteryStatusChargeValue()
{
    QVBatteryOptimizationController *tool = batteryOptimizationPluginViewController();
    // Without the tool there is neither a power state nor a profile to read, so the box keeps what
    // it last showed.
    if (!tool)
        return;
    const OPXHardwareManager &hardware = OPXHardwareManager::sharedManager();
    const quint64 charge = hardware.currentBatteryCapacity();
    const bool onBattery = tool->isBatteryPower();
    m_iconView->setPixmap(onBattery ? tool->batteryChargeImage()
                                    : QVBatteryImageNamed(QStringLiteral("battery_is_charging"), 48));
    // Covers a charging image that could not be loaded: the label then holds a null pixmap, and
    // one is drawn from the charge instead.
    if (!onBattery && m_iconView->pixmap().isNull())
        m_iconView->setPixmap(QVDrawnBatteryImage(int(charge), true, 48));
    m_levelValue->setText(QStringLiteral("%1 %").arg(charge));
    // The limit lies between 34 and 35: 35 % is green, 34 % is red.
    const auto color = isChargeGreen(charge) ? OPXDesignDefines::greenColor() : OPXDesignDefines::redColor();
    m_levelValue->setStyleSheet(QStringLiteral("color: %1;").arg(OPXToQColor(color).name()));

    if (const auto text = remainingText(hardware.timeToEmptyBatteryIntegerValue()))
        m_remaining->setText(*text);
    // Run after the texts are set, because the labels are sized from their contents.
    layoutBatteryLevel();

    const QVProfileObjectPtr loaded = tool->accountsProfileController()->currentProfileObject();
    // A null profile object means none is loaded, and the link then carries the placeholder text.
    setProfileText(loaded ? loaded->profileName() : tw::localizedString(QStringLiteral("No profile selected")));
    layoutCurrentProfile();
}

void OPXBatteryStatusViewController::setProfileText(const QString &text)
{
    m_profileText = text;
    // The name is escaped because the label renders rich text. The plain name is kept in
    // m_profileText, so profileText() answers it without markup. The link target is not evaluated:
    // any activation calls changeProfile().
    m_profile->setText(QStringLiteral("<a href=\"profile\">%1</a>").arg(text.toHtmlEscaped()));
}

void OPXBatteryStatusViewController::manageBattery()
{
    trackInteraction(QStringLiteral("dashboardBatteryManageButton"));
    if (m_select)
        m_select(kOPXBatteryPluginIdentifier);
}

void OPXBatteryStatusViewController::changeProfile()
{
    // The tool is looked up first, then the Battery tool is selected, and only then is it asked to
    // edit the profile. If the lookup finds nothing, the selection and the tracking still happen.
    QVBatteryOptimizationController *tool = batteryOptimizationPluginViewController();
    if (m_select)
        m_select(kOPXBatteryPluginIdentifier);
    if (tool)
        tool->editAndActivateCurrentProfile();
    trackInteraction(QStringLiteral("dashboardBatteryChoosePrfileLabel"));
}

void OPXBatteryStatusViewController::layoutCurrentProfile()
{
    fittedWidth(m_levelTitle);
    fittedWidth(m_remaining);
    // 0 minutes is the "Charging" state, in which the profile link is hidden; any other value
    // shows it again.
    m_profile->setHidden(OPXHardwareManager::sharedManager().timeToEmptyBatteryIntegerValue() == 0);
    fittedWidth(m_profile);
}

void OPXBatteryStatusViewController::layoutBatteryLevel()
{
    fittedWidth(m_levelTitle);
    fittedWidth(m_remaining);
    const QFontMetricsF metrics(m_levelValue->font());
    // The field is sized for the widest reading plus 5 %, not for the current one, so going from 9
    // % to 100 % neither cuts the text nor moves anything.
    const double width = metrics.horizontalAdvance(tw::localizedString(QStringLiteral("100  %"))) * 1.05;
    m_levelValue->setGeometry(int(m_levelTitle->x() + m_levelTitle->width() + 4), m_levelTitle->y(), int(std::ceil(width)),
                              m_levelTitle->height());
}

void OPXBatteryStatusViewController::layout()
{
    layoutCurrentProfile();
    // The first box of the row has the larger left margin: at position 0 the icon is at 30 and the
    // texts at 30 + 48 + 8 = 86; at later positions they are at 8 and 64.
    const int x = int(iconX(indexPosition()));
    m_iconView->move(x, 12);
    const int textX = x + m_iconView->width() + 8;
    int y = 8;
    // The list order is the order from top to bottom. The profile comes last, so hiding it leaves
    // no gap between the other rows.
    for (QWidget *row : std::initializer_list<QWidget *>{m_title, m_manage, m_levelTitle, m_remaining, m_profile}) {
        row->adjustSize();
        row->move(textX, y);
        y += row->height() + 4;
    }
    // The value is not a row of its own; it sits beside its title and can be placed only after the
    // loop has moved that title.
    m_levelValue->move(m_levelTitle->x() + m_levelTitle->width() + 4, m_levelTitle->y());
}

double OPXBatteryStatusViewController::maxWidthForTheContainer() const
{
    // Measuring has to refit the labels, which a const method may not do directly, hence the cast.
    // A call can therefore resize labels and show or hide the profile link.
    const_cast<OPXBatteryStatusViewController *>(this)->layoutCurrentProfile();
    return m_levelTitle->width() + 4 + m_levelValue->width();
}

double OPXBatteryStatusViewController::maxWidthFor(double levelTitleWidth, double levelValueWidth, double iconWidth,
                                                   quint64 indexPosition)
{
    // Same sum as maxWidth(), from plain numbers; a change to one belongs in both. With a title of
    // 120, a value of 50 and an icon of 48 at position 0: 120 + 4 + 50 + 48 + 30 + 16 = 268.
    return levelTitleWidth + 4 + levelValueWidth + iconWidth + iconX(indexPosition) + 8 + 8;
}

double OPXBatteryStatusViewController::maxWidth() const
{
    const double container = maxWidthForTheContainer();
    return container + m_iconView->width() + iconX(indexPosition()) + 8 + 8;
}
