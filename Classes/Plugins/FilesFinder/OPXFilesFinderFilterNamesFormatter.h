#pragma once
// The formatter of a preset's name field: letters, digits and blanks as its
// base allows, and never a text that is empty or only spaces, so a name
// cannot be edited down to nothing. Stateless; any thread.

#include "core/Formatters/OPXCharacterSetFormatters.h"

class OPXFilesFinderFilterNamesFormatter : public OPXOnlyDigitsAndLettersFormatter {
public:
    bool isPartialStringValid(const QString &partial) const override;
};
