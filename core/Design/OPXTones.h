#pragma once
// The five tones of the coloured buttons and pop-ups: each selects the first
// and second gradient colours and the border colour of the bezel.

#include "core/Design/OPXColor.h"

#include <optional>

enum OPXTone : quint64 {
    OPXToneOrange = 0,
    OPXToneGreen = 1,
    OPXToneBlueGrey = 2,
    OPXToneBlue = 3,
    OPXToneGrey = 4,
};

struct OPXToneColors {
    OPXColor first;
    OPXColor second;
    OPXColor border;
};

// The tone's colours; none for a tone outside 0 to 4 (no bezel is drawn).
std::optional<OPXToneColors> OPXColorsForTone(quint64 tone);

// The title colour of a coloured button: white for the blue tone, the dark
// button font colour for every other.
OPXColor OPXTitleColorForTone(quint64 tone);
