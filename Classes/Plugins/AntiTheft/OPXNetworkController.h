#pragma once
// The process's one client of the anti-theft server: form and multipart
// POST requests, sent one at a time in order, each given up after 10 s.
//
// Addresses: requests go to the path under the base address, which is the
// update server's host under "https" (certificates are always verified).
// A plain "http" base is accepted only for a loopback host; any other base
// is refused and every request then fails at once with a clear error.
//
// Any thread may send; the request starts on the main thread and its answer
// (the reply's data, or an error description for a transport failure, a
// time-out or an HTTP error status) arrives on the main thread.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

class OPXNetworkController : public QObject {
    Q_OBJECT

public:
    // One field of a multipart form: a plain value, or a file part when
    // fileName is set.
    struct FormPart {
        QString name;
        QByteArray value;
        QString fileName;
        QString contentType;
    };
    // data: the reply's data; error: set when the request failed.
    using Completion = std::function<void(const QByteArray &data, const std::optional<QString> &error)>;

    static inline const QByteArray kFormContentType = "application/x-www-form-urlencoded; charset=utf-8";
    static constexpr int kTimeoutMilliseconds = 10000;

    static OPXNetworkController &sharedController();

    explicit OPXNetworkController(QObject *parent = nullptr);
    ~OPXNetworkController() override;

    QUrl baseURL() const { return m_baseURL; }
    // Tests point the client at their loopback server.
    void setBaseURL(const QUrl &url);
    // The server's address: the update server's host under https.
    static QUrl defaultBaseURL();
    // Whether requests may go to this base: https, or http to a loopback host.
    static bool isAllowedBaseURL(const QUrl &url);

    void postForm(const QString &path, const QByteArray &body, Completion completion);
    void postMultipart(const QString &path, const QList<FormPart> &parts, Completion completion);

    // "a=1&b=2" with every name and value percent-encoded.
    static QByteArray formBody(const QList<std::pair<QString, QString>> &fields);

private:
    struct Request {
        QString path;
        QByteArray body;
        QList<FormPart> parts;
        bool multipart = false;
        Completion completion;
    };
    void enqueue(Request request);
    void startNext();
    void finished(QNetworkReply *reply);

    QUrl m_baseURL;
    QNetworkAccessManager *m_manager = nullptr;
    std::deque<Request> m_waiting;
    std::optional<Request> m_running;
};
