#include "core/XPC/LUNHelperProtocol.h"

#include "Platform/Foundation/KeyedArchiver.h"

#include <cerrno>

namespace LUNHelperProtocol {

QVariantMap requestDictionary(const QString &requestType, const QString &selector, const QVariantList &arguments,
                              tw::Error *error)
{
    const QByteArray archive = tw::KeyedArchiver::archivedData(arguments, error);
    if (archive.isEmpty())
        return {};
    // Only what a list showed of a folder makes a request this long: the
    // helper would refuse its frame (and close the connection), so it is not
    // sent.
    if (archive.size() > kMaximumArgumentsSize) {
        if (error)
            *error = tw::Error(tw::kPOSIXErrorDomain, EMSGSIZE,
                               QStringLiteral("The folder is too large to remove in one step (what the list showed of "
                                              "it takes %1 bytes, more than the helper reads in one request, about "
                                              "a million entries); nothing was touched.")
                                   .arg(archive.size()));
        return {};
    }
    return {{kRequestTypeKey, requestType}, {kSelectorKey, selector}, {kArgumentsKey, archive}};
}

QString genericErrorDescription(const QString &domain, qint64 code)
{
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain).arg(code);
}

} // namespace LUNHelperProtocol
