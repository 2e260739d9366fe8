/*
 * Runs the update check as one asynchronous request at a time. start() arms the timer and the
 * observer, both of which lead to checkForUpdates(); that sends the GET, and finished() turns the
 * reply into message(), updateFound() or silence, then emits checkFinished(). m_reply marks a
 * running check, while m_interactive is read only when the reply ends, so a request that arrives
 * midway can still change how the result is reported.
 */
#include "LoginHelper/OPXUpdatesNotificationController.h"

#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXHelperStrings.h"
#include "core/KZPPathController.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
// Applied twice: to the progress figures, to stop a long download early, and to the bytes finally
// read.
constexpr qint64 kMaximumFeedSize = 1024 * 1024;
const QString kLastOfferedVersionKey = QStringLiteral("UpdaterLastOfferedVersion");
// Set on a reply aborted because the feed is too large.
constexpr const char *kOversizedProperty = "OPXUpdateFeedOversized";
} // namespace

OPXUpdatesNotificationController::OPXUpdatesNotificationController(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Timer checks count as background ones, so they neither report failures to the user nor
    // repeat an offer.
    connect(&m_timer, &QTimer::timeout, this, [this] { checkForUpdates(true); });
}

OPXUpdatesNotificationController::~OPXUpdatesNotificationController()
{
    // The observer's lambda captures this, so it has to be gone before the object is.
    tw::DistributedNotificationCenter::defaultCenter().removeObserver(this);
    // abort() makes the reply emit finished(), so finished() can still run here; it needs the
    // members, which exist until this body ends.
    if (m_reply)
        m_reply->abort();
}

void OPXUpdatesNotificationController::start()
{
    // A registered default is a fallback: an interval the user has stored takes precedence over
    // it.
    tw::UserDefaults::standard().registerDefaults({{kOPXDefaultUpdaterCheckIntervalKey, 21600}});
    tw::DistributedNotificationCenter::defaultCenter().addObserver(
        this, kOPXCheckForUpdatesNotification, [this](const QString &, const QVariantMap &userInfo) {
            // A request without the key yields an invalid QVariant, which toBool() turns into
            // false, so it counts as interactive.
            checkForUpdates(userInfo.value(kOPXCheckInBackgroundKey).toBool());
        });
    const double interval = defaultUpdaterCheckInterval();
    // Seconds become milliseconds after clamping to one minute up to seven days: 21600 gives
    // 21600000, and a stored 0 gives 60000. The upper bound, 604800000, still fits an int. The
    // setting is read here once, so a later change does not move a timer already running.
    m_timer.start(int(std::clamp(interval, 60.0, 7.0 * 86400) * 1000));
    checkForUpdates(true);
}

double OPXUpdatesNotificationController::defaultUpdaterCheckInterval() const
{
    return tw::UserDefaults::standard().doubleForKey(kOPXDefaultUpdaterCheckIntervalKey);
}

bool OPXUpdatesNotificationController::validateBundle(const QString &path)
{
    return QFileInfo(path).isDir() && tw::Bundle(path).bundleIdentifier() == kOPXMainApplicationBundleIdentifier;
}

QString OPXUpdatesNotificationController::mainAppBundlePath()
{
    QString enclosing = tw::Bundle::mainBundle().bundlePath();
    // Four steps up lead from a helper nested in the application to the application itself: from
    // X.app/Contents/Library/LoginItems/Helper.app they pass LoginItems, Library and Contents and
    // end at X.app.
    for (int i = 0; i < 4; ++i)
        enclosing = QFileInfo(enclosing).path();
    const QStringList candidates{enclosing, KZPPathController::mainAppPath(),
                                 tw::rootPath(QStringLiteral("/Volumes/Tidewell/Tidewell.app"))};
    // The first valid candidate wins, so the bundle around the helper is preferred to an installed
    // copy. An empty result tells checkForUpdates() to do nothing.
    for (const QString &candidate : candidates) {
        if (validateBundle(candidate))
            return candidate;
    }
    return {};
}

QUrl OPXUpdatesNotificationController::feedURL()
{
    const QString overridden = qEnvironmentVariable("TIDEWELL_UPDATE_FEED_URL");
    // The override is taken whole, with its own path; otherwise the path of updateURL() is
    // replaced and its scheme and host stay.
    if (!overridden.isEmpty())
        return QUrl(overridden);
    QUrl url = KZPPathController::updateURL();
    url.setPath(OPXUpdateFeed::kFeedPath);
    return url;
}

