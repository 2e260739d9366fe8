/*
 * Stores a preset group in a keyed archive and rebuilds it, children included. Encoding wraps each
 * child as an archivable object; decoding runs a registered factory that creates the group first,
 * then puts every child through addChild, so the link back to the group is set the same way as for
 * presets added by hand. Any wrong entry fails the whole group instead of giving a partial one.
 */
#include "Classes/Plugins/FilesFinder/Presets/QVParentFilesFinderCategory.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/StringTable.h"

namespace {

const QString kKindKey = QStringLiteral("filesFinderCategory");
const QString kChildrenKey = QStringLiteral("childObjects");
const QString kNameKey = QStringLiteral("name");

// The value is never needed; initialising it registers the classes. It stands below the keys
// because globals in one source file are initialised in order.
[[maybe_unused]] const bool kRegistered = (QVParentFilesFinderCategory::registerArchiveClasses(), true);

} // namespace

void QVParentFilesFinderCategory::addChild(const QVChildFilesFinderCategory::Ptr &child)
{
    // weak_from_this gives an empty reference unless a shared_ptr owns the group, so groups come
    // from create().
    child->parentFilesFinderCategory = weak_from_this();
    childObjects.append(child);
}

QString QVParentFilesFinderCategory::localizedName() const
{
    return name.isEmpty() ? QString() : tw::localizedString(name);
}

void QVParentFilesFinderCategory::encode(tw::KeyedArchiver &archiver) const
{
    archiver.encodeInt32(qint32(filesFinderCategory), kKindKey);
    QVariantList children;
    for (const QVChildFilesFinderCategory::Ptr &child : childObjects)
        children.append(QVariant::fromValue(tw::ArchivablePtr(child)));
    archiver.encodeObject(children, kChildrenKey);
    // A null name is stored as a null value, which decoding skips, so it comes back null.
    archiver.encodeObject(name.isNull() ? QVariant() : QVariant(name), kNameKey);
}

void QVParentFilesFinderCategory::registerArchiveClasses()
{
    QVChildFilesFinderCategory::registerArchiveClasses();
    tw::KeyedUnarchiver::registerClass(QStringLiteral("QVParentFilesFinderCategory"), [](tw::KeyedUnarchiver &unarchiver) {
        auto group = create();
        // Going through quint32 keeps a negative stored number from being sign-extended to 64
        // bits.
        group->filesFinderCategory = quint64(quint32(unarchiver.decodeInt32ForKey(kKindKey)));
        const QVariant storedName = unarchiver.decodeObjectForKey(kNameKey);
        if (storedName.typeId() == QMetaType::QString)
            group->name = storedName.toString();
        const QVariant children = unarchiver.decodeObjectForKey(kChildrenKey);
        if (children.isValid() && children.typeId() != QMetaType::QVariantList) {
            unarchiver.failWithError(QStringLiteral("A preset group's children are not a list."));
            return tw::ArchivablePtr();
        }
        for (const QVariant &entry : children.toList()) {
            auto child = std::dynamic_pointer_cast<QVChildFilesFinderCategory>(entry.value<tw::ArchivablePtr>());
            if (!child) {
                unarchiver.failWithError(QStringLiteral("A preset group holds something that is no preset."));
                return tw::ArchivablePtr();
            }
            if (!group->childObjects.contains(child)) // a preset referred to twice is listed once
                group->addChild(child);
        }
        return tw::ArchivablePtr(group);
    });
}
