/*
 * Edits the stored settings of the one monitor named by m_key. A click or a choice loads them into
 * a fresh OPXPreferences, changes one value and saves; a change of that key in the shared defaults
 * comes back through valueChanged and sets the enable box and the greying. Both setKey and
 * setOptions select the stored threshold again, since it can be shown only when the key and the
 * choices are known.
 */
#include "LoginHelper/ui/OPXMonitorPreferencesView.h"

#include "Common/LUNByteCountFormatter.h"
#include "LoginHelper/OPXPreferences.h"
#include "core/Design/OPXFlip.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

OPXMonitorPreferencesView::OPXMonitorPreferencesView(int width, QWidget *parent)
    : QWidget(parent), m_enable(new QCheckBox(this)), m_notify(new QCheckBox(this)), m_options_(new QComboBox(this)),
      m_header(new QLabel(this)), m_info(new QLabel(this))
{
    resize(width, kHeight);
    // Frames count from the bottom edge: the header at y 58, 17 high, gets the top 80 - 58 - 17 =
    // 5.
    auto place = [&](QWidget *w, const QRectF &frame) { w->setGeometry(OPXFlipRect(frame, kHeight).toRect()); };
    place(m_info, {180, 0, double(width - 200), 28});
    m_info->setWordWrap(true);
    QFont small = m_info->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_info->setFont(small);
    place(m_notify, {160, 36, 0, 18});
    place(m_options_, {160, 32, 100, 26});
    place(m_enable, {160, 58, 0, 18});
    place(m_header, {0, 58, 150, 17});
    m_header->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // clicked comes from the user's action; setChecked below does not send it, so a change read
    // back from the defaults is not saved again.
    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) {
        OPXPreferences prefs(m_key);
        prefs.setEnabled(on);
        prefs.save();
    });
    connect(m_notify, &QCheckBox::clicked, this, [this](bool on) {
        OPXPreferences prefs(m_key);
        prefs.setNotifies(on);
        prefs.save();
    });
    connect(m_options_, &QComboBox::activated, this, &OPXMonitorPreferencesView::optionSelected);
    connect(&tw::UserDefaults::standard(), &tw::UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key != m_key)
            return;
        const bool enabled = OPXPreferences(m_key).enabled();
        m_enable->setChecked(enabled);
        handleEnabled(enabled);
    });
}

OPXMonitorPreferencesView::~OPXMonitorPreferencesView() = default;

void OPXMonitorPreferencesView::setKey(const QString &key)
{
    m_key = key;
    const OPXPreferences prefs(key);
    m_enable->setChecked(prefs.enabled());
    m_notify->setChecked(prefs.notifies());
    selectStoredThreshold();
    handleEnabled(prefs.enabled());
}

void OPXMonitorPreferencesView::setOptions(const QList<quint64> &options)
{
    // Kept in the same order as the pop-up's items, so that optionSelected can turn an index back
    // into bytes.
    m_options = options;
    m_options_->clear();
    for (quint64 option : options)
        m_options_->addItem(LUNByteCountFormatter::stringFromByteCount(qint64(option), 0));
    selectStoredThreshold();
    m_options_->resize(std::max(100, m_options_->sizeHint().width()), m_options_->height());
}

void OPXMonitorPreferencesView::selectStoredThreshold()
{
    const int index = m_options.indexOf(OPXPreferences(m_key).threshold());
    m_options_->setCurrentIndex(index);
}

void OPXMonitorPreferencesView::optionSelected(int index)
{
    if (index < 0 || index >= m_options.size())
        return;
    OPXPreferences prefs(m_key);
    prefs.setThreshold(m_options[index]);
    prefs.save();
}

void OPXMonitorPreferencesView::setHeader(const QString &text) { m_header->setText(text); }
void OPXMonitorPreferencesView::setInfo(const QString &text) { m_info->setText(text); }

void OPXMonitorPreferencesView::setEnableButtonTitle(const QString &title)
{
    m_enable->setText(title);
    m_enable->resize(m_enable->sizeHint().width(), m_enable->height());
}

void OPXMonitorPreferencesView::setNotifyButtonTitle(const QString &title)
{
    m_notify->setText(title);
    m_notify->resize(m_notify->sizeHint().width(), m_notify->height());
    // The pop-up follows the box's new width: a box at x 160 and 200 wide puts it at 368.
    m_options_->move(m_notify->x() + m_notify->width() + 8, m_options_->y());
}

void OPXMonitorPreferencesView::handleEnabled(bool enabled)
{
    // The enable box stays usable, or the pane could not be switched on again.
    m_info->setEnabled(enabled);
    m_notify->setEnabled(enabled);
    m_options_->setEnabled(enabled);
}
