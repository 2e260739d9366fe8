/*
 * Installs a toned cell in a gradient button and keeps the title colour matched to the tone.
 * sizeToFit() and sizeHint() measure the title in the button's font and use the same width
 * formula, so they agree on the width.
 */
#include "core/ui/Controls/OPXColoredButton.h"

#include "core/Design/OPXControlGeometry.h"
#include "core/ui/Controls/OPXColoredButtonCell.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QFontMetricsF>
#include <cmath>

OPXColoredButton::OPXColoredButton(QWidget *parent)
    : LUNGradientButton(std::make_unique<OPXColoredButtonCell>(), parent)
{
    setFont(OPXToQFont(OPXDesignDefines::coloredButtonFont()));
    setTone(OPXToneGrey);
}

OPXColoredButton::OPXColoredButton(const QString &title, QWidget *parent) : OPXColoredButton(parent)
{
    setText(title);
}

OPXColoredButtonCell *OPXColoredButton::coloredCell() const
{
    // The cast holds because the constructor hands the base class an OPXColoredButtonCell.
    return static_cast<OPXColoredButtonCell *>(cell());
}

quint64 OPXColoredButton::tone() const
{
    return coloredCell()->tone();
}

void OPXColoredButton::setTone(quint64 tone)
{
    coloredCell()->setTone(tone);
    // The title colour depends on the tone, so it is set again with each change.
    cell()->setTitleColor(OPXToQColor(OPXTitleColorForTone(tone)));
    update();
}

void OPXColoredButton::sizeToFit()
{
    const double titleWidth = QFontMetricsF(font()).horizontalAdvance(text());
    resize(int(OPXControlGeometry::coloredButtonWidth(titleWidth)), height());
}

QSize OPXColoredButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // 28 is the least height. A font 17.2 high gives 18 + 10 = 28; one 20.4 high gives 21 + 10 =
    // 31.
    return {int(OPXControlGeometry::coloredButtonWidth(metrics.horizontalAdvance(text()))),
            std::max(28, int(std::ceil(metrics.height())) + 10)};
}
