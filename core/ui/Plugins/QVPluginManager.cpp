/*
 * Creates the tools in one pass, initialises them in a second, and then answers lookups from two
 * containers. m_plugins owns the tools in registration order, while m_registeredTypes holds plain
 * pointers to the same tools by group; file() fills both, which keeps them in step.
 */
#include "core/ui/Plugins/QVPluginManager.h"

#include "core/ui/Plugins/OPXPluginViewController.h"

QVPluginManager::QVPluginManager(const Registration &registerTools)
{
    if (registerTools)
        registerTools(*this);

    // Only now that every tool exists may any of them look the others up.
    for (const auto &tool : m_plugins) {
        // An early tool can find a later one here that has not had its own initialize() yet.
        tool->setPluginManager(this);
        tool->initialize();
    }
}

QVPluginManager::~QVPluginManager() = default;

QStringList QVPluginManager::pluginTypes()
{
    return {kStatusGroup, kSecurityGroup, kFastCleaningGroup, kOptimizationGroup, kLaptopGroup};
}

bool QVPluginManager::file(int domain, std::unique_ptr<OPXPluginViewController> tool)
{
    const QStringList types = pluginTypes();
    // Domains 0 to 4 are valid. For any other, the tool is destroyed with the parameter.
    if (domain < 0 || domain >= types.size())
        return false;
    // The pointer is read before the move below, which leaves tool null.
    m_registeredTypes[types.at(domain)].append(tool.get());
    m_plugins.push_back(std::move(tool));
    return true;
}

int QVPluginManager::countOfPluginTypes() const
{
    // A key appears only in file(), together with a tool, so the key count is the number of groups
    // in use. Lookups go through value(), which adds no key.
    return int(m_registeredTypes.size());
}

int QVPluginManager::countOfPluginsForType(const QString &type) const
{
    return int(m_registeredTypes.value(type).size());
}

QList<OPXPluginViewController *> QVPluginManager::listOfPluginsForType(const QString &type) const
{
    return m_registeredTypes.value(type);
}

OPXPluginViewController *QVPluginManager::pluginWithIdentifier(const QString &identifier) const
{
    // The base class answers an empty identifier, so an empty query could otherwise match a tool
    // that does not override it.
    if (identifier.isEmpty())
        return nullptr;
    for (const auto &tool : m_plugins) {
        if (tool->identifier() == identifier)
            return tool.get();
    }
    return nullptr;
}

QList<OPXPluginViewController *> QVPluginManager::plugins() const
{
    QList<OPXPluginViewController *> result;
    result.reserve(qsizetype(m_plugins.size()));
    for (const auto &tool : m_plugins)
        result.append(tool.get());
    return result;
}
