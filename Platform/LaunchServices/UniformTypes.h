#pragma once
// Uniform type identifiers: the one type table of the system.
//
// A type is one of three kinds:
//  - a declared type of our table (public.jpeg, public.movie,
//    com.apple.application-bundle, ...) with its MIME types, its preferred
//    extension and the types it conforms to;
//  - a MIME-derived type, "org.freedesktop.mime.<type>.<subtype>", for a
//    MIME type of the shared MIME database (QMimeDatabase) that the table
//    does not declare; it conforms to the types of its MIME parents, to the
//    class of its top-level MIME type (image → public.image, video →
//    public.movie, audio → public.audio, text → public.text) and to
//    public.data;
//  - a dynamic type, "dyn.ext.<extension lower-cased>", for an extension
//    nothing knows; it conforms to public.data only.
// Every type but public.item conforms to public.item. Declared types take
// their conformance from the table only: an office document is not an
// archive although its MIME type derives from application/zip.
//
// Pure functions over the table and the MIME database; any thread.

#include <QString>
#include <QStringList>
#include <optional>

namespace tw::UniformTypes {

inline const QString kData = QStringLiteral("public.data");
inline const QString kItem = QStringLiteral("public.item");
inline const QString kImage = QStringLiteral("public.image");
inline const QString kMovie = QStringLiteral("public.movie");
inline const QString kAudio = QStringLiteral("public.audio");
inline const QString kText = QStringLiteral("public.text");
inline const QString kApplicationBundle = QStringLiteral("com.apple.application-bundle");
inline const QString kDiskImage = QStringLiteral("com.apple.disk-image-udif");

// The preferred type for a file-name extension (without the dot; any case).
QString preferredIdentifierForExtension(const QString &extension);
// Every type the extension stands for, the preferred one first.
QStringList allIdentifiersForExtension(const QString &extension);
// The MIME types of the extension, most specific first (none for a dynamic type).
QStringList mimeTypesForExtension(const QString &extension);

QStringList mimeTypesForType(const QString &type);
// The type of a MIME type (aliases resolved); empty for an unknown one.
QString typeForMimeType(const QString &mimeType);

bool conformsTo(const QString &type, const QString &conformsToType);
// The type and everything it conforms to, the type first.
QStringList conformanceTree(const QString &type);

// The MIME database's comment for the type; nullopt when it has none.
std::optional<QString> description(const QString &type);
// Empty when the type has no extension.
QString preferredExtensionForType(const QString &type);

} // namespace tw::UniformTypes
