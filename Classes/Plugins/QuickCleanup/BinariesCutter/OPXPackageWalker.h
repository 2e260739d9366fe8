#pragma once
// A depth-first walk below a folder in listing order, parents before their
// contents, as the Quick Cleanup scans list applications: hidden items (names
// starting with ".") are skipped, symbolic links are reported but never
// entered, unreadable folders add nothing, and packages are entered only when
// asked. Packages are those of tw::isPackage. Free functions; any thread.

#include <QString>
#include <functional>

namespace OPXPackageWalker {

struct Entry {
    QString path;
    bool isDirectory = false;
    bool isPackage = false;
};

// Whether the folder at `path` is a package.
bool isPackage(const QString &path);

// Calls `visit` for every entry below `root`; `visit` answers false to stop
// the whole walk. Answers false when the walk was stopped.
bool walk(const QString &root, bool enterPackages, const std::function<bool(const Entry &)> &visit);

} // namespace OPXPackageWalker
