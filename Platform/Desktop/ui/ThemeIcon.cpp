/*
 * Looks icons up in the current theme by trying an image's candidate names in order, and picks an
 * installed theme when the desktop has set none.
 */
#include "Platform/Desktop/ui/ThemeIcon.h"

#include "Platform/Desktop/ThemeIcons.h"

#include <QDir>
#include <QFileInfo>

namespace tw {

QIcon themeIcon(const QString &imageName)
{
    for (const QString &name : themeIconNamesFor(imageName)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return {};
}

void useDesktopIconTheme()
{
    // "hicolor" is the bare fallback theme, so it counts as no choice.
    const QString current = QIcon::themeName();
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return;
    // Themes that carry the full freedesktop naming set, in order of choice.
    static const char *const themes[] = {"Adwaita", "breeze", "Papirus", "Tango", "oxygen"};
    const QStringList paths = QIcon::themeSearchPaths();
    // The theme loop is the outer one, so a preferred theme in the last search path beats a lesser
    // one in the first.
    for (const char *theme : themes) {
        const QString name = QString::fromLatin1(theme);
        for (const QString &path : paths) {
            if (QFileInfo::exists(QDir(path).filePath(name + QStringLiteral("/index.theme")))) {
                QIcon::setThemeName(name);
                return;
            }
        }
    }
}

} // namespace tw
