/*
 * Collects the file extensions that applications claim and hands them to a delegate in batches.
 * searchInScope() stores the root and queues the operation; main() then reads the desktop entries
 * and afterwards walks the root for ".app" bundles with the engine from searchAlgorithm(). The
 * extensions... helpers turn each source into QVDefaultAppObject values and drop unusable suffixes
 * through isExtensionInBlackList(). The notify methods post to the main thread and hold the
 * operation by shared pointer, so it must be owned by one, as searchOperationWithQueue() arranges.
 */
#include "Classes/Plugins/DefaultApps/OPXDefaultAppSearch.h"

#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/MimeApplications.h"
#include "Platform/LaunchServices/UniformTypes.h"
#include "core/Extensions/OPXBundleAdditions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

OPXDefaultAppBaseSearchOperation::OPXDefaultAppBaseSearchOperation(tw::OperationQueue *queue)
    : m_queue(queue)
{
}

// The engine is built for the scope held at this moment, so the scope must be set first. Without
// an engine class the result is null, and main() then skips the walk.
std::unique_ptr<OPXApplicationsSearchEngineProtocol> OPXDefaultAppBaseSearchOperation::searchAlgorithm() const
{
    return m_engineClass ? m_engineClass(m_searchScope) : nullptr;
}

void OPXDefaultAppBaseSearchOperation::searchInScope(const QString &)
{
}

// Each entry is a regular expression that must match the whole identifier: "com\.example" does not
// cover "com.example.editor", while "com\.example\..*" does. An invalid expression matches nothing
// and is passed over.
bool OPXDefaultAppBaseSearchOperation::isBundleIdentifierInBlackList(const QString &bundleIdentifier) const
{
    for (const QString &expression : m_bundlesBlackList) {
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(expression));
        if (pattern.isValid() && pattern.match(bundleIdentifier).hasMatch())
            return true;
    }
    return false;
}

std::shared_ptr<OPXDefaultAppEnumeratorSearch> OPXDefaultAppEnumeratorSearch::searchOperationWithQueue(
    tw::OperationQueue *queue)
{
    return std::make_shared<OPXDefaultAppEnumeratorSearch>(queue);
}

void OPXDefaultAppEnumeratorSearch::searchInScope(const QString &root)
{
    setSearchScope(root);
    // Without a queue the scope is stored but nothing is started.
    if (queue())
        queue()->addOperation(shared_from_this());
}

QStringList OPXDefaultAppEnumeratorSearch::desktopEntryFolders()
{
    return tw::MimeApplications::applicationDirectories();
}

void OPXDefaultAppEnumeratorSearch::main()
{
    notifyStartSearch();
    // Must precede searchAlgorithm(), which passes the scope to the engine.
    if (searchScope().isEmpty())
        setSearchScope(QStringLiteral("/"));

    QList<QVDefaultAppObject> batch;
    // Mirrors the batch for a quick duplicate test. It is emptied with each report, so an object
    // can come again in a later batch and the delegate has to cope with repeats.
    QSet<QVDefaultAppObject> inBatch;
    quint64 n = 0;
    QElapsedTimer sinceReport;
    sinceReport.start();
    const auto report = [&] {
        notifyDidFindExtensions(batch);
        batch.clear();
        inBatch.clear();
        sinceReport.restart();
    };
    const auto take = [&](const QList<QVDefaultAppObject> &objects) {
        for (const QVDefaultAppObject &object : objects) {
            if (!inBatch.contains(object)) {
                inBatch.insert(object);
                batch.append(object);
            }
            // Tested before n is raised, so the very first object is reported alone and rows
            // appear at once. With a batch counter of 50, the next report comes at n = 50 and
            // covers objects 1 to 50. Duplicates count towards n too. The counter must not be
            // zero.
            if (n % batchCounter() == 0)
                report();
            ++n;
        }
    };

    // Desktop entries first: a few small files that hold most applications
    // of a Linux machine, so the first rows come at once.
    for (const QString &folder : desktopEntryFolders()) {
        // Cancelling only leaves the loops; control still reaches the end of main(), so what was
        // gathered and the end notice are sent.
        if (isCancelled())
            break;
        QDir dir(folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            if (isCancelled())
                break;
            const QString path = dir.filePath(name);
            if (canURLBeProceed(path))
                take(extensionsForDesktopEntry(path));
        }
    }
    // Sends the remaining desktop rows now, so that they don't wait for the walk to find bundles.
    if (!batch.isEmpty())
        report();

    if (auto engine = isCancelled() ? std::unique_ptr<OPXApplicationsSearchEngineProtocol>() : searchAlgorithm()) {
        const bool blackListed = !bundlesBlackList().isEmpty();
        engine->enumerate([&](const QString &path) {
            if (isCancelled())
                return false; // the tool that asked has gone
            // Checked for each path visited, not just for bundles; otherwise a few rows could be
            // held back through a long stretch of folders without applications.
            if (!batch.isEmpty() && sinceReport.elapsed() >= kReportInterval)
                report();
            if (!path.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive))
                return true;
            // The information dictionary is read once, for the identifier
            // (only a black list needs it) and the document types.
            const QVariantMap info = infoDictionaryForURL(QUrl::fromLocalFile(path)).value_or(QVariantMap());
            if (blackListed) {
                const QVariant identifier = info.value(QStringLiteral("CFBundleIdentifier"));
                // A bundle whose identifier is absent or not a string cannot be black-listed and
                // is kept, the same rule as in canURLBeProceed().
                if (identifier.metaType().id() == QMetaType::QString && isBundleIdentifierInBlackList(identifier.toString()))
                    return true;
            }
            take(extensionsFromInfoPlist(info));
            return true;
        });
    }
    if (!batch.isEmpty())
        notifyDidFindExtensions(batch);
    notifyEndSearch();
}

