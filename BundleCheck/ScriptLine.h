#pragma once
// The "#!" line of a script as execve reads it (Linux's binfmt_script): only
// the file's first 256 bytes, in which the line must end, or else the
// interpreter's name must end (at a blank or a NUL) before the last byte;
// blanks before the name and after the line are passed over; what follows
// the name and its blanks, to the line's end, is one argument, blanks and
// all, and a NUL ends the name or the argument early. A line the kernel
// gives up on (ENOEXEC: nothing but blanks, no name, a name that may be cut
// short) has execvp run the file with the shell as commands.
//
// Free function; any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace tw::bundlecheck {

// How much of a file the kernel reads to start it (BINPRM_BUF_SIZE, since
// Linux 5.1).
inline constexpr int kScriptHeadBytes = 256;

struct ScriptLine {
    bool script = false;  // the file begins with "#!"
    QString refused;      // why the kernel gives up on the line; empty when it runs it
    QByteArray interpreter;
    std::optional<QByteArray> argument;
};

// The line at the start of `head`, a file's first bytes (up to
// kScriptHeadBytes; a shorter file's end reads as NULs, as the kernel's does).
ScriptLine readScriptLine(const QByteArray &head);

} // namespace tw::bundlecheck
