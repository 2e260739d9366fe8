/*
 * Sets up the base header with the detailed layout and three fonts, in the order title, subtitle,
 * info, and gives access to the info text.
 */
#include "core/ui/Controls/OPXDetailedHeaderView.h"

#include "CommonUI/ui/LUNAccentTextField.h"
#include "core/ui/Controls/OPXQtDesign.h"

OPXDetailedHeaderView::OPXDetailedHeaderView(const QSize &size, QWidget *parent)
    : OPXHeaderView(size, OPXViewGeometry::detailedHeaderLayout(QSizeF(size)),
                    {OPXToQFont(OPXDesignDefines::titleFont()), OPXToQFont(OPXDesignDefines::subtitleFont()),
                     OPXToQFont(OPXDesignDefines::infoFont())},
                    parent)
{
}

QString OPXDetailedHeaderView::info() const
{
    return infoLabel()->stringValue();
}

void OPXDetailedHeaderView::setInfo(const QString &info)
{
    infoLabel()->setStringValue(info);
    // Called after the label is updated, so it runs with the new text in place.
    infoDidChange();
}
