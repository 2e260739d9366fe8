/*
 * Sends a notification by name through the function set with setPoster(), or through the default
 * distributed notification center while none is set; both reach that function through poster().
 */
#include "SelfUninstaller/KVUNotifications.h"

#include "Platform/Foundation/DistributedNotificationCenter.h"

namespace KVUNotifications {

namespace {
std::function<void(const QString &)> &poster()
{
    static std::function<void(const QString &)> instance;
    return instance;
}
} // namespace

void post(const QString &name)
{
    if (poster())
        poster()(name);
    else
        tw::DistributedNotificationCenter::defaultCenter().postNotification(name);
}

void setPoster(std::function<void(const QString &name)> function)
{
    poster() = std::move(function);
}

} // namespace KVUNotifications
