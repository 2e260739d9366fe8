#pragma once
// The folders a qt.conf beside a program has Qt take its plugins and its
// other code and data from, as Qt resolves them: Qt reads the first of
// qt6.conf (later Qt 6 releases) and qt.conf in the program's folder, with
// QSettings; unless it holds only a [Platforms] group, every place of its
// [Paths] group counts (Prefix, Plugins, QmlImports or Qml2Imports,
// LibraryExecutables, Libraries … and the rest), a place it does not name
// taking Qt's default under the prefix (plugins, qml, libexec …). A
// relative Prefix lies under the program's folder, every other relative
// place under the prefix. A place may be a list (a comma-separated value):
// each of its entries counts. Qt replaces "$(NAME)" by the environment
// variable NAME of whoever starts the program, which cannot be judged here.
//
// Free function; any thread.

#include <QString>
#include <QStringList>

namespace tw::bundlecheck {

// The files Qt reads beside a program, in the order it looks for them.
QStringList qtConfNames();

struct QtConfFolders {
    QStringList folders;  // absolute, cleaned (not resolved) paths
    QString environment;  // a "$(NAME)" that one of them holds; empty when none
};

// The folders the qt.conf at `path` names, for a program in `programFolder`.
QtConfFolders qtConfFolders(const QString &path, const QString &programFolder);

} // namespace tw::bundlecheck
