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

tw::Error refusal(Refusal why, const QString &path, const QString &link)
{
    QString text;
    switch (why) {
    case Refusal::NoOwnName:
        text = QStringLiteral("“%1” names no file or folder of its own: choose the item itself.").arg(path);
        break;
    case Refusal::Missing:
        text = QStringLiteral("%1 no longer exists: nothing was removed.").arg(path);
        break;
    case Refusal::ThroughLink:
        text = link.isEmpty()
            ? QStringLiteral("%1 is reached through a link; Tidewell does not follow links: choose the folder itself.")
                  .arg(path)
            : QStringLiteral("%1 is reached through a link (%2); Tidewell does not follow links: choose the folder itself.")
                  .arg(path, link);
        break;
    case Refusal::SystemItem:
        text = QStringLiteral("%1 is a folder or file the system needs; Tidewell does not shred it.").arg(path);
        break;
    case Refusal::LockedFolder:
        text = QStringLiteral("%1 is locked (immutable or append-only), so nothing in it can be removed; it was left as it is.")
                   .arg(path);
        break;
    case Refusal::TooDeep:
        text = QStringLiteral("%1 lies in folders nested too deep for Tidewell to shred; it and the folders holding it stay.")
                   .arg(path);
        break;
    case Refusal::Changed:
        text = QStringLiteral("%1 was replaced while it was being shredded; the new item was left as it is: shred it again if you want it gone.")
                   .arg(path);
        break;
    }
    return tw::Error(kDomain, UnableToRemove, text);
}

} // namespace SecureRemoverError
