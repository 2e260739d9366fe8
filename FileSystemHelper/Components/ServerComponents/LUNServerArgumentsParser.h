#pragma once
// Reads the three parts of a helper request. Stateless; any thread.
//  - target: "request_type" compared exactly (case included);
//  - selector: the "selector" string, none when missing or empty;
//  - arguments: "arguments" decoded as a keyed archive (a binary property
//    list within tw::PropertyListBounds), used only when its root is an
//    array.

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

enum class LUNRequestTarget { FileManager, SecureRemover, PrivilegedTask };

class LUNServerArgumentsParser {
public:
    static std::optional<LUNRequestTarget> targetFromMessage(const QVariantMap &message);
    static std::optional<QString> selectorFromMessage(const QVariantMap &message);
    static std::optional<QVariantList> argumentsFromMessage(const QVariantMap &message);
};
