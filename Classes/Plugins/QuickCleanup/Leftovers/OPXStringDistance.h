#pragma once
// The restricted Damerau-Levenshtein distance (optimal string alignment) of
// two strings: insertions, deletions, substitutions and transpositions of two
// adjacent characters each cost 1, and no substring is edited twice. Compared
// case-sensitively, one UTF-16 unit at a time. Pure; any thread.

#include <QStringView>

int opx_restrictedEditDistance(QStringView a, QStringView b);
