#pragma once
// The user's session login items: the programs the desktop starts when the
// user logs in, read and written through tw::SessionLoginItems (the XDG
// autostart entries of the user, ~/.config/autostart/*.desktop, and of the
// system, in the list's own order; entries marked "Hidden=true" are switched
// off and are not login items; removing a system entry switches it off). An entry written
// by this class keeps the item's path in "X-Tidewell-BundlePath", its
// display name (the file name of the path) in "Name" and the launch-hidden
// flag in "X-Tidewell-Hide".
//
// A login item is answered as a dictionary of up to three keys:
//   "Name"  the display name without its extension,
//   "Path"  the path the item resolves to (absent when it no longer exists),
//   "Hide"  true, present only when the item launches hidden.
//
// Class operations; call them from one thread at a time. The only reported
// failure is a list that cannot be opened (domain "LUNLoginItems", -1).

#include "LUNCommonExport.h"

#include "Platform/Foundation/Error.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <limits>
#include <optional>

LUNCOMMON_EXPORT extern const QString LUNLoginItemsNameKey;   // "Name"
LUNCOMMON_EXPORT extern const QString LUNLoginItemsPathKey;   // "Path"
LUNCOMMON_EXPORT extern const QString LUNLoginItemsHiddenKey; // "Hide"

// One entry of the session list as read from its desktop entry.
struct LUNLoginItemEntry {
    QString entryPath;   // the .desktop file
    QString displayName; // "Name", empty when absent
    QString targetPath;  // the program or bundle it starts, empty when unknown
    bool hidden = false; // launches hidden
};

class LUNCOMMON_EXPORT LUNLoginItems {
public:
    static inline const QString kErrorDomain = QStringLiteral("LUNLoginItems");
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    // The login items in list order; nullopt (and *error) when the list
    // cannot be opened.
    static std::optional<QVariantList> loginItems(tw::Error *error = nullptr);
    static bool pathInLoginItems(const QString &path);
    static bool itemWithNameInLoginItems(const QString &name);
    // The index of the first dictionary whose value for `key` equals `value`;
    // kNotFound when there is none or an argument is missing.
    static qint64 indexOfLoginItemWithValue(const QVariant &value, const QString &key, const QVariantList &items);
    // Adds the path as the last login item unless it is missing or already one.
    static void addPathToLoginItems(const QString &path, bool hide);
    // Removes every item that resolves to the path.
    static void removePathFromLoginItems(const QString &path);
    // Removes every item whose display name without extension is `name`.
    static void removeItemWithNameFromLoginItems(const QString &name);

    static QVariantMap loginItemFromItemRef(const LUNLoginItemEntry &entry);
    // A snapshot of the session list; nullopt when it cannot be opened.
    static std::optional<QList<LUNLoginItemEntry>> loginItemsForFileListRef();
    // The folder of the session list (~/.config/autostart).
    static QString loginItemsFileListRef();
};
