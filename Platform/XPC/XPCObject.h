#pragma once
// The value model that travels over a service connection, and its conversion
// from property-list values.
//
// Only these kinds travel: the Boolean true (as a bool), unsigned and signed
// 64-bit integers, doubles (every other number, the Boolean false included,
// which therefore arrives as the number 0), dates, data, strings, arrays and
// dictionaries with string keys. A value of any other kind is left out of the
// dictionary or array that holds it. Receivers read numbers by value, never by
// their type.
//
// Pure functions; any thread.

#include <QVariant>
#include <QVariantMap>

namespace tw::xpc {

// The value in its wire form, or an invalid QVariant when it has none.
QVariant objectFromPropertyList(const QVariant &value);

// A dictionary in its wire form; members without one are left out.
QVariantMap dictionaryFromPropertyList(const QVariantMap &dictionary);

} // namespace tw::xpc
