#pragma once
// A look at a binary property list before it is parsed, for data that comes
// from another process. The object table is walked from the top object with
// an explicit stack (no recursion), and the list is refused when:
//  - it is not a binary list ("bplist00"), or its trailer, offset table or an
//    object's references point outside the data;
//  - containers nest deeper than maximumDepth;
//  - the tree it stands for, every reference counted, has more than
//    maximumObjects objects;
//  - an array, set or dictionary is referenced more than once (a tree never
//    needs that, and shared containers let a small list stand for a huge
//    one); a string, number or data may be shared, as writers share equal
//    values, but the bytes the tree holds once every reference is expanded
//    stay under maximumExpandedBytes.
//
// Pure function; any thread.

#include <QByteArray>
#include <QString>

namespace tw {

struct PropertyListBounds {
    int maximumDepth = 64;
    quint64 maximumObjects = 100000;
    quint64 maximumExpandedBytes = 64ull * 1024 * 1024;
};

// True when the list stays within the bounds; otherwise false with *reason.
bool binaryPropertyListWithinBounds(const QByteArray &data, const PropertyListBounds &bounds = {},
                                    QString *reason = nullptr);

} // namespace tw
