/*
 * Passes the stored path to QVDefaultAppObject on each call and caches nothing, so a new path
 * takes effect at once.
 */
#include "Classes/Plugins/DefaultApps/OPXApplication.h"

#include "Classes/Plugins/DefaultApps/QVDefaultAppObject.h"

QString OPXApplication::icon() const
{
    return QVDefaultAppObject::iconForApplication(m_path);
}

QString OPXApplication::applicationDescription() const
{
    return QVDefaultAppObject::descriptionForApplication(m_path);
}

QString OPXApplication::applicationName() const
{
    return QVDefaultAppObject::nameForApplication(m_path);
}
