/*
 * Chooses the text and icon an Applications tab node shows: what the scan set comes first, and the
 * node's own file name or type fills in otherwise.
 */
#include "Classes/Plugins/Uninstaller/Nodes/QVApplicationsRootNode.h"

QString QVApplicationsRootNode::stringValue() const
{
    return m_displayName.isEmpty() ? QVLastPathComponent(URL()) : m_displayName;
}

QString QVApplicationsRootNode::iconName() const
{
    if (!m_iconName.isEmpty())
        return m_iconName;
    return path().endsWith(QStringLiteral(".plist")) ? QStringLiteral("preferences-system") : QString();
}

bool QVApplicationsRootNode::isOfKind(const QVFileSystemNode &other) const
{
    return dynamic_cast<const QVApplicationsRootNode *>(&other) != nullptr;
}
