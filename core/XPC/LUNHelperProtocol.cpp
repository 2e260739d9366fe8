#include "core/XPC/LUNHelperProtocol.h"

#include "Platform/Foundation/KeyedArchiver.h"

namespace LUNHelperProtocol {

QVariantMap requestDictionary(const QString &requestType, const QString &selector, const QVariantList &arguments,
                              tw::Error *error)
{
    const QByteArray archive = tw::KeyedArchiver::archivedData(arguments, error);
    if (archive.isEmpty())
        return {};
    return {{kRequestTypeKey, requestType}, {kSelectorKey, selector}, {kArgumentsKey, archive}};
}

QString genericErrorDescription(const QString &domain, qint64 code)
{
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain).arg(code);
}

} // namespace LUNHelperProtocol
