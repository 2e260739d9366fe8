/*
 * Posts a short JSON description of the installation and turns the reply into an optional message.
 * getIPM() checks its arguments and the address before using the network, builds the body with
 * requestBody() and leaves the reading of the reply to IPMFromJSON(). A refused call runs the
 * completion before getIPM() returns, while a network result runs it later from the event loop, so
 * callers must be ready for both.
 */
#include "Classes/IPM/OPXIPMClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <spdlog/spdlog.h>

#include <cmath>

OPXIPMClient::OPXIPMClient(const QUrl &URL, QObject *parent)
    : QObject(parent)
    , m_URL(URL)
    , m_network(new QNetworkAccessManager(this))
{
    // Redirects are followed, but never from https down to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

OPXIPMClient::~OPXIPMClient() = default;

// Copying just these parts drops user name, password, query and fragment: a path written as
// /ipm?x=1 is requested as /ipm. An address without a port gives -1, which leaves the port unset
// here too.
QUrl OPXIPMClient::requestURL() const
{
    QUrl url;
    url.setScheme(m_URL.scheme());
    url.setHost(m_URL.host());
    url.setPort(m_URL.port());
    url.setPath(m_URL.path());
    return url;
}

QJsonObject OPXIPMClient::requestBody(const QString &product, const QString &version, const QString &UID,
                                      const QString &buildID, const QString &language, quint64 DSI)
{
    QJsonObject application;
    application.insert(QStringLiteral("prodCode"), product);
    application.insert(QStringLiteral("version"), version);
    application.insert(QStringLiteral("uid"), UID);
    application.insert(QStringLiteral("buildId"), buildID);
    application.insert(QStringLiteral("language"), language);
    // QJsonValue has no unsigned 64-bit constructor, so the cast picks the signed one.
    application.insert(QStringLiteral("dsi"), qint64(DSI));
    return QJsonObject{{QStringLiteral("application"), application}};
}

std::optional<OPXIPM> OPXIPMClient::IPMFromJSON(const QJsonValue &reply)
{
    // toObject() gives an empty object for anything else, so an array at the top level simply has
    // no "ipm".
    const QJsonValue ipm = reply.toObject().value(QStringLiteral("ipm"));
    if (!ipm.isObject())
        return std::nullopt;
    const QJsonObject object = ipm.toObject();
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue link = object.value(QStringLiteral("link"));
    if (!title.isString() || !link.isString())
        return std::nullopt;
    // Sizes are single-precision values. The window takes the size as it
    // is, so a size no window can have (negative, infinite, beyond the
    // largest window) gives no message.
    const float width = float(object.value(QStringLiteral("width")).toDouble());
    const float height = float(object.value(QStringLiteral("height")).toDouble());
    constexpr float kLargestWindowSide = 16777215.0f; // the toolkit's largest widget size
    // The limits themselves pass: 0 and 16777215 are usable, -1 is not.
    const auto usable = [](float side) { return std::isfinite(side) && side >= 0.0f && side <= kLargestWindowSide; };
    if (!usable(width) || !usable(height))
        return std::nullopt;
    // create() has the last word. When the reply names neither width nor height, both read as 0,
    // and the {0, 0} size gives no message.
    return OPXIPM::create(title.toString(), QUrl(link.toString()), QSizeF(width, height));
}

void OPXIPMClient::getIPM(const QString &product, const QString &version, const QString &UID,
                          const QString &buildID, const QString &language, quint64 DSI, Completion completion)
{
    if (!completion)
        completion = [](std::optional<OPXIPM>) {};
    // DSI is not part of this check, so 0 is sent as it is.
    if (product.isEmpty() || version.isEmpty() || UID.isEmpty() || buildID.isEmpty() || language.isEmpty()) {
        spdlog::warn("One of the parameters is missing.");
        completion(std::nullopt);
        return;
    }
    const QUrl url = requestURL();
    // A URL can be valid without a host, for example a bare path, so the host is tested
    // separately.
    if (!url.isValid() || url.host().isEmpty()) {
        spdlog::error("IPM request error: {}", QStringLiteral("invalid address '%1'").arg(m_URL.toString()).toStdString());
        completion(std::nullopt);
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    // In milliseconds: 30 * 1000 = 30000. When no data moves for that long, Qt aborts the request
    // and it ends in the error branch below.
    request.setTransferTimeout(kTimeoutSeconds * 1000);
    const QByteArray body = QJsonDocument(requestBody(product, version, UID, buildID, language, DSI)).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = m_network->post(request, body);
    // With `this` as context, Qt drops the connection when the client is destroyed.
    connect(reply, &QNetworkReply::finished, this, [reply, completion = std::move(completion)]() {
        // Asked for first so that every return below releases the reply. Deletion waits for the
        // event loop, so the reply can still be read here.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            spdlog::error("IPM request error: {}", reply->errorString().toStdString());
            completion(std::nullopt);
            return;
        }
        const QByteArray data = reply->readAll();
        if (data.trimmed().isEmpty()) { // an empty reply is no message, not an error
            completion(std::nullopt);
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            spdlog::error("IPM request error: {}", parseError.errorString().toStdString());
            completion(std::nullopt);
            return;
        }
        completion(IPMFromJSON(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array())));
    });
}
