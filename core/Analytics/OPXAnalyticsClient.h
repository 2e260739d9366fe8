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

protected:
    OPXAnalyticsClient();

private:
    bool m_optOut = false;
};

// The default client: every hit goes to the log at info level.
class OPXLogAnalyticsClient : public OPXAnalyticsClient {
public:
    void send(const QVariantMap &hit) override;
};
