#include "core/ui/Plugins/OPXPluginViewController.h"

#include "Platform/Desktop/ui/ThemeIcon.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/StringTable.h"

#include "core/Analytics/OPXAnalytics.h"

#include "core/ui/Controls/OPXSpinner.h"

#include <QEvent>

QString OPXPluginViewController::localized(const QString &key)
{
    return tw::localizedString(key);
}

OPXPluginViewController::OPXPluginViewController(QWidget *parent)
    : QWidget(parent)
{
    // A busy indicator that is visible only while it animates; the sidebar
    // shows it in the tool's row during a scan.
    auto *spinner = new OPXSpinner;
    spinner->setVisible(false);
    m_cellProgressIndicator = spinner;
}

OPXPluginViewController::~OPXPluginViewController()
{
    // The sidebar may have taken the spinner into a row; otherwise it is ours.
    if (m_cellProgressIndicator && !m_cellProgressIndicator->parent())
        delete m_cellProgressIndicator.data();
}

QString OPXPluginViewController::identifier() const { return QString(QLatin1String("")); }
QString OPXPluginViewController::name() const { return QString(QLatin1String("")); }
QString OPXPluginViewController::iconName() const { return {}; }
QString OPXPluginViewController::screenName() const { return {}; }

QIcon OPXPluginViewController::icon() const
{
    const QString image = iconName();
    if (image.isEmpty())
        return {};
    const tw::Bundle bundle = tw::Bundle::mainBundle();
    for (const auto &type : {QStringLiteral("png"), QStringLiteral("svg")}) {
        const QString path = bundle.pathForResource(image, type);
        if (!path.isEmpty())
            return QIcon(path);
    }
    return tw::themeIcon(image);
}

void OPXPluginViewController::track()
{
    const QString screen = screenName();
    if (!screen.isEmpty())
        trackScreenView(screen);
}

void OPXPluginViewController::loadViewIfNeeded()
{
    // A screen being built may show itself or ask for its tool's state; it
    // is not built a second time from inside.
    if (m_viewLoaded || m_loadingView)
        return;
    m_loadingView = true;
    loadView();
    m_loadingView = false;
    m_viewLoaded = true;
}

void OPXPluginViewController::loadView() {}

bool OPXPluginViewController::event(QEvent *event)
{
    // A widget made without a parent, as every tool is, is asked to polish
    // itself on the next turn of the event loop; a tool nobody has shown
    // waits for its first show instead, so a start makes no screens.
    if (event->type() == QEvent::PolishRequest && !isVisible())
        return true;
    // Polish comes once, before the first show and before the children are
    // polished, so screens made here show with the tool like any others.
    if (event->type() == QEvent::Polish)
        loadViewIfNeeded();
    return QWidget::event(event);
}

void OPXPluginViewController::initialize() {}
void OPXPluginViewController::pluginsViewDidAppear() {}
void OPXPluginViewController::pluginsViewDidDisappear() {}
void OPXPluginViewController::handleCommandLineArguments(const QStringList &) {}
void OPXPluginViewController::savePluginSettings() {}

void OPXPluginViewController::scan()
{
    m_lastScanDate = tw::Clock::now();
}

void OPXPluginViewController::stopScan() {}
void OPXPluginViewController::scanDidStart() {}
void OPXPluginViewController::scanDidFinish() {}

quint64 OPXPluginViewController::itemsSize() const
{
    return m_totalSize.value_or(0);
}

void OPXPluginViewController::setItemsSize(quint64 size)
{
    setTotalSize(size);
}

quint64 OPXPluginViewController::itemsCount() const
{
    return 0;
}

bool OPXPluginViewController::isFirstScan() const
{
    return !m_lastScanDate.isValid();
}

void OPXPluginViewController::firstScanOnSelectPlugin() {}

void OPXPluginViewController::setTotalSize(std::optional<quint64> size)
{
    m_totalSize = size;
    emit totalSizeChanged();
}

void OPXPluginViewController::setScanning(bool scanning)
{
    m_scanning = scanning;
    emit scanningChanged(scanning);
}

void OPXPluginViewController::setRemoving(bool removing)
{
    m_removing = removing;
    emit removingChanged(removing);
}
