#include "Classes/Plugins/QuickCleanup/ui/OPXBaseStatusViewController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"

#include <QChart>

OPXBaseStatusViewController::OPXBaseStatusViewController(QObject *parent)
    : QObject(parent)
{
}

OPXBaseStatusViewController::~OPXBaseStatusViewController()
{
    // A chart no view has taken is still ours.
    if (m_graph && !m_graph->scene())
        delete m_graph;
}
