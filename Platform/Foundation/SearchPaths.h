#pragma once
// Resolution of the macOS-shaped domains. The user domain is $HOME; the
// local and system domains (/Library, /System/Library, /Applications,
// /private/var, /var/run …) live under the system root: "/" by default, or
// $TIDEWELL_ROOT (tests, sandboxes, a mounted Mac volume). Every path of the
// local or system domain is built here; no other code joins "/Library" by hand.
//
// Thread-safe: the values are read from the environment on every call, so a
// test that points HOME or TIDEWELL_ROOT elsewhere is honoured at once.

#include <QString>
#include <QStringList>

namespace tw {

enum class SearchPathDomain { User, Local, System };

// The user's home folder ($HOME, never empty).
QString homeDirectory();

// The system root without a trailing slash ("" for "/").
QString systemRoot();

// A path of the local or system domain under the system root:
// rootPath("/Library/Logs") → "<root>/Library/Logs".
QString rootPath(const QString &absolutePath);

// "~/Library/…" → "$HOME/Library/…"; other paths are returned unchanged.
QString expandTilde(const QString &path);

// The Library folder of a domain: ~/Library, <root>/Library, <root>/System/Library.
QString libraryDirectory(SearchPathDomain domain);

// ~/Library/Application Support, ~/Library/Caches, ~/Library/Preferences …
QString userLibraryPath(const QString &relative);

// The per-user temporary folder (never the shared /tmp itself): $TMPDIR when
// it is set and is not /tmp, else <tmp>/tidewell-<uid>, created with mode 0700.
QString temporaryDirectory();
// The same folder for one who only looks at what it holds: nothing is made;
// empty when there is no such folder of the user's own.
QString existingTemporaryDirectory();

} // namespace tw
