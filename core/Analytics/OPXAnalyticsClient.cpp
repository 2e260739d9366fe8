/*
 * Holds the process-wide client in one slot that shared() fills on first use and setShared
 * replaces.
 */
#include "core/Analytics/OPXAnalyticsClient.h"

#include "Platform/Foundation/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <spdlog/spdlog.h>

namespace {
std::shared_ptr<OPXAnalyticsClient> &sharedSlot()
{
    // The slot is allocated once and not freed, so static destruction at exit does not take the
    // client away from late callers.
    static auto *slot = new std::shared_ptr<OPXAnalyticsClient>();
    return *slot;
}
} // namespace

OPXAnalyticsClient::OPXAnalyticsClient() = default;
OPXAnalyticsClient::~OPXAnalyticsClient() = default;

OPXAnalyticsClient &OPXAnalyticsClient::shared()
{
    auto &slot = sharedSlot();
    if (!slot) {
        slot = std::make_shared<OPXLogAnalyticsClient>();
        const QVariant allow = tw::UserDefaults::standard().objectForKey(QStringLiteral("OPXAllowTracking"));
        // An absent preference leaves tracking on. It is read only when the default client is
        // created, so a later change needs setOptOut.
        slot->setOptOut(allow.isValid() && !allow.toBool());
    }
    return *slot;
}

void OPXAnalyticsClient::setShared(std::shared_ptr<OPXAnalyticsClient> client)
{
    // An earlier reference from shared() dangles if the slot was the last owner.
    sharedSlot() = std::move(client);
}

void OPXAnalyticsClient::setTrackerField(const QString &name, const QVariant &value)
{
    if (value.isValid())
        m_trackerFields.insert(name, value);
    else
        m_trackerFields.remove(name);
}

void OPXLogAnalyticsClient::send(const QVariantMap &hit)
{
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(hit)).toJson(QJsonDocument::Compact);
    spdlog::info("Analytics hit: {}", text.toStdString());
}
