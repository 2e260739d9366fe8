#pragma once
// The root helper's bundle version names what its installation puts in the
// system's folders, so that the installation check (which compares versions
// only) installs a helper again whenever any of it changed. The build writes
// it into the Info plist the helper carries, after each link of the helper:
// CFBundleVersion is "<base>+<digest>", the digest being the SHA-256, in hex,
// of the helper's own file, read with the digest's characters as zeros (the
// digest cannot count itself), then of each file installed beside it (the
// daemon supervisor, the polkit policy); the launchd job is inside the
// helper. A build with nothing changed gives the same version again, and so
// does stamping a stamped helper.
//
// Free function; any thread. Errors are a sentence in *error.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tw::sm {

// How many hex digits the digest has, and what the Info plist template holds
// in their place until the helper is stamped.
inline constexpr int kHelperDigestLength = 64;
inline const QByteArray kUnstampedHelperDigest(kHelperDigestLength, '0');

// Writes the digest of the helper at `helperPath` and of `companionPaths`
// (in that order) into the helper's CFBundleVersion, in place. False, with
// *error, when a file cannot be read or the helper carries no version of
// that form.
bool stampHelperVersion(const QString &helperPath, const QStringList &companionPaths, QString *error = nullptr);

} // namespace tw::sm
