/*
 * Shows a modal reminder about the last scan and reports the user's answer as the dialog's result.
 * The constructor creates the controls, fills in the texts, connects the two actions and then lays
 * everything out. The scan and continue actions, the close button and a rejected dialog all go
 * through close(), so closeEvent() is the one place where the check box is stored and the dialog
 * is ended. An answer other than the default must therefore be set before close() is called.
 */
#include "core/ui/Welcome/OPXReminderWindowController.h"

#include "Common/LUNDateAdditions.h"
#include "Common/LUNUtil.h"
#include "Platform/Foundation/Bundle.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/OPXAppInfo.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Controls/OPXActiveTextField.h"
#include "core/ui/Controls/OPXAttentionView.h"
#include "core/ui/Controls/OPXColoredButton.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString localized(const QString &key)
{
    return tw::Bundle::mainBundle().localizedString(key);
}

// Serves both as the key for the plural lookup and as the English fallback, so its wording must
// stay in step with the string table.
const QString kDaysTemplate = QStringLiteral("It has been %d days since your last Quick Cleanup scan");

} // namespace

// An invalid date means that no scan has run and gives a text without a number; otherwise the
// whole days since the date are put into the matching plural form.
QString OPXReminderWindowController::mainText(const QDateTime &lastScanDate)
{
    if (!lastScanDate.isValid())
        return localized(QStringLiteral("You are yet to run Quick Cleanup scan"));
    // A date in the future could give a negative count; it is raised to 0 before the cast, since
    // -1 as an unsigned 64-bit number would be enormous.
    const quint64 days = quint64(std::max<qint64>(0, lun_daysAgo(lastScanDate)));
    QString form = LUNUtil::pluralizedString(kDaysTemplate, days);
    if (form.startsWith(kDaysTemplate)) // no translation of the plural forms: the template itself
        form = kDaysTemplate;
    // For 5 days the untranslated template becomes "It has been 5 days since your last Quick
    // Cleanup scan".
    return form.replace(QStringLiteral("%d"), QString::number(days));
}

OPXReminderWindowController::OPXReminderWindowController(const QDateTime &lastScanDate,
                                                         std::function<void(bool)> setShowsReminderWindow,
                                                         QWidget *parent)
    : QDialog(parent)
    , m_logo(new OPXAttentionView(QSize(96, 96), this))
    , m_mainLabel(new QLabel(this))
    , m_label(new QLabel(this))
    , m_scanButton(new OPXColoredButton(this))
    , m_cancelButton(new OPXActiveTextField(this))
    , m_suppressionButton(new QCheckBox(this))
    , m_setShowsReminderWindow(std::move(setShowsReminderWindow))
{
    // Filling in a default here means closeEvent() can call the setter without testing it. The
    // preferences controller is looked up when the choice is stored, not when the dialog is built.
    if (!m_setShowsReminderWindow) {
        m_setShowsReminderWindow = [](bool shows) {
            QVPellamyPreferencesController::sharedInstance()->setShowsReminderWindow(shows);
        };
    }
    setObjectName(QStringLiteral("OPXReminderWindowController"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setWindowTitle(localized(QStringLiteral("%@ Scan Alert")).replace(QStringLiteral("%@"), OPXAppInfo::executableName()));

    m_logo->setLogoNamed(QStringLiteral("quick-cleanup-logo"));
    m_logo->setIconNamed(QStringLiteral("exclamation-mark-triangle"));
    m_mainLabel->setText(mainText(lastScanDate));
    QFont bold = m_mainLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() + 2);
    m_mainLabel->setFont(bold);
    m_mainLabel->setAlignment(Qt::AlignCenter);
    m_label->setText(localized(QStringLiteral("We would like to recommend you run a scan now to find out if there is a valuable disk space that can be recovered")));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_scanButton->setText(localized(QStringLiteral("Start Scan")));
    m_scanButton->makePurple();
    m_cancelButton->setStringValue(localized(QStringLiteral("Continue")));
    m_cancelButton->setAlignment(Qt::AlignCenter);
    m_suppressionButton->setText(localized(QStringLiteral("Do not show this message again")));

    connect(m_scanButton, &QAbstractButton::clicked, this, &OPXReminderWindowController::scan);
    connect(m_cancelButton, &OPXClickableTextField::clicked, this, &OPXReminderWindowController::closeWindow);
    layoutControls();
}

void OPXReminderWindowController::layoutControls()
{
    // The scan button fits its title but is never narrower than 180 points;
    // "Continue" fits its text. Both stay centred.
    m_scanButton->sizeToFit();
    // A button that fits its title at 140 is widened to 180, while one that needs 220 keeps 220.
    m_scanButton->setFixedWidth(std::max(kMinimumScanButtonWidth, m_scanButton->width()));
    m_cancelButton->adjustSize();
    m_cancelButton->setFixedWidth(m_cancelButton->sizeHint().width());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 24, 30, 18);
    layout->setSpacing(12);
    layout->addWidget(m_logo, 0, Qt::AlignHCenter);
    layout->addWidget(m_mainLabel);
    layout->addWidget(m_label);
    layout->addSpacing(6);
    layout->addWidget(m_scanButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(m_suppressionButton, 0, Qt::AlignLeft);
    setFixedWidth(460);
}

void OPXReminderWindowController::scan()
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"),
               QStringLiteral("quickCleanupScanReminderScanButton"));
    // Must come before close(), because closeEvent() passes m_response to done() as the result of
    // exec().
    m_response = 0;
    close();
}

// Leaves m_response at its initial 1, the same answer as the window's close button.
void OPXReminderWindowController::closeWindow()
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"),
               QStringLiteral("quickCleanupScanReminderContinueLabel"));
    close();
}

void OPXReminderWindowController::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Makes a second close event harmless: the choice is stored and done() is called once. The
    // flag is not reset, so the object serves a single run.
    if (m_closed)
        return;
    m_closed = true;
    // The box asks not to show the reminder while the setter takes whether to show it, so the
    // value is inverted: a ticked box sends false.
    m_setShowsReminderWindow(!m_suppressionButton->isChecked());
    // Ends exec() with the answer. The base closeEvent() is not called, since QDialog's version
    // would call reject(), which here leads back to close().
    QDialog::done(m_response);
}

// QDialog calls this for the Escape key. Going through close() makes that route store the check
// box's choice too, which the base reject() would skip.
void OPXReminderWindowController::reject()
{
    close();
}
