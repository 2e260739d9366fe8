#include "Classes/Plugins/Uninstaller/Nodes/QVApplicationsRootNode.h"

#include "core/Extensions/LUNURLResource.h"

QString QVApplicationsRootNode::stringValue() const
{
    const QString name = QVLastPathComponent(URL());
    return !URL().isEmpty() && lun_isDirectory(URL()) ? name : QVDeletingPathExtension(name);
}

QString QVApplicationsRootNode::iconName() const
{
    return path().endsWith(QStringLiteral(".plist")) ? QStringLiteral("preferences-system") : QString();
}

bool QVApplicationsRootNode::isOfKind(const QVFileSystemNode &other) const
{
    return dynamic_cast<const QVApplicationsRootNode *>(&other) != nullptr;
}
