#pragma once
// The helper's own folder for what it must remember across requests and
// restarts (its restore records and its copy journal):
// <root>/Library/Application Support/<helper label>, owned by the helper's
// user (root), mode 0700, so no other user can read or write what it keeps
// there.
//
// Thread-safe; no state.

#include <QString>

namespace LUNHelperStateFolder {

QString path();
// The file `name` inside it.
QString filePath(const QString &name);
// Makes the folder (and its missing parents) when needed. False when it is
// not a real folder of the helper's user that nobody else may write, in which case
// nothing may be read from it or written to it.
bool ensure();
// The same check without making anything.
bool isTrusted();
// Whether a file (or folder) inside it is the helper's own: owned by the
// helper's user and writable by nobody else.
bool isOwn(const QString &path, bool mustBeFile);

} // namespace LUNHelperStateFolder
