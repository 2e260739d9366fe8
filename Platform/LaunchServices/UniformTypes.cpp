/*
 * Translates between type identifiers, MIME types and file extensions, and answers which type
 * conforms to which. A fixed table of declared types comes first; the Qt MIME database fills in
 * what the table does not cover. A MIME type without a table row gets an identifier made from its
 * name, and an extension with no match gets a dynamic one, and both can be turned back into what
 * they were made from. Conformance walks parents upwards from a type, taking them from the table
 * row or, for made-up identifiers, from the database and the MIME class.
 */
#include "Platform/LaunchServices/UniformTypes.h"

#include <QHash>
#include <QMimeDatabase>
#include <QSet>

namespace tw::UniformTypes {
namespace {

// Followed by the MIME name with its slash turned into a dot: "image/x-foo" becomes
// "org.freedesktop.mime.image.x-foo". typeForMimeType() writes this form and mimeOfDerived() reads
// it, so the two must change together.
const QString kMimePrefix = QStringLiteral("org.freedesktop.mime.");
// Followed by the normalized extension, without its dot. preferredExtensionForType() cuts the
// prefix off again to get the extension back.
const QString kDynamicPrefix = QStringLiteral("dyn.ext.");

// One row of the table. A row is the full word on its type's parents and MIME types: parentsOf()
// and mimeTypesForType() do not ask the database about a declared type.
struct Declared {
    QString identifier;
    // Empty for abstract types such as public.image. The order counts: description() and
    // preferredExtensionForType() take the first MIME type that gives them an answer.
    QStringList mimeTypes;
    // Without a dot. When empty, preferredExtensionForType() goes on to the suffixes the database
    // has for the MIME types.
    QString preferredExtension;
    QStringList extraExtensions; // extensions the MIME database does not give this type
    QStringList parents;
};

// clang-format off
const QList<Declared> &table()
{
    // Rules for a new row: each parent needs a row of its own, or the walk in conformanceTree()
    // ends there; extra extensions must be lower case, since lookups use the normalized form; an
    // identifier, MIME type or extra extension given twice belongs to the later row, because
    // QHash::insert() replaces. The list is const and lives as long as the process, which keeps
    // the pointers held by the index valid.
    static const QList<Declared> types = {
        {QStringLiteral("public.item"), {}, {}, {}, {}},
        {QStringLiteral("public.data"), {QStringLiteral("application/octet-stream")}, {}, {}, {QStringLiteral("public.item")}},
        {QStringLiteral("public.content"), {}, {}, {}, {QStringLiteral("public.item")}},
        {QStringLiteral("public.composite-content"), {}, {}, {}, {QStringLiteral("public.content")}},
        {QStringLiteral("public.text"), {}, {}, {}, {QStringLiteral("public.data"), QStringLiteral("public.content")}},
        {QStringLiteral("public.plain-text"), {QStringLiteral("text/plain")}, QStringLiteral("txt"), {}, {QStringLiteral("public.text")}},
        {QStringLiteral("public.html"), {QStringLiteral("text/html")}, QStringLiteral("html"), {}, {QStringLiteral("public.text")}},
        {QStringLiteral("public.xml"), {QStringLiteral("application/xml"), QStringLiteral("text/xml")}, QStringLiteral("xml"), {}, {QStringLiteral("public.text")}},
        {QStringLiteral("public.rtf"), {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")}, QStringLiteral("rtf"), {}, {QStringLiteral("public.text")}},
        {QStringLiteral("public.image"), {}, {}, {}, {QStringLiteral("public.data"), QStringLiteral("public.content")}},
        {QStringLiteral("public.jpeg"), {QStringLiteral("image/jpeg")}, QStringLiteral("jpeg"), {}, {QStringLiteral("public.image")}},
        {QStringLiteral("public.png"), {QStringLiteral("image/png")}, QStringLiteral("png"), {}, {QStringLiteral("public.image")}},
        {QStringLiteral("public.tiff"), {QStringLiteral("image/tiff")}, QStringLiteral("tiff"), {}, {QStringLiteral("public.image")}},
        {QStringLiteral("com.compuserve.gif"), {QStringLiteral("image/gif")}, QStringLiteral("gif"), {}, {QStringLiteral("public.image")}},
        {QStringLiteral("com.microsoft.bmp"), {QStringLiteral("image/bmp")}, QStringLiteral("bmp"), {}, {QStringLiteral("public.image")}},
        {QStringLiteral("public.audiovisual-content"), {}, {}, {}, {QStringLiteral("public.data"), QStringLiteral("public.content")}},
        {QStringLiteral("public.movie"), {}, {}, {}, {QStringLiteral("public.audiovisual-content")}},
        {QStringLiteral("public.mpeg-4"), {QStringLiteral("video/mp4")}, QStringLiteral("mp4"), {}, {QStringLiteral("public.movie")}},
        {QStringLiteral("com.apple.quicktime-movie"), {QStringLiteral("video/quicktime")}, QStringLiteral("mov"), {}, {QStringLiteral("public.movie")}},
        {QStringLiteral("public.avi"), {QStringLiteral("video/x-msvideo")}, QStringLiteral("avi"), {}, {QStringLiteral("public.movie")}},
        {QStringLiteral("public.audio"), {}, {}, {}, {QStringLiteral("public.audiovisual-content")}},
        {QStringLiteral("public.mp3"), {QStringLiteral("audio/mpeg")}, QStringLiteral("mp3"), {}, {QStringLiteral("public.audio")}},
        {QStringLiteral("com.adobe.pdf"), {QStringLiteral("application/pdf")}, QStringLiteral("pdf"), {}, {QStringLiteral("public.data"), QStringLiteral("public.composite-content")}},
        {QStringLiteral("org.openxmlformats.openxml"), {}, {}, {}, {QStringLiteral("public.data"), QStringLiteral("public.composite-content")}},
        {QStringLiteral("org.openxmlformats.wordprocessingml.document"), {QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")}, QStringLiteral("docx"), {}, {QStringLiteral("org.openxmlformats.openxml")}},
        {QStringLiteral("org.openxmlformats.spreadsheetml.sheet"), {QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")}, QStringLiteral("xlsx"), {}, {QStringLiteral("org.openxmlformats.openxml")}},
        {QStringLiteral("org.openxmlformats.presentationml.presentation"), {QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")}, QStringLiteral("pptx"), {}, {QStringLiteral("org.openxmlformats.openxml")}},
        {QStringLiteral("org.oasis-open.opendocument"), {}, {}, {}, {QStringLiteral("public.data"), QStringLiteral("public.composite-content")}},
        {QStringLiteral("org.oasis-open.opendocument.text"), {QStringLiteral("application/vnd.oasis.opendocument.text")}, QStringLiteral("odt"), {}, {QStringLiteral("org.oasis-open.opendocument")}},
        {QStringLiteral("org.oasis-open.opendocument.spreadsheet"), {QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")}, QStringLiteral("ods"), {}, {QStringLiteral("org.oasis-open.opendocument")}},
        {QStringLiteral("org.oasis-open.opendocument.presentation"), {QStringLiteral("application/vnd.oasis.opendocument.presentation")}, QStringLiteral("odp"), {}, {QStringLiteral("org.oasis-open.opendocument")}},
        {QStringLiteral("public.archive"), {}, {}, {}, {QStringLiteral("public.data")}},
        {QStringLiteral("public.zip-archive"), {QStringLiteral("application/zip")}, QStringLiteral("zip"), {}, {QStringLiteral("public.archive")}},
        {QStringLiteral("public.tar-archive"), {QStringLiteral("application/x-tar")}, QStringLiteral("tar"), {}, {QStringLiteral("public.archive")}},
        {QStringLiteral("org.gnu.gnu-tar-archive"), {QStringLiteral("application/x-gtar")}, QStringLiteral("gtar"), {}, {QStringLiteral("public.tar-archive")}},
        {QStringLiteral("org.gnu.gnu-zip-archive"), {QStringLiteral("application/gzip")}, QStringLiteral("gz"), {}, {QStringLiteral("public.archive")}},
        {QStringLiteral("org.gnu.gnu-zip-tar-archive"), {QStringLiteral("application/x-compressed-tar")}, QStringLiteral("tgz"), {}, {QStringLiteral("public.archive")}},
        {QStringLiteral("public.bzip2-archive"), {QStringLiteral("application/x-bzip2"), QStringLiteral("application/x-bzip")}, QStringLiteral("bz2"), {}, {QStringLiteral("public.archive")}},
        {QStringLiteral("public.tar-bzip2-archive"), {QStringLiteral("application/x-bzip2-compressed-tar"), QStringLiteral("application/x-bzip-compressed-tar")}, QStringLiteral("tbz2"), {}, {QStringLiteral("public.archive")}},
        {QStringLiteral("com.apple.binhex-archive"), {QStringLiteral("application/mac-binhex40")}, QStringLiteral("hqx"), {}, {QStringLiteral("public.archive")}},
        {QStringLiteral("com.apple.macbinary-archive"), {QStringLiteral("application/x-macbinary")}, QStringLiteral("bin"), {}, {QStringLiteral("public.archive")}},
        {QStringLiteral("com.allume.stuffit-archive"), {QStringLiteral("application/x-stuffit")}, QStringLiteral("sit"), {}, {QStringLiteral("public.archive")}},
        {QStringLiteral("com.sun.java-archive"), {QStringLiteral("application/x-java-archive")}, QStringLiteral("jar"), {}, {QStringLiteral("public.archive")}},
        {QStringLiteral("com.apple.disk-image-udif"), {QStringLiteral("application/x-apple-diskimage")}, QStringLiteral("dmg"), {QStringLiteral("dmg")}, {QStringLiteral("public.data")}},
        {QStringLiteral("com.apple.application-bundle"), {}, QStringLiteral("app"), {QStringLiteral("app")}, {QStringLiteral("public.item")}},
        {QStringLiteral("com.apple.property-list"), {QStringLiteral("application/x-plist")}, QStringLiteral("plist"), {QStringLiteral("plist")}, {QStringLiteral("public.data")}},
    };
    return types;
}
// clang-format on

struct Index {
    // The values point into table() and are not owned.
    QHash<QString, const Declared *> byIdentifier;
    QHash<QString, const Declared *> byMime;
    QHash<QString, const Declared *> byExtraExtension;
};

const Index &index()
{
    // Built once, on the first call; C++ makes the initialisation of a local static safe across
    // threads, and the index is only read afterwards.
    static const Index built = [] {
        Index result;
        for (const Declared &type : table()) {
            result.byIdentifier.insert(type.identifier, &type);
            for (const QString &mime : type.mimeTypes)
                result.byMime.insert(mime, &type);
            for (const QString &extension : type.extraExtensions)
                result.byExtraExtension.insert(extension, &type);
        }
        return result;
    }();
    return built;
}

const Declared *declared(const QString &type)
{
    return index().byIdentifier.value(type, nullptr);
}

// The MIME type a MIME-derived type stands for; empty for other types.
QString mimeOfDerived(const QString &type)
{
    if (!type.startsWith(kMimePrefix))
        return {};
    QString rest = type.mid(kMimePrefix.size());
    // Only the first dot stands for the slash, because subtypes contain dots of their own:
    // "application.vnd.foo.bar" becomes "application/vnd.foo.bar". Without a dot, or with nothing
    // before it, there is no MIME type to recover.
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    rest[dot] = QLatin1Char('/');
    return rest;
}

// Gives a MIME-derived type a place under the broad media types even where the database knows no
// parent for it. Other MIME classes, such as application/, have no broad type here and give an
// empty string.
QString classOfMime(const QString &mime)
{
    if (mime.startsWith(QLatin1String("image/")))
        return kImage;
    if (mime.startsWith(QLatin1String("video/")))
        return kMovie;
    if (mime.startsWith(QLatin1String("audio/")))
        return kAudio;
    if (mime.startsWith(QLatin1String("text/")))
        return kText;
    return {};
}

// The direct parents only; conformanceTree() climbs further. An identifier that is neither
// declared, dynamic nor MIME-derived has none.
QStringList parentsOf(const QString &type)
{
    if (const Declared *entry = declared(type))
        return entry->parents;
    if (type.startsWith(kDynamicPrefix))
        return {kData};
    const QString mime = mimeOfDerived(type);
    if (mime.isEmpty())
        return {};
    QStringList parents;
    const QMimeDatabase db;
    // A name the database does not know yields an invalid type without parents, so only the class
    // and kData below apply. Parents go through typeForMimeType() and so come out as declared
    // identifiers where a row exists: text/plain gives public.plain-text.
    for (const QString &parent : db.mimeTypeForName(mime).parentMimeTypes()) {
        const QString parentType = typeForMimeType(parent);
        if (!parentType.isEmpty() && !parents.contains(parentType))
            parents.append(parentType);
    }
    const QString mimeClass = classOfMime(mime);
    if (!mimeClass.isEmpty() && !parents.contains(mimeClass))
        parents.append(mimeClass);
    // Comes last, so nearer parents stand before it in the list; the check keeps it from appearing
    // twice when the database already led to it.
    if (!parents.contains(kData))
        parents.append(kData);
    return parents;
}

QString normalizedExtension(QString extension)
{
    // Drops one leading dot at most: ".TXT" and "txt" both give "txt".
    if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    return extension.toLower();
}

} // namespace

QStringList mimeTypesForExtension(const QString &extension)
{
    const QString ext = normalizedExtension(extension);
    // The extension becomes part of a file name below; with a slash in it that would be a path
    // instead.
    if (ext.isEmpty() || ext.contains(QLatin1Char('/')))
        return {};
    QStringList result;
    const QMimeDatabase db;
    for (const QMimeType &type : db.mimeTypesForFileName(QStringLiteral("1.") + ext)) {
        // The default type, application/octet-stream, is what the database uses for unknown
        // content, so it tells nothing about the extension.
        if (type.isValid() && !type.isDefault() && !result.contains(type.name()))
            result.append(type.name());
    }
    return result;
}

QStringList allIdentifiersForExtension(const QString &extension)
{
    const QString ext = normalizedExtension(extension);
    if (ext.isEmpty())
        return {};
    QStringList result;
    // Put first so that the table wins in preferredIdentifierForExtension(). For "dmg" this gives
    // com.apple.disk-image-udif; if the database then answers application/x-apple-diskimage, the
    // same identifier comes up again and is dropped below.
    if (const Declared *entry = index().byExtraExtension.value(ext, nullptr))
        result.append(entry->identifier);
    for (const QString &mime : mimeTypesForExtension(ext)) {
        const QString type = typeForMimeType(mime);
        if (!type.isEmpty() && !result.contains(type))
            result.append(type);
    }
    // Used only when neither source knows the extension: an unknown "qqq" becomes "dyn.ext.qqq". A
    // non-empty extension therefore gets at least one identifier.
    if (result.isEmpty())
        result.append(kDynamicPrefix + ext);
    return result;
}

QString preferredIdentifierForExtension(const QString &extension)
{
    const QStringList types = allIdentifiersForExtension(extension);
    // The list is empty only when the extension is empty or a lone dot.
    return types.isEmpty() ? QString() : types.constFirst();
}

QString typeForMimeType(const QString &mimeType)
{
    // Asked before the database, so a declared MIME type gets its identifier even on a system
    // whose database lacks it.
    if (const Declared *entry = index().byMime.value(mimeType, nullptr))
        return entry->identifier;
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(mimeType);
    if (!type.isValid())
        return {};
    // The database resolves aliases to the canonical name, so the table is asked again with that
    // name: where image/pjpeg is an alias of image/jpeg, the answer is public.jpeg and not a
    // derived identifier.
    if (const Declared *entry = index().byMime.value(type.name(), nullptr))
        return entry->identifier;
    QString name = type.name();
    name.replace(QLatin1Char('/'), QLatin1Char('.'));
    return kMimePrefix + name;
}

QStringList mimeTypesForType(const QString &type)
{
    // May be an empty list: abstract types and application bundles have a row but no MIME type.
    if (const Declared *entry = declared(type))
        return entry->mimeTypes;
    const QString mime = mimeOfDerived(type);
    // The name is taken from the identifier alone and not checked against the database. Dynamic
    // and foreign identifiers give an empty list.
    return mime.isEmpty() ? QStringList() : QStringList{mime};
}

QStringList conformanceTree(const QString &type)
{
    if (type.isEmpty())
        return {};
    // The type itself stands first, then its ancestors level by level. public.jpeg gives
    // public.jpeg, public.image, public.data, public.content, public.item.
    QStringList tree{type};
    QSet<QString> seen{type};
    // The list serves as its own queue: parents appended here are visited by later rounds. That is
    // why the loop uses an index and reads the size each time; appending may move the elements and
    // would invalidate iterators.
    for (qsizetype i = 0; i < tree.size(); ++i) {
        for (const QString &parent : parentsOf(tree.at(i))) {
            // public.item is reached through both public.data and public.content but listed once.
            // The same check ends the walk should parents ever form a cycle.
            if (!seen.contains(parent)) {
                seen.insert(parent);
                tree.append(parent);
            }
        }
    }
    // Gives a type without known parents a root as well: an undeclared "com.example.foo" yields
    // itself and kItem.
    if (type != kItem && !seen.contains(kItem))
        tree.append(kItem);
    return tree;
}

bool conformsTo(const QString &type, const QString &conformsToType)
{
    if (type.isEmpty() || conformsToType.isEmpty())
        return false;
    // The tree starts with the type itself, so a type conforms to itself. Identifiers are compared
    // exactly, case included.
    return conformanceTree(type).contains(conformsToType);
}

std::optional<QString> description(const QString &type)
{
    const QMimeDatabase db;
    // Abstract and dynamic types have no MIME type, so the loop does not run and the answer is
    // nullopt. A MIME type unknown to the database has an empty comment and is passed over.
    for (const QString &mime : mimeTypesForType(type)) {
        const QString comment = db.mimeTypeForName(mime).comment();
        if (!comment.isEmpty())
            return comment;
    }
    return std::nullopt;
}

QString preferredExtensionForType(const QString &type)
{
    if (const Declared *entry = declared(type)) {
        // The row's choice goes before the database's: public.jpeg gives "jpeg" whatever suffix
        // the database prefers. A row without one falls through to the lookups below.
        if (!entry->preferredExtension.isEmpty())
            return entry->preferredExtension;
    }
    // Turns allIdentifiersForExtension() around: "dyn.ext.qqq" gives "qqq".
    if (type.startsWith(kDynamicPrefix))
        return type.mid(kDynamicPrefix.size());
    const QMimeDatabase db;
    for (const QString &mime : mimeTypesForType(type)) {
        const QString suffix = db.mimeTypeForName(mime).preferredSuffix();
        if (!suffix.isEmpty())
            return suffix;
    }
    return {};
}

} // namespace tw::UniformTypes
