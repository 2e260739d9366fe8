#pragma once
// Update checks for the main application. Nothing is downloaded or
// installed: a check fetches the feed (updateURL() + "/utils/tw/
// TidewellCast.xml", or $TIDEWELL_UPDATE_FEED_URL; http/https only, at most
// 1 MiB, 30 s, 3 redirects) and compares its newest build version with the
// main application bundle's CFBundleVersion. A newer one is offered through
// updateFound (the window says so and opens the download page); background
// checks offer each version once ("UpdaterLastOfferedVersion") and only log
// failures; interactive checks also report "You're up to date." or why they
// failed (message()), a server that gives no answer at all (offline, no such
// host, refused, timed out) as one that could not be reached.
//
// A background check runs at start and then every
// "DefaultUpdaterCheckInterval" seconds (21600 registered);
// "com.orlanex.checkForUpdates" asks for one, interactive unless its
// "CheckInBackground" is YES. A request while the offer window is open is
// dropped; one while a check runs starts no second check, but an
// interactive request makes the running check report its outcome. Without a main application bundle (inside
// which the helper lies, or <root>/Applications/Tidewell.app, or
// <root>/Volumes/Tidewell/Tidewell.app, each carrying "com.zavrin.Tidewell")
// nothing is checked. Main thread.

#include "LoginHelper/OPXUpdateFeed.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;


class OPXUpdatesNotificationController : public QObject {
    Q_OBJECT
public:
    explicit OPXUpdatesNotificationController(QObject *parent = nullptr);
    ~OPXUpdatesNotificationController() override;

    // Registers the interval, observes the requests, checks in the background
    // and arms the repeating check.
    void start();

    static QString mainAppBundlePath();
    static bool validateBundle(const QString &path);
    static QUrl feedURL();
    double defaultUpdaterCheckInterval() const;

    void checkForUpdates(bool inBackground);
    bool isChecking() const { return m_reply != nullptr; }
    // The offer window tells while it is open.
    void setOfferOpen(bool open) { m_offerOpen = open; }
    int automaticCheckInterval() const { return m_timer.interval() / 1000; }

signals:
    void updateFound(const OPXUpdateFeedItem &item, bool interactive);
    // `failure`: the check could not be done (else: up to date).
    void message(const QString &text, bool failure);
    void checkFinished();

private:
    void finished(QNetworkReply *reply, bool inBackground);
    static bool isUnreachable(const QNetworkReply *reply);

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    bool m_offerOpen = false;
    bool m_interactive = false; // the running check answers the user
};
