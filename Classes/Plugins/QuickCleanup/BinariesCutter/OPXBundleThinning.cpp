#include "OPXBundleThinning.h"

#include "FatFile.h"
#include "Platform/Foundation/Bundle.h"

#include <QFileInfo>

namespace OPXBundleThinning {

namespace {

QString resolved(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

int reduceUnusedArchitectures(const tw::Bundle &bundle)
{
    const QByteArray path = resolved(bundle.executablePath()).toLocal8Bit();
    FatFile *file = nullptr;
    int code = fatFileOpen(&file, path.constData());
    if (code != kFatFileSuccess) {
        fatFilePrintError(code);
        return 0;
    }
    code = fatFileReadHeader(file);
    if (code != kFatFileSuccess) {
        fatFilePrintError(code);
        fatFileClose(&file);
        return 0;
    }
    code = fatFileThinToHost(file);
    fatFileClose(&file);
    return code;
}

quint64 reducedFileSizeAtUrl(const QUrl &url)
{
    return url.isLocalFile() ? fatFileReducedSize(url.toLocalFile()) : 0;
}

quint64 reducedFileSizeAtPath(const QString &path)
{
    return fatFileReducedSize(resolved(path));
}

quint64 reducedFileSize(const tw::Bundle &bundle)
{
    const QString executable = bundle.executablePath();
    return executable.isEmpty() ? 0 : reducedFileSizeAtPath(executable);
}

} // namespace OPXBundleThinning
