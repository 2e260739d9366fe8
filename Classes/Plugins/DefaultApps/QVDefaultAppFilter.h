#pragma once
// The Default Apps tool's row filter: a type mask and a relevance mask (bits
// 1 to 3 from the filter buttons' tags) and a search text, combined with
// "and". A mask of 0 or of all ones adds no condition; otherwise a row passes
// when one of its set bits' tests holds (types: conforms to public.image,
// public.movie, public.text; relevance: from the App Store, from Apple,
// without application, each asked of the object by name through a table).
// The search text matches the default application's name or the extension,
// ignoring case and diacritics, taken literally. Pure; any thread.

#include "Classes/Plugins/DefaultApps/QVDefaultAppObject.h"

#include <functional>

namespace QVDefaultAppFilter {

constexpr quint64 kAllOnes = ~quint64(0);

using Predicate = std::function<bool(const QVDefaultAppObject &)>;

// The conditions in order (types, relevance, text); none when all pass.
QList<Predicate> predicates(quint64 typeMask, quint64 kindMask, const QString &searchText);
bool passes(const QList<Predicate> &predicates, const QVDefaultAppObject &object);
// A relevance test by its name ("defaultAppFromAppStore", "defaultAppFromApple",
// "extensionWithoutDefaultApp"); an unknown name fails every object.
bool answersYes(const QVDefaultAppObject &object, const QString &selector);

} // namespace QVDefaultAppFilter
