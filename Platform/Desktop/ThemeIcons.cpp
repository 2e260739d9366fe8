/*
 * Turns the names of the program's images into icon-theme names in order of preference. The pairs
 * live in one constant array; the first lookup builds a hash from it, which then serves later
 * lookups unchanged. The list of known names is read straight from the array instead, because a
 * hash keeps no order. No call has to come before another.
 */
#include "Platform/Desktop/ThemeIcons.h"

#include <QHash>

namespace tw {

namespace {

// Both members point at string literals, so the table can be constexpr and needs no set-up at
// program start. Conversion to QString waits until a function here needs it.
struct Row {
    const char *image; // UTF-8: some names carry a Cyrillic "х" for "x"
    const char *themeNames; // space-separated, best first
};

// Tools first (sidebar icon and header logo), then the cleaners, then the
// product's logos and the status and toolbar images.
constexpr Row kTable[] = {
    {"Status_24x24", "computer utilities-system-monitor"},
    {"ShredderPluginIcon", "edit-delete user-trash-full"},
    {"ShredderPluginLogo", "edit-delete user-trash-full"},
    {"free-space-cleaner-icon", "drive-harddisk drive-removable-media"},
    {"free-space-cleaner-logo", "drive-harddisk drive-removable-media"},
    {"QuickCleanupPluginIcon", "edit-clear-all edit-clear"},
    {"quick-cleanup-logo", "edit-clear-all edit-clear"},
    {"Duplicates_clener_icon24x24", "edit-copy"},
    {"duble_128", "edit-copy"},
    {"FilesFinder_cleaner_icon24x24", "system-search edit-find"},
    {"Files-finder128x128", "system-search edit-find"},
    {"DiskUsage_cleaner_icon24x24", "drive-multidisk drive-harddisk"},
    {"Disk-usage128\u0445128", "drive-multidisk drive-harddisk"},
    {"Uninstaller_24x24", "system-software-install package-x-generic"},
    {"Uninstaller_128x128", "system-software-install package-x-generic"},
    {"Undo_24x24", "document-revert edit-undo"},
    {"Undo_128x128", "document-revert edit-undo"},
    {"DefaultApplications_cleaner_plugin24x24", "preferences-desktop applications-system"},
    {"Default-appl128\u0445128", "preferences-desktop applications-system"},
    {"Login_cleaner_plugin24x24", "system-run system-users"},
    {"Login-themes128\u0445128", "system-run system-users"},
    {"Battery_cleaner_icon24x24", "battery battery-good"},
    {"battery_128x128", "battery battery-good"},
    {"battery_is_charging", "battery-good-charging battery"},
    {"MaintenanceIcon", "applications-utilities preferences-system"},
    {"usb-flash-drive", "drive-removable-media-usb drive-removable-media"},
    {"hdd", "drive-harddisk"},

    {"Trash128\u0445128", "user-trash user-trash-full"},
    {"Cache-cleaner_128", "document-open-recent folder-saved-search"},
    {"Logs-cleaner_128", "text-x-generic x-office-document"},
    {"Language-cleaner_128", "preferences-desktop-locale"},
    {"Binaries-cutter_128", "application-x-executable application-x-sharedlib"},
    {"BrokenPreferences", "preferences-other preferences-system"},
    {"LeftoverItems", "folder inode-directory"},
    {"LeftoverLoginItems", "system-run application-x-executable"},
    {"iOSPhotoCachePlugin", "camera-photo image-x-generic"},

    {"AppIcon", "applications-system preferences-system"},
    {"SideMenuLogo", "applications-system preferences-system"},
    {"exclamation-mark-triangle", "dialog-warning"},
    {"GreenTick", "emblem-default emblem-ok-symbolic"},
    {"WarningYellowCircle", "emblem-important dialog-warning"},
    {"WarningRedCircle", "dialog-warning dialog-error"},
    {"clock", "appointment-soon alarm-symbolic"},
    {"stop-16", "process-stop"},
    {"stop-gray-16", "process-stop"},
    {"MagnifierGray", "system-search edit-find"},
    {"MagnifierActive", "system-search edit-find"},
    {"ControlPanelGray", "preferences-system emblem-system"},
    {"ControlPanelActive", "preferences-system emblem-system"},
};

// The function-local static is built once, by the first caller, and C++ guards that step between
// threads; after it the map is only read. insert() replaces on an equal key, so with two rows for
// one image the lower row would win.
const QHash<QString, QStringList> &table()
{
    static const QHash<QString, QStringList> rows = [] {
        QHash<QString, QStringList> map;
        // The image name has to be decoded as UTF-8: the Cyrillic letter takes two bytes, which
        // Latin-1 would turn into two wrong characters, and the lookup would miss. "battery
        // battery-good" is split into two entries in that order.
        for (const Row &row : kTable)
            map.insert(QString::fromUtf8(row.image),
                       QString::fromLatin1(row.themeNames).split(QLatin1Char(' '), Qt::SkipEmptyParts));
        return map;
    }();
    return rows;
}

} // namespace

QStringList themeIconNamesFor(const QString &imageName)
{
    // Without this check the fallback below would return a list holding one empty name.
    if (imageName.isEmpty())
        return {};
    const auto found = table().constFind(imageName);
    if (found != table().constEnd())
        return *found;
    // For example "hdd" gives drive-harddisk from its row, while "edit-find", which is no image
    // name, comes back as the single entry.
    return {imageName};
}

QStringList knownImageNames()
{
    QStringList names;
    for (const Row &row : kTable)
        names << QString::fromUtf8(row.image);
    return names;
}

} // namespace tw
