#pragma once
// The usage-analytics client behind the analytics entry points. A hit is a
// dictionary built by the functions of OPXAnalytics.h. The client in use is
// process-wide (OPXAnalyticsClient::shared()); the default one sends nothing
// over the network and writes each hit to the log.
//
// The opt-out switch is honoured by sendTrackerHit: while it is on, hits are
// dropped before they reach the client. The shared client starts with the
// opt-out taken from the "OPXAllowTracking" user default.
//
// Main thread.

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class OPXAnalyticsClient {
public:
    virtual ~OPXAnalyticsClient();

    static OPXAnalyticsClient &shared();
    // Replaces the shared client (another transport, or a recording fake in
    // tests); nullptr restores the default one.
    static void setShared(std::shared_ptr<OPXAnalyticsClient> client);

    // The default tracker sends the hit.
    virtual void send(const QVariantMap &hit) = 0;

    bool optOut() const { return m_optOut; }
    void setOptOut(bool optOut) { m_optOut = optOut; }

    // The default tracker: its property identifier and named fields go with
    // every hit sent through sendTrackerHit (fields under their own names,
    // the identifier under kOPXAnalyticsTrackingIdKey). An invalid value
    // removes a field.
    void setTrackerIdentifier(const QString &identifier) { m_trackerIdentifier = identifier; }
    QString trackerIdentifier() const { return m_trackerIdentifier; }
    void setTrackerField(const QString &name, const QVariant &value);
    QVariantMap trackerFields() const { return m_trackerFields; }
    // Sends queued hits now; a client that queues nothing does nothing.
    virtual void dispatch() {}

protected:
    OPXAnalyticsClient();

private:
    bool m_optOut = false;
    QString m_trackerIdentifier;
    QVariantMap m_trackerFields;
};

// The default client: every hit goes to the log at info level.
class OPXLogAnalyticsClient : public OPXAnalyticsClient {
public:
    void send(const QVariantMap &hit) override;
};
