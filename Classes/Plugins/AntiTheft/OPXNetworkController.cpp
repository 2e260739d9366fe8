/*
 * Queues POST requests and runs them one after another over a single QNetworkAccessManager.
 * postForm() and postMultipart() pack their arguments into a Request, which enqueue() hands to the
 * main thread and appends to m_waiting. startNext() takes the front entry, parks it in m_running
 * and posts it; finished() passes the answer to the completion and calls startNext() again.
 * m_running is the gate: while it holds a request, nothing else is sent. Both it and the queue are
 * touched on the main thread, which is why there is no lock.
 */
#include "Classes/Plugins/AntiTheft/OPXNetworkController.h"

#include "Platform/Foundation/Dispatch.h"
#include "core/KZPPathController.h"

#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

OPXNetworkController &OPXNetworkController::sharedController()
{
    // Made on first use on the main thread, kept for the process.
    static OPXNetworkController *controller = [] {
        auto *made = new OPXNetworkController;
        made->setBaseURL(defaultBaseURL());
        return made;
    }();
    return *controller;
}

OPXNetworkController::OPXNetworkController(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &OPXNetworkController::finished);
}

OPXNetworkController::~OPXNetworkController() = default;

// Requests still waiting are affected too, because startNext() reads the base when it sends and
// not when the request was queued.
void OPXNetworkController::setBaseURL(const QUrl &url)
{
    m_baseURL = url;
    // A server on this computer is reached directly, never through a proxy.
    const QHostAddress address(url.host());
    // QHostAddress parses numeric addresses and is null for a host name, so localhost needs its
    // own comparison.
    const bool local = url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
    m_manager->setProxy(local ? QNetworkProxy(QNetworkProxy::NoProxy) : QNetworkProxy(QNetworkProxy::DefaultProxy));
}

QUrl OPXNetworkController::defaultBaseURL()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(KZPPathController::updateURL().host());
    return url;
}

bool OPXNetworkController::isAllowedBaseURL(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

// The pairs (a b, 1&2) and (c, empty) give a%20b=1%262&c= so a separator inside a value cannot be
// mistaken for one between fields. An empty list gives an empty body.
QByteArray OPXNetworkController::formBody(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

void OPXNetworkController::postForm(const QString &path, const QByteArray &body, Completion completion)
{
    enqueue({path, body, {}, false, std::move(completion)});
}

void OPXNetworkController::postMultipart(const QString &path, const QList<FormPart> &parts, Completion completion)
{
    enqueue({path, {}, parts, true, std::move(completion)});
}

void OPXNetworkController::enqueue(Request request)
{
    // If the controller is destroyed before this runs, the QPointer is null and the request is
    // dropped without calling its completion. The lambda is mutable so that the captured request
    // can be moved on.
    tw::dispatch::mainAsync([self = QPointer<OPXNetworkController>(this), request = std::move(request)]() mutable {
        if (!self)
            return;
        self->m_waiting.push_back(std::move(request));
        self->startNext();
    });
}

void OPXNetworkController::startNext()
{
    // Another round happens only after a refused request, so a run of refused ones is drained in
    // one call. A posted request returns from inside the loop and leaves the rest to finished().
    while (!m_running && !m_waiting.empty()) {
        Request request = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (!isAllowedBaseURL(m_baseURL)) {
            if (request.completion)
                request.completion({}, tr("The server address %1 is not allowed: only https (or http to this "
                                          "computer) is used.")
                                           .arg(m_baseURL.toDisplayString()));
            continue;
        }
        QUrl url = m_baseURL;
        QString path = request.path;
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
        // Replaces any path the base has, while its scheme, host and port stay. setPath() treats a
        // question mark as part of the path, so a query cannot be passed this way.
        url.setPath(path);
        QNetworkRequest http(url);
        // Qt counts this as time without any bytes moving, so a slow answer that keeps arriving
        // may take longer in total.
        http.setTransferTimeout(kTimeoutMilliseconds);
        // Redirects are followed unless they lead from https to http.
        http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // Closes the gate before posting. The local request is moved from here on, so the body and
        // parts are read through m_running.
        m_running = std::move(request);
        if (!m_running->multipart) {
            http.setHeader(QNetworkRequest::ContentTypeHeader, kFormContentType);
            m_manager->post(http, m_running->body);
            return;
        }
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const FormPart &field : m_running->parts) {
            QHttpPart part;
            QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(field.name);
            if (!field.fileName.isEmpty())
                disposition += QStringLiteral("; filename=\"%1\"").arg(field.fileName);
            part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            if (!field.contentType.isEmpty())
                part.setHeader(QNetworkRequest::ContentTypeHeader, field.contentType);
            part.setBody(field.value);
            multipart->append(part);
        }
        QNetworkReply *reply = m_manager->post(http, multipart);
        // The reply reads the multipart while it sends, so the two must live equally long; as a
        // child it is deleted along with the reply in finished().
        multipart->setParent(reply);
        return;
    }
}

void OPXNetworkController::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!m_running)
        return;
    // Taken out and reset before the completion runs, so a completion that spins its own event
    // loop does not hold the gate shut. If another request was started meanwhile, the startNext()
    // below finds m_running set and does nothing.
    Request request = std::move(*m_running);
    m_running.reset();
    const QByteArray data = reply->readAll();
    if (request.completion) {
        // Qt reports HTTP statuses from 400 up as errors as well; whatever body came with them is
        // still passed on beside the description.
        if (reply->error() != QNetworkReply::NoError)
            request.completion(data, reply->errorString());
        else
            request.completion(data, std::nullopt);
    }
    startNext();
}
