/*
 * Reads the main bundle anew on each call. The name and version getters turn a missing value into
 * an empty string, while the two custom keys pass through objectForKey and are converted by their
 * callers here.
 */
#include "core/OPXAppInfo.h"

#include "Common/LUNBundleProperty.h"
#include "Platform/Foundation/Bundle.h"

QString OPXAppInfo::name() { return lun_name(tw::Bundle::mainBundle()).value_or(QString()); }
QString OPXAppInfo::buildVersion() { return lun_buildVersion(tw::Bundle::mainBundle()).value_or(QString()); }
QString OPXAppInfo::releaseVersion() { return lun_releaseVersion(tw::Bundle::mainBundle()).value_or(QString()); }
QString OPXAppInfo::executableName() { return lun_executableName(tw::Bundle::mainBundle()).value_or(QString()); }

QString OPXAppInfo::installerID()
{
    return stringForKey(QStringLiteral("LUNBundleInstallerID")).toString();
}

double OPXAppInfo::reminderWindowInterval()
{
    return numberForKey(QStringLiteral("ReminderWindowInterval")).toDouble();
}

QVariant OPXAppInfo::numberForKey(const QString &key) { return objectForKey(key); }
QVariant OPXAppInfo::stringForKey(const QString &key) { return objectForKey(key); }

QVariant OPXAppInfo::objectForKey(const QString &key)
{
    return tw::Bundle::mainBundle().objectForInfoDictionaryKey(key);
}
