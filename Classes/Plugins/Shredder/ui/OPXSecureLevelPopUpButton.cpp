/*
 * Fills a pop-up with the level titles and preselects the stored level at construction; an entry's
 * index is its level, so the titles must stay in level order.
 */
#include "Classes/Plugins/Shredder/ui/OPXSecureLevelPopUpButton.h"

#include "Classes/Plugins/Shredder/OPXShredderPluginPreferences.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Design/OPXTones.h"

OPXSecureLevelPopUpButton::OPXSecureLevelPopUpButton(QWidget *parent) : OPXColoredPopUpButton(parent)
{
    commonInit();
}

void OPXSecureLevelPopUpButton::commonInit()
{
    clear();
    for (const char *title : {"Quick", "Recommended", "Comprehensive"})
        addItem(tw::localizedString(QString::fromLatin1(title)));
    setTone(OPXToneGrey);  // the plain tone of the coloured controls (4)
    const qint64 stored = OPXShredderPluginPreferences::preferences().secureLevel();
    // count() is right only once the titles are in; a stored 7 or -1 selects entry 0.
    setCurrentIndex(stored >= 0 && stored < count() ? int(stored) : 0);
}

qint64 OPXSecureLevelPopUpButton::secureLevel() const
{
    // With nothing selected currentIndex() is -1, which is reported as level 0.
    return qMax(0, currentIndex());
}
