#pragma once
// A look at a binary property list before libplist parses it. Every binary
// list the program reads goes through here (propertyListFromData calls it;
// the helper's frame reader calls it first with tighter bounds). The list is
// refused when:
//  - it is not a binary list ("bplist00"), or its trailer or offset table
//    does not add up;
//  - any object of the offset table, referenced or not, lies outside the
//    object area, has an unknown marker or a length that runs past it, refers
//    to an object the table does not have, or is a string holding a NUL
//    character (libplist stops the process on such a dictionary key);
//  - walked from the top object with an explicit stack (no recursion),
//    containers nest deeper than maximumDepth;
//  - an array, set or dictionary is referenced more than once, unless
//    sharedContainers allows it (a tree never needs that, and our own writer
//    shares only equal strings and numbers; other writers' files may share
//    more);
//  - the tree it stands for, every reference expanded (a shared object counts
//    once per reference), has more than maximumObjects objects or more than
//    maximumExpandedBytes of strings, data and scalars. A small list whose
//    containers refer to one another many times therefore cannot stand for
//    a huge tree.
//
// Pure function; any thread. Time and memory are linear in the data and in
// maximumObjects.

#include <QByteArray>
#include <QString>

namespace tw {

struct PropertyListBounds {
    int maximumDepth = 64;
    quint64 maximumObjects = 100000;
    quint64 maximumExpandedBytes = 64ull * 1024 * 1024;
    bool sharedContainers = false;
};

// True when the list stays within the bounds; otherwise false with *reason.
bool binaryPropertyListWithinBounds(const QByteArray &data, const PropertyListBounds &bounds = {},
                                    QString *reason = nullptr);

} // namespace tw
