/*
 * Lays out the window from a table of three panes and two plain boxes, with the settings kept in
 * OPXPreferences and not in the window. Panes and boxes save on a click and listen to the shared
 * defaults, so the window can be closed and shown again without loading its state anew. The
 * validator for typed digits works on its own, from the text alone.
 */
#include "LoginHelper/ui/OPXPreferencesWindowController.h"

#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXHelperStrings.h"
#include "LoginHelper/OPXPreferences.h"
#include "LoginHelper/ui/OPXMonitorPreferencesView.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QCheckBox>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

bool OPXThresholdFromatter::isPartialStringValid(const QString &text)
{
    // An empty text has to pass, or a field could not be cleared for typing.
    if (text.isEmpty())
        return true;
    if (text == QLatin1String("0"))
        return false;
    // Comparing with 0 to 9 keeps out digits of other scripts, which QChar::isDigit would admit;
    // 1.5 fails on its point.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

QValidator::State OPXThresholdFromatter::validate(QString &input, int &) const
{
    // There is no Intermediate answer: a text that may stand while typing is acceptable as the
    // final one too, the empty text included.
    return isPartialStringValid(input) ? Acceptable : Invalid;
}

namespace {
QString tr_(const char *key)
{
    return OPXHelperLocalizedString(QString::fromUtf8(key));
}
QList<quint64> gigabytes(std::initializer_list<double> values)
{
    QList<quint64> list;
    // Decimal gigabytes: 0.25 becomes 250000000 bytes. A stored threshold is found in the pop-up
    // only if it equals one of these numbers exactly.
    for (double v : values)
        list.append(quint64(v * 1000000000.0));
    return list;
}
} // namespace

OPXPreferencesWindowController::OPXPreferencesWindowController(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(tr_("Preferences"));
    setAttribute(Qt::WA_QuitOnClose, false);
    QToolBar *toolbar = addToolBar(tr_("Monitors"));
    toolbar->setMovable(false);
    toolbar->addAction(QIcon::fromTheme(QStringLiteral("utilities-system-monitor")), tr_("Monitors"));

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    struct Pane {
        OPXMonitorPreferencesView **view;
        QString key;
        const char *header, *enable, *notify, *info;
        QList<quint64> options;
    };
    const QList<quint64> sizes = gigabytes({0.25, 0.5, 1, 2, 3, 5, 10, 15, 20, 50, 100});
    const Pane panes[] = {
        {&m_disk, kOPXDiskMonitorKey, "Disk space:", "Enable monitoring of your Disk space",
         "Notify when free space is less than",
         "This will provide you with a timely warning when there is a little space left on your startup drive.",
         gigabytes({1, 2, 3, 5, 10, 20, 30, 50, 100})},
        {&m_trash, kOPXTrashMonitorKey, "Trash:", "Enable monitoring of your Trash size", "Notify when size exceeds",
         "If the size of your Trash folder exceeds the limit above you will be provided with a warning and offered an option to clean it.",
         sizes},
        {&m_downloads, kOPXDownloadsMonitorKey, "Downloads folder:", "Enable monitoring of your Downloads folder size",
         "Notify when size exceeds",
         "If the size of your Downloads folder exceeds the limit above you will be provided with a warning and offered an option to examine it.",
         sizes},
    };
    for (const Pane &pane : panes) {
        auto *view = new OPXMonitorPreferencesView(560, central);
        // The pane places its children at fixed positions, so the layout must not stretch it.
        view->setFixedSize(view->size());
        view->setKey(pane.key);
        view->setHeader(tr_(pane.header));
        view->setEnableButtonTitle(tr_(pane.enable));
        view->setNotifyButtonTitle(tr_(pane.notify));
        view->setInfo(tr_(pane.info));
        view->setOptions(pane.options);
        *pane.view = view;
        layout->addWidget(view);
    }
    m_header = new QLabel(tr_("System monitors:"), central);
    m_processor = new QCheckBox(tr_("Enable monitoring of your CPU usage"), central);
    m_memory = new QCheckBox(tr_("Enable monitoring of your Memory usage"), central);
    layout->addWidget(m_header);
    layout->addWidget(m_processor);
    layout->addWidget(m_memory);
    setCentralWidget(central);

    auto bind = [this](QCheckBox *box, const QString &key) {
        box->setChecked(OPXPreferences(key).enabled());
        // The key is captured by copy, since the connections outlive this call.
        connect(box, &QCheckBox::clicked, this, [key](bool on) {
            OPXPreferences prefs(key);
            prefs.setEnabled(on);
            prefs.save();
        });
        // setChecked does not send clicked, so this does not lead to another save.
        connect(&tw::UserDefaults::standard(), &tw::UserDefaults::valueChanged, box, [box, key](const QString &changed) {
            if (changed == key)
                box->setChecked(OPXPreferences(key).enabled());
        });
    };
    bind(m_processor, kOPXProcessorMonitorKey);
    bind(m_memory, kOPXMemoryMonitorKey);
}

OPXPreferencesWindowController::~OPXPreferencesWindowController() = default;
