#pragma once
// Thinning a bundle's universal executable, and the bytes thinning would save.
// Free functions over FatFile; any thread (the cleaner thins on the main
// thread and estimates on its scan thread).

#include "Platform/Foundation/ListedEntry.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace tw {
class Bundle;
}

namespace OPXBundleThinning {

// The file a bundle's executable is, its symbolic links resolved, when
// thinning may rewrite it: a regular file inside the bundle (a link out of
// the bundle would rewrite a file the bundle does not hold) with no other
// hard link (rewriting would part its names, the old contents staying under
// the others). Empty otherwise.
QString thinnableExecutable(const QString &bundlePath, const QString &executable);

// What a scan lists of a bundle's executable: the file thinnableExecutable
// names (its path, links resolved) with its identity as it stands now;
// nothing when it is not thinnable.
std::optional<tw::ListedEntry> listedExecutable(const QString &bundlePath, const QString &executable,
                                                qint64 scanStarted);

// Thins the executable a scan listed (listedExecutable) to the host's slice,
// only while the file at the listed path is still that entry: it is opened
// without following a link, and its facts, read from the open file, are
// compared with the listed ones before anything is written (the rename that
// ends the thinning again checks that the path still names it). Answers as
// reduceUnusedArchitectures; a file that is no longer the entry listed (a
// link now, a new version, changed, gone) is left as it is, answering
// kFatFileCannotBeReduced with why in `verdict` (Same otherwise).
int reduceListedExecutable(const tw::ListedEntry &listed, tw::EntryVerdict &verdict);

// Thins the bundle's executable (symbolic links resolved) to the host's slice.
// Answers 1 on success, 0 when the file could not be opened or its header
// read (the reason goes to standard error), else the negative code of the
// thinning itself; an executable that is not thinnable (above) is left as it
// is, answering the code of a file that cannot be reduced.
int reduceUnusedArchitectures(const tw::Bundle &bundle);
// Bytes saved by thinning the executable at this file URL (0: nothing to gain).
quint64 reducedFileSizeAtUrl(const QUrl &url);
// The same for a path, its symbolic links resolved first.
quint64 reducedFileSizeAtPath(const QString &path);
// The same for the bundle's executable (0 when it has none or it is not
// thinnable).
quint64 reducedFileSize(const tw::Bundle &bundle);

} // namespace OPXBundleThinning
