/*
 * Adds a test for non-blank content ahead of the base's character test.
 */
#include "Classes/Plugins/FilesFinder/OPXFilesFinderFilterNamesFormatter.h"

bool OPXFilesFinderFilterNamesFormatter::isPartialStringValid(const QString &partial) const
{
    if (partial.isEmpty())
        return false;
    QString withoutSpaces = partial;
    // Only the plain space is removed; other blanks are left for the base class to judge.
    withoutSpaces.remove(QLatin1Char(' '));
    if (withoutSpaces.isEmpty())
        return false;
    return OPXOnlyDigitsAndLettersFormatter::isPartialStringValid(partial);
}
