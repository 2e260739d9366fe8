/*
 * Turns the overlay mounts of the mount table into merged folders with their layers, and answers
 * which layer file a path shows. fromTable builds the list, within narrows it to a search folder,
 * and layerPath picks one overlay and tries its layers from the top down. Paths are compared as
 * plain bytes, so folders are stored without trailing slashes; isWithin and the cutting of
 * relative paths rely on that.
 */
#include "QVOverlayOrigins.h"

#include <sys/stat.h>

namespace {

// A list of lower layers ("/a:/b", a colon in a name escaped as "\:"); the
// data-only layers after "::" show no file of their own.
QList<QByteArray> splitLowers(const QByteArray &value)
{
    // For example, "/a\:b:/c::/d" gives "/a:b" and "/c". A backslash at the very end is kept as it
    // is.
    QList<QByteArray> layers;
    QByteArray current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '\\' && i + 1 < value.size()) {
            current.append(value.at(++i));
        } else if (c == ':') {
            if (current.isEmpty())
                break; // "::": the data-only layers follow
            layers.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        layers.append(current);
    return layers;
}

QByteArray withoutTrailingSlash(QByteArray path)
{
    // The root "/" keeps its only slash.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

QVOverlayOrigins QVOverlayOrigins::current()
{
    return fromTable(tw::mountedVolumes());
}

QVOverlayOrigins QVOverlayOrigins::fromTable(const QList<tw::MountEntry> &table)
{
    QVOverlayOrigins origins;
    for (const tw::MountEntry &mount : table) {
        if (mount.fileSystemType != QLatin1String("overlay"))
            continue;
        Overlay overlay;
        overlay.merged = withoutTrailingSlash(mount.nativeMountPoint);
        for (const QString &option : mount.options) {
            const qsizetype equals = option.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            const QString key = option.left(equals);
            const QByteArray value = tw::unescapeMountField(option.mid(equals + 1).toUtf8());
            if (key == QLatin1String("upperdir"))
                overlay.upper = withoutTrailingSlash(value);
            else if (key == QLatin1String("lowerdir"))
                for (const QByteArray &layer : splitLowers(value))
                    overlay.lowers.append(withoutTrailingSlash(layer));
            else if (key == QLatin1String("lowerdir+"))
                overlay.lowers.append(withoutTrailingSlash(value));
        }
        // A later mount on the same point hides the earlier one.
        origins.m_overlays.removeIf([&overlay](const Overlay &other) { return other.merged == overlay.merged; });
        origins.m_overlays.append(overlay);
    }
    return origins;
}

bool QVOverlayOrigins::isWithin(const QByteArray &path, const QByteArray &folder)
{
    if (folder == "/")
        return path.startsWith('/');
    // The byte after the prefix must be a slash, or "/data2" would count as within "/data". It
    // exists, since a path that starts with the folder and differs from it is longer.
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == '/');
}

// A merged folder "/home/m" whose only layer is "/var/l" is dropped for a search of "/home", which
// meets its files under one path only.
QVOverlayOrigins QVOverlayOrigins::within(const QByteArray &folder) const
{
    const QByteArray root = withoutTrailingSlash(folder);
    QVOverlayOrigins origins;
    for (const Overlay &overlay : m_overlays) {
        if (!isWithin(overlay.merged, root))
            continue;
        bool layerWithin = !overlay.upper.isEmpty() && isWithin(overlay.upper, root);
        for (const QByteArray &lower : overlay.lowers)
            layerWithin = layerWithin || isWithin(lower, root);
        if (layerWithin)
            origins.m_overlays.append(overlay);
    }
    return origins;
}

std::optional<QByteArray> QVOverlayOrigins::layerPath(const QByteArray &path) const
{
    // The innermost overlay holding the path.
    const Overlay *holder = nullptr;
    // With both "/m" and "/m/in" mounted, "/m/in/f" belongs to "/m/in", the longer match.
    for (const Overlay &overlay : m_overlays) {
        if (path != overlay.merged && isWithin(path, overlay.merged)
            && (!holder || overlay.merged.size() > holder->merged.size()))
            holder = &overlay;
    }
    if (!holder)
        return std::nullopt;
    // The leading slash stays: "/m/d/f" below "/m" gives "/d/f", tried as "/u/d/f" in a layer
    // "/u". A layer that is "/" itself adds nothing, which avoids "//d/f".
    const QByteArray relative = holder->merged == "/" ? path : path.mid(holder->merged.size());
    QList<QByteArray> layers;
    if (!holder->upper.isEmpty())
        layers.append(holder->upper);
    layers.append(holder->lowers);
    for (const QByteArray &layer : layers) {
        const QByteArray candidate = (layer == "/" ? QByteArray() : layer) + relative;
        struct stat status {};
        // Any failure counts as not held here and the next layer is asked. A symbolic link counts
        // as present even when its target is gone.
        if (::lstat(candidate.constData(), &status) != 0)
            continue;
        // A whiteout (a character device 0:0) hides the layers below.
        if (S_ISCHR(status.st_mode) && status.st_rdev == 0)
            return std::nullopt;
        return candidate;
    }
    return std::nullopt;
}
