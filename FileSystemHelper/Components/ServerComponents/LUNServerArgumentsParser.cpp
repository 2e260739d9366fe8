#include "LUNServerArgumentsParser.h"

#include "core/XPC/LUNHelperProtocol.h"

#include "Platform/Foundation/BinaryPropertyListBounds.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/XPC/XPCFrame.h"

using namespace LUNHelperProtocol;

std::optional<LUNRequestTarget> LUNServerArgumentsParser::targetFromMessage(const QVariantMap &message)
{
    const QVariant type = message.value(kRequestTypeKey);
    if (type.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString name = type.toString();
    if (name == kFileManagerRequestType)
        return LUNRequestTarget::FileManager;
    if (name == kSecureRemoverRequestType)
        return LUNRequestTarget::SecureRemover;
    if (name == kPrivilegedTaskRequestType)
        return LUNRequestTarget::PrivilegedTask;
    return std::nullopt;
}

std::optional<QString> LUNServerArgumentsParser::selectorFromMessage(const QVariantMap &message)
{
    const QVariant selector = message.value(kSelectorKey);
    if (selector.typeId() != QMetaType::QString || selector.toString().isEmpty())
        return std::nullopt;
    return selector.toString();
}

std::optional<QVariantList> LUNServerArgumentsParser::argumentsFromMessage(const QVariantMap &message)
{
    const QVariant data = message.value(kArgumentsKey);
    if (data.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    // The archive is checked as the frame around it was, before it is parsed.
    tw::PropertyListBounds bounds;
    // A request's frame may hold up to kMaximumRequestFrameSize (a listing of
    // a million entries): the archive in it expands no further than the
    // frame's own bound.
    bounds.maximumExpandedBytes = 2ull * tw::xpc::kMaximumRequestFrameSize;
    if (!tw::binaryPropertyListWithinBounds(data.toByteArray(), bounds))
        return std::nullopt;
    const QVariant root = tw::KeyedUnarchiver::unarchiveObject(data.toByteArray());
    if (root.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return root.toList();
}
