#include "Classes/Plugins/DefaultApps/OPXDefaultAppSearch.h"

OPXApplicationsSearchEngine::OPXApplicationsSearchEngine(const QString &root)
    : m_enumerator(root, tw::DirectoryEnumerator::SkipsHiddenFiles | tw::DirectoryEnumerator::SkipsPackageDescendants)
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
    m_enumerator.walk([&visit](const tw::DirectoryEntry &entry) {
        return visit(entry.path) ? tw::DirectoryEnumerator::Action::Continue : tw::DirectoryEnumerator::Action::Stop;
    });
}
