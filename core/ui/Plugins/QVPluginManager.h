#pragma once
// The registry of the main application's tools. Building it runs the given
// registration, which creates every tool once, in its order, and files it
// under its sidebar group; then every tool is handed the registry and
// initialised, so a tool's initialize() may look up any other tool. The
// application's own registration (which tools, in which order) belongs to
// its start-up code (Classes/AppDelegate, OPXApplicationTools), so this
// core class knows no tool.
//
// Main thread only. The registry owns the tools for its whole life; nothing
// is ever unregistered. Pointers it returns stay valid while it lives.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class OPXPluginViewController;

class QVPluginManager {
public:
    // The group identifiers, indexed by a tool class's domain().
    static inline const QString kStatusGroup = QStringLiteral("com.orlanex.A.status");
    static inline const QString kSecurityGroup = QStringLiteral("com.orlanex.B.security");
    static inline const QString kFastCleaningGroup = QStringLiteral("com.orlanex.C.fast-cleaning");
    static inline const QString kOptimizationGroup = QStringLiteral("com.orlanex.D.optimization");
    static inline const QString kLaptopGroup = QStringLiteral("com.orlanex.E.my_macbook_air");

    // Files the tools (registerPluginWithClass), before any is initialised.
    using Registration = std::function<void(QVPluginManager &registry)>;
    explicit QVPluginManager(const Registration &registerTools = {});
    ~QVPluginManager();
    QVPluginManager(const QVPluginManager &) = delete;
    QVPluginManager &operator=(const QVPluginManager &) = delete;

    // Creates one instance of the tool class and files it under its group.
    // False only for a class whose domain() names no group.
    template <class Tool>
    bool registerPluginWithClass()
    {
        return file(Tool::domain(), std::make_unique<Tool>());
    }

    static QStringList pluginTypes();
    // Groups holding at least one tool.
    int countOfPluginTypes() const;
    int countOfPluginsForType(const QString &type) const;
    // Empty for a group without tools.
    QList<OPXPluginViewController *> listOfPluginsForType(const QString &type) const;
    // The first tool in registration order with that identifier, or null.
    OPXPluginViewController *pluginWithIdentifier(const QString &identifier) const;
    QList<OPXPluginViewController *> plugins() const;

private:
    bool file(int domain, std::unique_ptr<OPXPluginViewController> tool);

    std::vector<std::unique_ptr<OPXPluginViewController>> m_plugins;
    QHash<QString, QList<OPXPluginViewController *>> m_registeredTypes;
};
