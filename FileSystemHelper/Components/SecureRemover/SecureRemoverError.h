#pragma once
// Errors of the secure-removal engine, domain "LUNSRMWrapper":
//   0 "Unable to remove", 1 "A general system error occurred",
//   2 "The operation was canceled".

#include "Platform/Foundation/Error.h"

#include <QString>
#include <optional>

namespace SecureRemoverError {

inline const QString kDomain = QStringLiteral("LUNSRMWrapper");

enum Code : int {
    UnableToRemove = 0,
    GeneralSystemError = 1,
    Canceled = 2,
};

// The text for a code, or nullopt for a code outside the table.
std::optional<QString> descriptionForCode(int code);

// The domain's error for a code; an unknown code gets an empty description.
tw::Error errorWithCode(int code);

} // namespace SecureRemoverError