// Accepts desktop entries and bundles only. The suffix is lowered for the choice, but a desktop
// entry must end in lower-case ".desktop", so "Editor.DESKTOP" is refused even though the folder
// listing's case-insensitive filter lets it through. The black list applies to bundles alone.
bool OPXDefaultAppEnumeratorSearch::canURLBeProceed(const QString &path) const
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("desktop"))
        return path.endsWith(QStringLiteral(".desktop"));
    if (suffix != QLatin1String("app"))
        return false;
    const auto identifier = bundleIdentifierForBundleUrl(QUrl::fromLocalFile(path));
    return !identifier || !isBundleIdentifierInBlackList(*identifier);
}

// Answers for a single bundle directly, without the queue or the delegate. An empty path or an
// unreadable dictionary gives an empty list.
QList<QVDefaultAppObject> OPXDefaultAppEnumeratorSearch::fileExtensionsForAppByPath(const QString &path) const
{
    if (path.isEmpty())
        return {};
    return extensionsFromInfoPlist(infoDictionaryForURL(QUrl::fromLocalFile(path)).value_or(QVariantMap()));
}

// A document type may name its files by extension, by content type or by both, so both are
// gathered and an extension can occur twice in the result; main() removes repeats within a batch.
// Elements of an unexpected type are skipped, because the dictionary comes from the application's
// own file.
QList<QVDefaultAppObject> OPXDefaultAppEnumeratorSearch::extensionsFromInfoPlist(const QVariantMap &info) const
{
    QList<QVDefaultAppObject> result;
    const QVariant types = info.value(QStringLiteral("CFBundleDocumentTypes"));
    if (types.metaType().id() != QMetaType::QVariantList)
        return result;
    for (const QVariant &element : types.toList()) {
        if (element.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap type = element.toMap();
        const QVariant mimeTypes = type.value(QStringLiteral("CFBundleTypeMIMETypes"));
        result += extensionsInBundleType(type.value(QStringLiteral("CFBundleTypeExtensions")), mimeTypes);
        result += extensionsForContentType(type.value(QStringLiteral("LSItemContentTypes")), mimeTypes);
    }
    return result;
}

// Takes the listed suffixes as written; the wildcard "*" falls out here because it is punctuation.
QList<QVDefaultAppObject> OPXDefaultAppEnumeratorSearch::extensionsInBundleType(const QVariant &extensions,
                                                                                const QVariant &mimeTypes) const
{
    QList<QVDefaultAppObject> result;
    if (extensions.metaType().id() != QMetaType::QVariantList)
        return result;
    for (const QVariant &value : extensions.toList()) {
        if (value.metaType().id() == QMetaType::QString && !isExtensionInBlackList(value.toString()))
            result.append(objectForExtension(value.toString(), mimeTypes));
    }
    return result;
}

QList<QVDefaultAppObject> OPXDefaultAppEnumeratorSearch::extensionsForContentType(const QVariant &contentTypes,
                                                                                  const QVariant &mimeTypes) const
{
    QList<QVDefaultAppObject> result;
    if (contentTypes.metaType().id() != QMetaType::QVariantList)
        return result;
    for (const QVariant &value : contentTypes.toList()) {
        if (value.metaType().id() != QMetaType::QString)
            continue;
        // A content type contributes at most one extension, its preferred one; a type without any
        // gives an empty string and is skipped.
        const QString extension = tw::UniformTypes::preferredExtensionForType(value.toString());
        if (!extension.isEmpty() && !isExtensionInBlackList(extension))
            result.append(objectForExtension(extension, mimeTypes));
    }
    return result;
}

// Desktop entries list MIME types, not suffixes, so each type is looked up in the MIME database
// and yields all its suffixes: "image/jpeg" can give both "jpg" and "jpeg". An unreadable entry,
// or one with Hidden=true, which the desktop entry standard treats as deleted, yields nothing.
QList<QVDefaultAppObject> OPXDefaultAppEnumeratorSearch::extensionsForDesktopEntry(const QString &path) const
{
    QList<QVDefaultAppObject> result;
    const auto entry = tw::DesktopEntry::read(path);
    if (!entry || entry->value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return result;
    const QMimeDatabase db;
    // The list usually ends in a semicolon: "text/plain;text/html;" splits into two names because
    // empty parts are dropped.
    for (const QString &mime : entry->value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QMimeType type = db.mimeTypeForName(mime.trimmed());
        if (!type.isValid())
            continue;
        for (const QString &suffix : type.suffixes()) {
            // The database's own name is recorded, so an entry that uses an alias is registered
            // under the canonical type.
            if (!isExtensionInBlackList(suffix))
                result.append(objectForExtension(suffix, QVariant(QVariantList{type.name()})));
        }
    }
    return result;
}

QVDefaultAppObject OPXDefaultAppEnumeratorSearch::objectForExtension(const QString &extension,
                                                                   const QVariant &mimeTypes)
{
    QVDefaultAppObject object(extension);
    // Without a MIME list the object keeps only its extension.
    if (mimeTypes.metaType().id() == QMetaType::QVariantList) {
        QStringList mimes;
        for (const QVariant &mime : mimeTypes.toList())
            mimes.append(mime.toString());
        object.setRegisteredMIMEs(mimes);
    }
    return object;
}

// Refuses anything that is not a plain suffix: an empty string, or one with punctuation, a symbol
// or a space. "tar.gz" fails on the dot and "c++" on the plus signs, while "7z" passes. "app" is
// refused in any case, since it marks an application bundle.
bool OPXDefaultAppEnumeratorSearch::isExtensionInBlackList(const QString &extension)
{
    if (extension.isEmpty())
        return true;
    for (const QChar c : extension) {
        if (c.isPunct() || c.isSymbol() || c.isSpace())
            return true;
    }
    return extension.toLower() == QLatin1String("app");
}

void OPXDefaultAppEnumeratorSearch::notifyStartSearch()
{
    // The captured pointer keeps the operation alive until the block has run. The delegate is read
    // inside the block, so one that was cleared in the meantime is not called.
    auto self = std::static_pointer_cast<OPXDefaultAppEnumeratorSearch>(shared_from_this());
    tw::dispatch::mainAsync([self] {
        if (OPXDefaultAppSearchProtocol *delegate = self->delegate())
            delegate->defaultApplicationsWillBeginSearching();
    });
}

void OPXDefaultAppEnumeratorSearch::notifyDidFindExtensions(const QList<QVDefaultAppObject> &objects)
{
    auto self = std::static_pointer_cast<OPXDefaultAppEnumeratorSearch>(shared_from_this());
    // The list is captured by value because the caller clears its batch right after this call.
    tw::dispatch::mainAsync([self, objects] {
        if (OPXDefaultAppSearchProtocol *delegate = self->delegate())
            delegate->defaultAppDidFindApp(objects);
    });
}

// Sent after a cancelled search as well, so it does not mean that the whole scope was searched.
void OPXDefaultAppEnumeratorSearch::notifyEndSearch()
{
    auto self = std::static_pointer_cast<OPXDefaultAppEnumeratorSearch>(shared_from_this());
    tw::dispatch::mainAsync([self] {
        if (OPXDefaultAppSearchProtocol *delegate = self->delegate())
            delegate->defaultApplicationsDidEndSearching();
    });
}
