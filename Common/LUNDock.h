#pragma once
// The Dock's list of kept applications, as stored in the user's preferences
// domain "com.apple.dock" ("persistent-apps", one tile dictionary per
// application). Class operations; call them from one thread at a time.
//
// There is no Dock process on this platform: the domain file is kept in its
// usual shape so that the tile can be found (and removed by its
// "file-label") by the self-uninstaller, and restart() only logs.
// Nothing is reported: a domain of the wrong shape is left alone.

#include "LUNCommonExport.h"

#include <QString>
#include <QVariantMap>

class LUNCOMMON_EXPORT LUNDock {
public:
    static inline const QString kDockDomain = QStringLiteral("com.apple.dock");
    static inline const QString kPersistentAppsKey = QStringLiteral("persistent-apps");

    // Adds a tile for the application at `path` at the end of the kept
    // applications unless one for the same location is there already, then
    // restarts the Dock. A domain that is not a dictionary, or whose
    // "persistent-apps" is not an array, is left alone.
    static void addIcon(const QString &path);
    // Asks the running Dock to reload its list; here no Dock runs, so this
    // only says so in the log.
    static void restart();

    // The tile written for an application path:
    // {"tile-data": {"file-data": {"_CFURLString": path, "_CFURLStringType": 0},
    //                "file-label": the bundle name without ".app"}}.
    static QVariantMap tileForPath(const QString &path);
};
