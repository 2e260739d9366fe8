#pragma once
// Asks the product's message server whether it has an in-product message
// for this installation: one JSON POST to the message-service address's path
// (on its scheme, host and port; no query), with "Accept: application/json".
//
// Request body:
//   {"application": {"prodCode", "version", "uid", "buildId", "language": strings,
//                    "dsi": days since install}}
// Reply: {"ipm": {"title": string, "link": string, "width": number, "height": number}}
//
// The completion runs exactly once, on the thread of the client (the main
// thread): with a message, or with none when a parameter is missing (logged
// as a warning), the request failed or the reply is not JSON (logged as an
// error), or the reply holds no usable message (not logged). Destroying the
// client abandons a request in flight without calling its completion.

#include "Classes/IPM/OPXIPM.h"

#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

class OPXIPMClient : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<OPXIPM>)>;

    explicit OPXIPMClient(const QUrl &URL = QUrl(), QObject *parent = nullptr);
    ~OPXIPMClient() override;

    QUrl URL() const { return m_URL; }
    // Where the request goes: scheme, host and port of URL() plus its path.
    QUrl requestURL() const;

    void getIPM(const QString &product, const QString &version, const QString &UID, const QString &buildID,
                const QString &language, quint64 DSI, Completion completion);

    static QJsonObject requestBody(const QString &product, const QString &version, const QString &UID,
                                   const QString &buildID, const QString &language, quint64 DSI);
    // The message of a parsed reply, or none.
    static std::optional<OPXIPM> IPMFromJSON(const QJsonValue &reply);

    // Seconds before a request counts as failed.
    static constexpr int kTimeoutSeconds = 30;

private:
    QUrl m_URL;
    QNetworkAccessManager *m_network;
};
