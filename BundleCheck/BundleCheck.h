#pragma once
// Whether a built bundle could load code from outside itself and the
// system once root owns a copy of it: what scripts/install-app asks before
// it installs the copy the root helper serves. Every file of the bundle is
// read as the kernel and the dynamic loader will read it:
//
// - Every program and shared library (ProgramLoading.h): its library paths
//   (RUNPATH, RPATH) may name only folders of the bundle, relative to the
//   file itself ($ORIGIN; an empty entry is the current folder); a library
//   it needs or filters through is named by its file name alone (a name
//   with a slash is loaded from that path, past every library path); it
//   names no audit library; a program is started by the system's dynamic
//   loader (the one /bin/sh names); and all of this reads one way only.
// - Every file that may be executed (any execute bit) is one the kernel
//   starts as it was read: an ELF program or shared object of the system's
//   class and machine, or a script whose "#!" line (ScriptLine.h) names an
//   interpreter, and passes an argument, that only root can change. Any
//   other is refused: execve refuses it and execvp has the shell run it.
// - A qt.conf beside a program (QtConf.h) may name only folders that only
//   root can change, or the bundle's own.
//
// "Only root can change" a path when it is reached from "/" through folders
// that are root's alone, each link followed from where it lies, to a file
// (or a folder) that is root's alone too, by the same judgement the root
// helper makes of its clients' files (tw::sm::isRootOwnedAndProtected:
// owned by root, writable by nobody else, on a file system that vouches for
// its owners); or when it is named inside the bundle and stays there, since
// the bundle becomes root's alone. A folder a path names that does not yet
// exist counts as its parent does.
//
// Free functions; any thread. Reads the file system as the calling user.

#include <QString>

namespace tw::bundlecheck {

// Why the bundle at `bundle` could load code from outside itself and the
// system (one reason, naming the file by its path in the bundle); empty when
// it could not.
QString codeFromOutside(const QString &bundle);

} // namespace tw::bundlecheck
