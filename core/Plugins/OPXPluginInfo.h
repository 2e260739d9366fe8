#pragma once
// The identity every tool and every Quick Cleanup cleaner answers: its
// identifier, its localised name and the name of its icon image. The image
// itself is looked up by that name among the bundle's resources by the widget
// code that draws it, so this protocol and everything that adopts it stay
// free of widgets.
//
// OPXBackupOwnerForPlugin() turns any such identity into the owner value a
// restore point of the backup store carries.

#include "core/Backups/QVBackupOwner.h"

#include <QString>

class OPXPluginInfo {
public:
    virtual ~OPXPluginInfo() = default;
    virtual QString identifier() const = 0;
    virtual QString name() const = 0;
    // The image name of the icon ("" when there is none).
    virtual QString iconName() const = 0;

protected:
    OPXPluginInfo() = default;
    OPXPluginInfo(const OPXPluginInfo &) = default;
    OPXPluginInfo &operator=(const OPXPluginInfo &) = default;
};

inline QVBackupOwner OPXBackupOwnerForPlugin(const OPXPluginInfo &plugin)
{
    return {plugin.identifier(), plugin.name(), plugin.iconName()};
}
