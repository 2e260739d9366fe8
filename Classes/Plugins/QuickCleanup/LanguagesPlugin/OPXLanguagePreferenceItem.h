#pragma once
// One language of the languages pane: a lower-case code, whether it is
// retained, and whether it is retained by default (from a keyboard layout).
// Equal when the codes are. A plain value.

#include <QString>

struct OPXLanguagePreferenceItem {
    QString languageCode;
    bool needToRetain = false;
    bool isDefaultLanguage = false;

    // The current locale's name of the code, else its English name, else the code.
    QString languageName() const;
    // "<code> - <name>; needToRetain - YES|NO".
    QString description() const;

    bool operator==(const OPXLanguagePreferenceItem &other) const { return languageCode == other.languageCode; }
};
