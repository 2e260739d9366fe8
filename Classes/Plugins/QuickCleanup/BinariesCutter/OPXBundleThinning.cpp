/*
 * Thins a bundle's executable by two routes that end in thinOpened: one starts from an entry
 * listed by an earlier scan, the other from a bundle looked up now. thinnableExecutable is the
 * gate for listing, for thinning by bundle and for the bundle's estimate. The listed route instead
 * compares the opened file's identity with the listing before it writes. The size functions only
 * pass a path to fatFileReducedSize.
 */
#include "OPXBundleThinning.h"

#include "FatFile.h"
#include "Platform/Foundation/Bundle.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace OPXBundleThinning {

namespace {

QString resolved(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // A path that does not resolve, such as a missing file, is kept as given, so the later open
    // reports the failure.
    return canonical.isEmpty() ? path : canonical;
}

// Reads the header of a file opened for thinning and thins it to this
// machine's architecture; the file is closed either way.
int thinOpened(FatFile *&file)
{
    // A header failure is printed here and becomes 0, while a thinning failure keeps its negative
    // code and is left for the caller to report. The pointer is taken by reference, so the
    // caller's copy is cleared on closing.
    int code = fatFileReadHeader(file);
    if (code != kFatFileSuccess) {
        fatFilePrintError(code);
        fatFileClose(&file);
        return 0;
    }
    code = fatFileThinToHost(file);
    fatFileClose(&file);
    return code;
}

} // namespace

QString thinnableExecutable(const QString &bundlePath, const QString &executable)
{
    const QString folder = QFileInfo(bundlePath).canonicalFilePath();
    const QString file = executable.isEmpty() ? QString() : QFileInfo(executable).canonicalFilePath();
    // Both paths are canonical, so a link leading outside fails the prefix test. The added slash
    // keeps /A/Foo.app from accepting /A/Foo.app2/tool.
    if (folder.isEmpty() || file.isEmpty() || !file.startsWith(folder + QLatin1Char('/')))
        return {};
    struct stat status {};
    if (lstat(QFile::encodeName(file).constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1)
        return {};
    return file;
}

std::optional<tw::ListedEntry> listedExecutable(const QString &bundlePath, const QString &executable,
                                                qint64 scanStarted)
{
    const QString file = thinnableExecutable(bundlePath, executable);
    if (file.isEmpty())
        return std::nullopt;
    const std::optional<tw::EntryIdentity> identity = tw::EntryIdentity::ofPath(file);
    // The type is checked again because this is a second look at the path, which may have changed
    // since the first.
    if (!identity || identity->type != S_IFREG)
        return std::nullopt;
    return tw::ListedEntry{file, *identity, scanStarted, nullptr};
}

int reduceListedExecutable(const tw::ListedEntry &listed, tw::EntryVerdict &verdict)
{
    const QByteArray path = QFile::encodeName(listed.path);
    FatFile *file = nullptr;
    int code = fatFileOpenEntry(&file, path.constData());
    // The entry standing there now: the file opened, else whatever the path
    // names (a link, nothing).
    verdict = tw::verdict(listed.identity, code == kFatFileSuccess ? tw::EntryIdentity::fromStat(file->status)
                                                                   : tw::EntryIdentity::ofPath(listed.path, listed.identity));
    // Tested before the open's own code, so a program replaced by a link is told as changed, not
    // as an open failure. The record may be null here, which fatFileClose accepts.
    if (verdict != tw::EntryVerdict::Same) {
        fatFileClose(&file);
        return kFatFileCannotBeReduced;
    }
    if (code != kFatFileSuccess) {
        fatFilePrintError(code);
        return 0;
    }
    // The record is closed on return, so the check after a failure goes by path. It is skipped on
    // success, when the path names the newly written file, which is no longer the entry listed.
    code = thinOpened(file);
    // A thinning that did not happen says why when the file changed meanwhile.
    if (code != kFatFileSuccess)
        verdict = tw::verdict(listed.identity, tw::EntryIdentity::ofPath(listed.path, listed.identity));
    return code;
}

int reduceUnusedArchitectures(const tw::Bundle &bundle)
{
    const QString executable = bundle.executablePath();
    // A missing executable passes this test on purpose: the open below then fails and answers 0
    // rather than kFatFileCannotBeReduced.
    if (!executable.isEmpty() && QFileInfo::exists(executable)
        && thinnableExecutable(bundle.bundlePath(), executable).isEmpty()) {
        fatFilePrintError(kFatFileCannotBeReduced);
        return kFatFileCannotBeReduced;
    }
    const QByteArray path = resolved(executable).toLocal8Bit();
    FatFile *file = nullptr;
    int code = fatFileOpen(&file, path.constData());
    if (code != kFatFileSuccess) {
        fatFilePrintError(code);
        return 0;
    }
    return thinOpened(file);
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
    // Uses the same gate as reduceUnusedArchitectures, so an executable refused there, for
    // instance one with two hard links, counts as 0 bytes.
    const QString executable = thinnableExecutable(bundle.bundlePath(), bundle.executablePath());
    return executable.isEmpty() ? 0 : fatFileReducedSize(executable);
}

} // namespace OPXBundleThinning
