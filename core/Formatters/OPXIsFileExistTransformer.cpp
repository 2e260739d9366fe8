/*
 * Reduces a URL or string to a local path and asks the file system about it; a remote URL or
 * another type leaves the path empty and gives false.
 */
#include "core/Formatters/OPXIsFileExistTransformer.h"

#include <QFileInfo>
#include <QUrl>

QVariant OPXIsFileExistTransformer::transformedValue(const QVariant &value) const
{
    QString path;
    if (value.typeId() == QMetaType::QUrl) {
        const QUrl url = value.toUrl();
        if (url.isLocalFile())
            path = url.toLocalFile();
    } else if (value.typeId() == QMetaType::QString) {
        path = value.toString();
    }
    return !path.isEmpty() && QFileInfo::exists(path);
}
