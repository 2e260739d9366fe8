#include "FileSystemHelper/Components/SecureRemover/SecureRemoverError.h"

#include "core/XPC/LUNHelperProtocol.h"

namespace SecureRemoverError {

std::optional<QString> descriptionForCode(int code)
{
    switch (code) {
    case UnableToRemove:
        return QStringLiteral("Unable to remove");
    case GeneralSystemError:
        return QStringLiteral("A general system error occurred");
    case Canceled:
        return LUNHelperProtocol::kSecureRemoverCanceledDescription;
    default:
        return std::nullopt;
    }
}

tw::Error errorWithCode(int code)
{
    return tw::Error(kDomain, code, descriptionForCode(code).value_or(QString()));
}

} // namespace SecureRemoverError
