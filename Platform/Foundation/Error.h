#pragma once
// Error values as the rest of the system passes them to completions:
// a string domain, an integer code, a localised description and an optional
// user-info dictionary. Nothing is thrown across an interface; an absent error
// is std::nullopt (see OptionalError).

#include <QString>
#include <QVariantMap>
#include <optional>

namespace tw {

struct Error {
    QString domain;
    qint64 code = 0;
    QString localizedDescription;
    QVariantMap userInfo;

    Error() = default;
    Error(QString domain, qint64 code, QString description = {}, QVariantMap userInfo = {})
        : domain(std::move(domain)), code(code), localizedDescription(std::move(description)),
          userInfo(std::move(userInfo)) {}

    // An error from errno, in the POSIX domain, with strerror's text.
    static Error fromErrno(int errnoValue, const QString &context = {});

    bool operator==(const Error &other) const
    {
        return domain == other.domain && code == other.code;
    }
};

using OptionalError = std::optional<Error>;

inline const QString kPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
inline const QString kCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");

} // namespace tw
