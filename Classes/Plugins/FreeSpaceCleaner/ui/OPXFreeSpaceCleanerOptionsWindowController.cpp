/*
 * Builds the sheet, maps the slider's position to an erase level and reports how the sheet ended.
 * A slider move runs sliderAction(), which translates the position and passes a changed level to
 * setEraseLevel(), where the stored level and its description change together. OK() and cancel()
 * hide the sheet before they emit sheetEnded, so the receiver runs with the sheet already off the
 * screen and then reads eraseLevel() itself.
 */
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerOptionsWindowController.h"

#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

QString localized(const QString &key)
{
    return tw::localizedString(key);
}

void sendEvent(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

} // namespace

OPXFreeSpaceCleanerOptionsWindowController::OPXFreeSpaceCleanerOptionsWindowController(QWidget *parent)
    : QDialog(parent), m_titleLabel(new QLabel(this)), m_subtitleLabel(new QLabel(this)),
      m_volumeLabel(new QLabel(this)), m_descriptionLabel(new QLabel(this)), m_minLabel(new QLabel(this)), m_maxLabel(new QLabel(this)),
      m_OKButton(new QPushButton(this)), m_cancelButton(new QPushButton(this)),
      m_slider(new QSlider(Qt::Horizontal, this))
{
    setWindowModality(Qt::WindowModal);
    m_titleLabel->setText(localized(QStringLiteral("Free Space Cleaner options")));
    QFont title = m_titleLabel->font();
    title.setBold(true);
    title.setPointSizeF(15);
    m_titleLabel->setFont(title);
    m_subtitleLabel->setText(localized(QStringLiteral(
        "These options allow you to set the security level to use when writing over the unused disk space on the selected volume.")));
    m_subtitleLabel->setWordWrap(true);
    m_volumeLabel->setWordWrap(true);
    // A volume's name is free text: as plain text, a name such as "<b>x</b>" is shown literally
    // instead of being taken as markup.
    m_volumeLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setWordWrap(true);
    // Room for three lines is kept, so switching between descriptions of one and three lines does
    // not move the buttons.
    m_descriptionLabel->setMinimumHeight(m_descriptionLabel->fontMetrics().lineSpacing() * 3);
    m_descriptionLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_minLabel->setText(localized(QStringLiteral("Fastest")));
    m_maxLabel->setText(localized(QStringLiteral("Most Secure")));
    m_OKButton->setText(localized(QStringLiteral("Start Clean")));
    m_cancelButton->setText(localized(QStringLiteral("Cancel")));
    m_OKButton->setDefault(true);
    // One position per level; the range has to match the cases of eraseLevelFromSlider(), where
    // position 4 is the default branch.
    m_slider->setRange(0, 4);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setTickInterval(1);
    m_slider->setTickPosition(QSlider::TicksBelow);

    // Qt lays the buttons out to fit their titles, "Cancel" left of "Start
    // Clean" at the right edge; the end labels sit under the first and last ticks.
    auto *ends = new QHBoxLayout;
    ends->addWidget(m_minLabel);
    ends->addStretch();
    ends->addWidget(m_maxLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_OKButton);
    auto *column = new QVBoxLayout(this);
    column->addWidget(m_titleLabel);
    column->addWidget(m_subtitleLabel);
    column->addWidget(m_volumeLabel);
    column->addSpacing(12);
    column->addWidget(m_slider);
    column->addLayout(ends);
    column->addWidget(m_descriptionLabel);
    column->addLayout(buttons);
    // The height comes from the finished layout, so this has to follow the last widget added.
    resize(480, sizeHint().height());

    connect(m_slider, &QSlider::valueChanged, this, [this] { sliderAction(); });
    connect(m_OKButton, &QPushButton::clicked, this, [this] { OK(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    // The slider already stands at 0 and emits nothing until it changes, so the first description
    // has to be set by hand.
    setEraseLevel(0);
}

void OPXFreeSpaceCleanerOptionsWindowController::setEraseLevel(quint64 level)
{
    // The slider is not moved here: a caller other than sliderAction() changes only the level and
    // its text.
    m_eraseLevel = level;
    m_descriptionLabel->setText(stringFromEraseLevel(level));
}

quint64 OPXFreeSpaceCleanerOptionsWindowController::eraseLevelFromSlider(int position)
{
    // Positions rise with the number of passes, not with the level's number: levels 0, 1, 4, 2, 3
    // make 1, 1, 3, 7, 35 passes. Position 2 therefore gives level 4, and -1, read as 4294967295,
    // ends in the default branch as level 3.
    switch (static_cast<unsigned int>(position)) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 4;
    case 3:
        return 2;
    default:
        return 3;
    }
}

QString OPXFreeSpaceCleanerOptionsWindowController::stringFromEraseLevel(quint64 level)
{
    switch (level) {
    case 0:
        return localized(QStringLiteral(
            "Single-pass zero-fill clean: This option writes zeros over the unused space in the disk once."));
    case 1:
        return localized(QStringLiteral(
            "Single-pass random-fill clean: This option writes random data over the unused space in the disk once."));
    case 2:
        return localized(QStringLiteral(
            "US DoD 7-pass secure clean: This option writes over the unused space in the disk 7 times."));
    case 3:
        return localized(QStringLiteral(
            "Gutmann algorithm 35-pass secure clean: This options writes over the unused space in the disk 35 times."));
    case 4:
        return localized(QStringLiteral(
            "US DoE 3-pass secure clean: This option writes over the unused space in the disk 3 times."));
    default:
        return {};
    }
}

void OPXFreeSpaceCleanerOptionsWindowController::sliderAction()
{
    const quint64 level = eraseLevelFromSlider(m_slider->value());
    // Reached when setEraseLevel() was called first: after setEraseLevel(4), moving to position 2
    // sends no event.
    if (level == m_eraseLevel)
        return;
    sendEvent(QStringLiteral("freeSpaceCleanerLevelSlider"));
    setEraseLevel(level);
}

void OPXFreeSpaceCleanerOptionsWindowController::setVolume(const QString &name, const QString &path)
{
    // A volume without a name of its own shows its path once: “/” rather than “/” (/). Both
    // arguments go into one arg() call, so a "%2" inside a name is not replaced in turn.
    const QString volume = name.isEmpty() || name == path ? QStringLiteral("“%1”").arg(path)
                                                          : QStringLiteral("“%1” (%2)").arg(name, path);
    m_volumeLabel->setText(localized(QStringLiteral("Volume: %@")).replace(QStringLiteral("%@"), volume));
}

void OPXFreeSpaceCleanerOptionsWindowController::OK()
{
    sendEvent(QStringLiteral("freeSpaceCleanerStartCleanButton"));
    hide();
    Q_EMIT sheetEnded(0);
}

void OPXFreeSpaceCleanerOptionsWindowController::cancel()
{
    // The chosen level stays stored; only code 1 tells the receiver not to use it.
    hide();
    Q_EMIT sheetEnded(1);
}