void OPXUpdatesNotificationController::checkForUpdates(bool inBackground)
{
    if (m_offerOpen)
        return;
    if (isChecking()) {
        // The user asked while a background check runs (at start, offline,
        // it may take until its timeout): that check answers the user.
        if (!inBackground)
            m_interactive = true;
        return;
    }
    if (mainAppBundlePath().isEmpty())
        return;
    const QUrl url = feedURL();
    // Also stops an override that has no scheme or cannot be parsed, since its scheme is empty.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        spdlog::error("The update feed address is not http or https");
        return;
    }
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(3);
    request.setTransferTimeout(30000);
    m_reply = m_network->get(request);
    m_interactive = !inBackground;
    // The lambdas need the reply itself, because m_reply is cleared at the start of finished().
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        // total is -1 while the server gives no length, so the received count has to be tested as
        // well.
        if (received > kMaximumFeedSize || total > kMaximumFeedSize) {
            // Must be set before abort(), which emits finished() at once; isUnreachable() reads
            // the property there.
            reply->setProperty(kOversizedProperty, true);
            reply->abort();
        }
    });
    // m_interactive is evaluated when the reply ends, not when the check starts, which lets a
    // user's request join a background check.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply, !m_interactive); });
}

bool OPXUpdatesNotificationController::isUnreachable(const QNetworkReply *reply)
{
    // Qt's connection-level errors (no name, refused, closed, timed out --
    // a transfer timeout cancels the reply --, TLS, offline) and its proxy
    // errors: no answer came from the server. Redirect errors are answers.
    const QNetworkReply::NetworkError error = reply->error();
    // An abort for size carries the same OperationCanceledError as a timeout; the property tells
    // them apart.
    if (error == QNetworkReply::NoError || error == QNetworkReply::TooManyRedirectsError
        || error == QNetworkReply::InsecureRedirectError || reply->property(kOversizedProperty).toBool())
        return false;
    // Qt numbers connection and proxy errors below the content errors, which begin at
    // ContentAccessDenied (201). HostNotFoundError (3) is therefore unreachable,
    // ContentNotFoundError (203) an answer.
    return error < QNetworkReply::ContentAccessDenied;
}

void OPXUpdatesNotificationController::finished(QNetworkReply *reply, bool inBackground)
{
    // The reply is still emitting its signal, so it cannot be deleted directly.
    reply->deleteLater();
    // Cleared before any signal below, so a slot that answers one may start a new check. The
    // caller passed inBackground by value, so resetting m_interactive does not affect it.
    m_reply = nullptr;
    m_interactive = false;
    // One byte beyond the limit is enough to recognise an oversized body: 1048576 bytes pass,
    // 1048577 do not.
    const QByteArray data = reply->error() == QNetworkReply::NoError ? reply->read(kMaximumFeedSize + 1) : QByteArray();
    if (isUnreachable(reply)) {
        spdlog::warn("Update check failed: the update server could not be reached ({})",
                     reply->errorString().toStdString());
        if (!inBackground)
            emit message(OPXHelperLocalizedString(QStringLiteral(
                             "Could not reach the update server. Check your connection to the Internet and try again.")),
                         true);
        emit checkFinished();
        return;
    }
    QString failure;
    // Timeouts have returned above as unreachable, so a cancelled reply here is one aborted for
    // its size.
    if (reply->error() != QNetworkReply::NoError)
        failure = reply->error() == QNetworkReply::OperationCanceledError ? OPXHelperLocalizedString(QStringLiteral("The update information is too large."))
                                                                        : reply->errorString();
    else if (data.size() > kMaximumFeedSize)
        failure = OPXHelperLocalizedString(QStringLiteral("The update information is too large."));
    std::optional<OPXUpdateFeedItem> item;
    if (failure.isEmpty()) {
        item = OPXUpdateFeed::newestItem(data);
        if (!item)
            failure = OPXHelperLocalizedString(QStringLiteral("The update information could not be read."));
    }
    if (!failure.isEmpty()) {
        spdlog::warn("Update check failed: {}", failure.toStdString());
        if (!inBackground)
            emit message(OPXHelperLocalizedString(QStringLiteral("Could not check for updates: %@")).replace(QStringLiteral("%@"), failure),
                         true);
        emit checkFinished();
        return;
    }
    const QString installed =
        tw::Bundle(mainAppBundlePath()).objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString();
    if (!OPXUpdateFeed::isNewer(*item, installed)) {
        if (!inBackground)
            emit message(OPXHelperLocalizedString(QStringLiteral("You're up to date.")), false);
        emit checkFinished();
        return;
    }
    auto &defaults = tw::UserDefaults::standard();
    // Applies to background checks alone; a user who asks is offered the same version again.
    if (inBackground && defaults.stringForKey(kLastOfferedVersionKey) == item->version) {
        emit checkFinished();
        return;
    }
    // Stored for interactive offers too, so later background checks stay silent about a version
    // the user has already been shown.
    defaults.setObject(kLastOfferedVersionKey, item->version);
    emit updateFound(*item, !inBackground);
    emit checkFinished();
}
