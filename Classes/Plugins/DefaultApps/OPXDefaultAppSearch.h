#pragma once
// The search for the file-name extensions that installed applications
// declare. OPXDefaultAppEnumeratorSearch first reads the desktop entries of
// the XDG application folders (their MimeType's glob suffixes), which are
// quick to read and hold most of a Linux machine's applications, then walks a
// scope (the whole disk from "/" for the tool) and reads the
// "CFBundleDocumentTypes" of every ".app" bundle it meets (its information
// dictionary read once). It turns each usable extension into a
// QVDefaultAppObject and reports the objects to its delegate in batches on
// the main thread while it goes on: the first report holds one object, each
// later one up to batchCounter, the last one the rest. What the desktop
// entries gave is reported before the walk begins, and during the walk a
// batch not yet full is reported at the next path the walker yields once
// kReportInterval has passed since the last report. The running
// count includes objects a batch already held. A cancelled search stops at
// its next desktop entry or path and still reports its end (the tool cancels
// it only when it goes away).
//
// The delegate is called on the main thread only and is not owned; clear it
// (setDelegate(nullptr)) before it goes away. Everything else runs on the
// queue's thread.

#include "Classes/Plugins/DefaultApps/QVDefaultAppObject.h"
#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/Operation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

namespace tw {
class OperationQueue;
}

// A walker: yields the paths of a tree one by one, in walk order, to
// `visit` on the calling thread; `visit` answers false to end the walk early.
class OPXApplicationsSearchEngineProtocol {
public:
    using Visit = std::function<bool(const QString &path)>;
    virtual ~OPXApplicationsSearchEngineProtocol() = default;
    virtual void enumerate(const Visit &visit) = 0;
};
// Makes a walker for a root (searchEngineWithURL:).
using OPXSearchEngineClass = std::function<std::unique_ptr<OPXApplicationsSearchEngineProtocol>(const QString &root)>;

class OPXDefaultAppSearchProtocol {
public:
    virtual ~OPXDefaultAppSearchProtocol() = default;
    virtual void defaultApplicationsWillBeginSearching() {}
    virtual void defaultAppDidFindApp(const QList<QVDefaultAppObject> &objects) { Q_UNUSED(objects); }
    virtual void defaultApplicationsDidEndSearching() {}
};

class OPXDefaultAppBaseSearchOperation : public tw::Operation {
public:
    explicit OPXDefaultAppBaseSearchOperation(tw::OperationQueue *queue = nullptr);

    OPXDefaultAppSearchProtocol *delegate() const { return m_delegate.load(); }
    void setDelegate(OPXDefaultAppSearchProtocol *delegate) { m_delegate.store(delegate); }
    QStringList bundlesBlackList() const { return m_bundlesBlackList; }
    void setBundlesBlackList(const QStringList &list) { m_bundlesBlackList = list; }
    QString searchScope() const { return m_searchScope; }
    void setSearchScope(const QString &scope) { m_searchScope = scope; }
    tw::OperationQueue *queue() const { return m_queue; }
    void setQueue(tw::OperationQueue *queue) { m_queue = queue; }
    quint64 batchCounter() const { return m_batchCounter; }
    // 0 is taken as 1.
    void setBatchCounter(quint64 count) { m_batchCounter = count == 0 ? 1 : count; }
    OPXSearchEngineClass searchAlgorithmClass() const { return m_engineClass; }
    void setSearchAlgorithmClass(OPXSearchEngineClass engineClass) { m_engineClass = std::move(engineClass); }

    // A new walker for the scope; nullptr without an engine class.
    std::unique_ptr<OPXApplicationsSearchEngineProtocol> searchAlgorithm() const;

    // Starts the search; the base does nothing.
    virtual void searchInScope(const QString &root);
    // True when one expression of the black list matches the whole identifier.
    bool isBundleIdentifierInBlackList(const QString &bundleIdentifier) const;

private:
    std::atomic<OPXDefaultAppSearchProtocol *> m_delegate{nullptr};
    QStringList m_bundlesBlackList;
    QString m_searchScope;
    tw::OperationQueue *m_queue = nullptr;
    quint64 m_batchCounter = 10;
    OPXSearchEngineClass m_engineClass;
};

class OPXDefaultAppEnumeratorSearch : public OPXDefaultAppBaseSearchOperation {
public:
    using OPXDefaultAppBaseSearchOperation::OPXDefaultAppBaseSearchOperation;

    static std::shared_ptr<OPXDefaultAppEnumeratorSearch> searchOperationWithQueue(tw::OperationQueue *queue);

    // How long a batch not yet full may wait during the walk (see above).
    static constexpr qint64 kReportInterval = 250; // ms

    // Sets the scope and adds the operation to its queue.
    void searchInScope(const QString &root) override;
    void main() override;

    bool canURLBeProceed(const QString &path) const;
    QList<QVDefaultAppObject> fileExtensionsForAppByPath(const QString &path) const;
    QList<QVDefaultAppObject> extensionsFromInfoPlist(const QVariantMap &info) const;
    QList<QVDefaultAppObject> extensionsInBundleType(const QVariant &extensions, const QVariant &mimeTypes) const;
    QList<QVDefaultAppObject> extensionsForContentType(const QVariant &contentTypes, const QVariant &mimeTypes) const;
    // The glob suffixes of a desktop entry's MimeType.
    QList<QVDefaultAppObject> extensionsForDesktopEntry(const QString &path) const;
    static QVDefaultAppObject objectForExtension(const QString &extension, const QVariant &mimeTypes);
    static bool isExtensionInBlackList(const QString &extension);

    // The XDG application folders whose desktop entries follow the walk.
    static QStringList desktopEntryFolders();

private:
    void notifyStartSearch();
    void notifyDidFindExtensions(const QList<QVDefaultAppObject> &objects);
    void notifyEndSearch();
};

// The walker of the disk, on tw::DirectoryEnumerator: it yields what can be an
// application bundle, folders and symbolic links (never followed), and passes
// over files unread (their types come from the listing); hidden items
// skipped, packages yielded and not entered, pseudo, network and FUSE mounts
// never entered, unreadable folders passed over.
class OPXApplicationsSearchEngine : public OPXApplicationsSearchEngineProtocol {
public:
    static std::unique_ptr<OPXApplicationsSearchEngineProtocol> searchEngineWithURL(const QString &root);
    explicit OPXApplicationsSearchEngine(const QString &root);
    ~OPXApplicationsSearchEngine() override;
    void enumerate(const Visit &visit) override;

    tw::DirectoryEnumerator &enumerator() { return m_enumerator; }

private:
    tw::DirectoryEnumerator m_enumerator;
};
