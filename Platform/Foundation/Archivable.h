#pragma once
// Objects of our own that go into keyed archives. A class implements
// className()/classHierarchy() and encode(); decoding goes through a factory
// registered under the class name with KeyedUnarchiver::registerClass, which
// builds the object from the unarchiver's current object (the counterpart of
// encode()).
//
// In a QVariant an archivable object is held as std::shared_ptr<Archivable>
// (use QVariant::fromValue(ArchivablePtr(obj))). The same pointer reached twice
// is archived once and comes back as one shared object.

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>

namespace tw {

class KeyedArchiver;

class Archivable {
public:
    virtual ~Archivable() = default;
    virtual QString className() const = 0;
    // The class and its ancestors, most derived first, ending in "NSObject".
    virtual QStringList classHierarchy() const { return {className(), QStringLiteral("NSObject")}; }
    virtual void encode(KeyedArchiver &archiver) const = 0;
};

using ArchivablePtr = std::shared_ptr<Archivable>;

} // namespace tw

Q_DECLARE_METATYPE(tw::ArchivablePtr)
