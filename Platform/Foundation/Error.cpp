/*
 * Builds an Error from an errno value; ENOENT with context "config" reads "config: No such file or
 * directory".
 */
#include "Platform/Foundation/Error.h"

#include <cstring>

namespace tw {

Error Error::fromErrno(int errnoValue, const QString &context)
{
    QString text = QString::fromLocal8Bit(std::strerror(errnoValue));
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    return Error(kPOSIXErrorDomain, errnoValue, text);
}

} // namespace tw
