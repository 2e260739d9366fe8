#pragma once
// The old text form of property lists: "quoted" and bare strings, (arrays),
// {dictionaries = of; strings = ;}, <hex data>, with // and /* */ comments.
// Everything in it is a string, an array, a dictionary or data; numbers and
// Booleans are strings ("5", "YES") that typed readers interpret.
//
// Also parses string tables: a dictionary without its braces,
// "key" = "value"; … where a lone "key"; stands for "key" = "key";.
//
// Reentrant. Failures give an invalid QVariant / empty map with *error set
// (Cocoa domain, kPropertyListReadCorruptError) naming the line.

#include "Platform/Foundation/Error.h"

#include <QString>
#include <QVariant>

namespace tw {

QVariant propertyListFromOpenStepText(const QString &text, Error *error = nullptr);

QVariantMap stringTableFromText(const QString &text, Error *error = nullptr);

} // namespace tw
