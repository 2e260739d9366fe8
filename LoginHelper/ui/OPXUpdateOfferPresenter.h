#pragma once
// Shows what an update check found: a small window "Tidewell %@ is
// available" with the feed item's title as plain text, "Download" (opens
// the product's download page) and "Later", with the question icon; and the
// interactive checks' messages, a failure with the warning icon. While the
// offer is open the controller takes no new check. Main thread.

#include <QObject>

class OPXUpdatesNotificationController;
struct OPXUpdateFeedItem;

class OPXUpdateOfferPresenter : public QObject {
    Q_OBJECT
public:
    explicit OPXUpdateOfferPresenter(OPXUpdatesNotificationController *controller, QObject *parent = nullptr);

private:
    void showOffer(const OPXUpdateFeedItem &item);
    void showMessage(const QString &text, bool failure);

    OPXUpdatesNotificationController *m_controller;
};
