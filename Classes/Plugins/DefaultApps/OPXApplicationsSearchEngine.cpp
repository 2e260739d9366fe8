#include "Classes/Plugins/DefaultApps/OPXDefaultAppSearch.h"

#include <QFile>

#include <vector>

OPXApplicationsSearchEngine::OPXApplicationsSearchEngine(const QString &root)
    : m_enumerator(root, tw::DirectoryEnumerator::SkipsHiddenFiles | tw::DirectoryEnumerator::SkipsPackageDescendants |
                             tw::DirectoryEnumerator::TypesFromListing | tw::DirectoryEnumerator::NamesOnly)
{
}

OPXApplicationsSearchEngine::~OPXApplicationsSearchEngine() = default;

std::unique_ptr<OPXApplicationsSearchEngineProtocol> OPXApplicationsSearchEngine::searchEngineWithURL(const QString &root)
{
    return std::make_unique<OPXApplicationsSearchEngine>(root);
}

void OPXApplicationsSearchEngine::enumerate(const Visit &visit)
{
    if (!visit)
        return;
    // The walk passes names only; an entry's folder is the last folder met
    // one level up (parents come before their contents), so only the paths
    // yielded are ever joined.
    QByteArray root = QFile::encodeName(m_enumerator.root());
    while (root.endsWith('/'))
        root.chop(1);
    std::vector<QByteArray> folderAtDepth{root};
    m_enumerator.walk([&](const tw::DirectoryEntry &entry) {
        using Action = tw::DirectoryEnumerator::Action;
        // Only a folder, or a link that may lead to one, can be a bundle.
        if (!entry.isDirectory() && !entry.isSymbolicLink())
            return Action::Continue;
        QByteArray path = folderAtDepth[size_t(entry.depth - 1)] + '/' + entry.nativeName;
        const bool goOn = visit(QFile::decodeName(path));
        if (entry.isDirectory()) {
            folderAtDepth.resize(size_t(entry.depth) + 1);
            folderAtDepth[size_t(entry.depth)] = std::move(path);
        }
        return goOn ? Action::Continue : Action::Stop;
    });
}
