/*
 * Turns the profile list into keyed-archive bytes and back, and keeps a file it cannot decode from
 * being overwritten. Loading checks the value types in the raw archive, then unarchives it, and
 * accepts the result only when each root element is a profile. If any stage refuses, the file is
 * renamed aside; if the rename fails too, its path enters a set that saving consults first. That
 * guard lasts as long as the process and compares paths as plain strings, so load and save must be
 * given the same spelling.
 */
#include "Classes/Plugins/Battery/QVAccountProfileFile.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/PropertyList.h"
#include "core/KZPPathController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cmath>

namespace {

const QStringList kRealKeys = {QStringLiteral("batteryBrightness"), QStringLiteral("batteryVolume"),
                               QStringLiteral("powerAdapterBrightness"), QStringLiteral("powerAdapterVolume")};
const QStringList kBoolKeys = {QStringLiteral("bluetoothBatteryState"),      QStringLiteral("wifiBatteryState"),
                               QStringLiteral("bluetoothPowerAdapterState"), QStringLiteral("wifiPowerAdapterState"),
                               QStringLiteral("isSelected"),                 QStringLiteral("isLoaded")};

// Integers pass as well as doubles, so a whole number stored in integer form is accepted. NaN and
// infinity are refused.
bool isReal(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Double: return std::isfinite(value.toDouble());
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return true;
    default: return false;
    }
}

// An integer of any value passes, not only 0 and 1.
bool isFlag(const QVariant &value)
{
    const int type = value.metaType().id();
    return type == QMetaType::Bool || type == QMetaType::LongLong || type == QMetaType::ULongLong;
}

// Every record of class QVProfileObject holds its inline keys with the types
// the profile writes; the unarchiver checks the object graph itself.
bool recordsHaveExpectedTypes(const QVariantMap &archive)
{
    // Without "$objects" the list is empty and the check passes; judging such an archive is then
    // left to the unarchiver.
    const QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
    for (const QVariant &object : objects) {
        if (object.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap record = object.toMap();
        const QVariant classReference = record.value(QStringLiteral("$class"));
        if (!classReference.canConvert<tw::PlistUID>())
            continue;
        const quint64 classUid = classReference.value<tw::PlistUID>().value;
        // The UID is an index into "$objects" and at() needs a valid one. With 5 objects, UID 4 is
        // the last accepted; 5 refuses the whole archive.
        if (classUid >= quint64(objects.size()))
            return false;
        if (objects.at(qsizetype(classUid)).toMap().value(QStringLiteral("$classname")).toString()
            != QVProfileObject::kClassName)
            continue;
        for (const QString &key : kRealKeys) {
            // A missing key is accepted; only a key that is present with the wrong type fails.
            if (record.contains(key) && !isReal(record.value(key)))
                return false;
        }
        for (const QString &key : kBoolKeys) {
            if (record.contains(key) && !isFlag(record.value(key)))
                return false;
        }
    }
    return true;
}

// Files that could not be read nor moved aside: never written over.
QSet<QString> &protectedPaths()
{
    static QSet<QString> paths;
    return paths;
}

QString asideName(const QString &path)
{
    QString aside = path + QStringLiteral(".unreadable");
    // Tries "<path>.unreadable", then "-2" up to "-999". If that last name is taken as well it is
    // still returned; QFile::rename does not overwrite, so the caller's rename fails and the path
    // becomes protected.
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = path + QStringLiteral(".unreadable-%1").arg(n);
    return aside;
}

} // namespace

QString QVAccountProfileFile::defaultPath()
{
    return KZPPathController::batteryOptimizationPreferencesPath();
}

std::optional<QVProfileList> QVAccountProfileFile::decode(const QByteArray &data)
{
    const QVariant plist = tw::propertyListFromData(data);
    if (plist.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap archive = plist.toMap();
    if (!recordsHaveExpectedTypes(archive))
        return std::nullopt;
    tw::KeyedUnarchiver unarchiver(archive);
    // The factory has to be registered before the root is decoded, because decoding the root is
    // what creates the profiles.
    unarchiver.setClass(QVProfileObject::kClassName,
                        [](tw::KeyedUnarchiver &coder) -> tw::ArchivablePtr { return QVProfileObject::decode(coder); });
    const QVariant root = unarchiver.decodeObjectForKey(QStringLiteral("root"));
    if (unarchiver.failed() || root.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QVProfileList profiles;
    for (const QVariant &element : root.toList()) {
        auto profile = std::dynamic_pointer_cast<QVProfileObject>(element.value<tw::ArchivablePtr>());
        // One element that is not a profile refuses the whole list, so a partly read list cannot
        // later replace the full file. An empty root array is valid and gives an empty list, not
        // nullopt.
        if (!profile)
            return std::nullopt;
        profiles.append(std::move(profile));
    }
    return profiles;
}

QByteArray QVAccountProfileFile::encode(const QVProfileList &profiles)
{
    QVariantList root;
    // Each profile is stored as the base pointer type, the same type decode() asks the variant
    // for.
    for (const auto &profile : profiles)
        root.append(QVariant::fromValue(tw::ArchivablePtr(profile)));
    return tw::KeyedArchiver::archivedData(root);
}

QVProfileList QVAccountProfileFile::load(const QString &path)
{
    QFile file(path);
    // A missing file must leave here: further down its rename would fail, and the path would be
    // blocked for every later save.
    if (!file.exists())
        return {};
    QByteArray data;
    // A failed open leaves the data empty and takes the same way through decode() as damaged
    // contents.
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    // Closed before the rename below, since some systems refuse to rename an open file.
    file.close();
    if (std::optional<QVProfileList> profiles = decode(data))
        return *profiles;
    const QString aside = asideName(path);
    if (QFile::rename(path, aside))
        qWarning("The battery profiles file could not be read; it was kept as %s.", qPrintable(aside));
    else {
        protectedPaths().insert(path);
        qWarning("The battery profiles file could not be read nor kept aside: %s.", qPrintable(path));
    }
    return {};
}

bool QVAccountProfileFile::save(const QVProfileList &profiles, const QString &path)
{
    if (protectedPaths().contains(path)) {
        qWarning("The battery profiles are not saved over the unreadable file %s.", qPrintable(path));
        return false;
    }
    const QByteArray data = encode(profiles);
    tw::Error error;
    QDir().mkpath(QFileInfo(path).absolutePath()); // the support folder may not exist yet
    // Empty data counts as a failed encoding and is not written, so the previous file is not
    // replaced by nothing.
    if (data.isEmpty() || !tw::writeFileAtomically(path, data, &error)) {
        qWarning("The battery profiles could not be saved to %s: %s", qPrintable(path),
                 qPrintable(error.localizedDescription));
        return false;
    }
    return true;
}
