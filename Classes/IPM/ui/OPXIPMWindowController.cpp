/*
 * Fetches the page of an in-product message and shows it in a dialog that stays hidden until the
 * page has arrived. loadIPM() sets title and size and starts the request, pageFetched() fills the
 * browser and brings the window up, and linkClicked() passes a chosen link to the opener. They
 * share m_pageURL, the base for relative links. A refused address or a failed request shows no
 * window and emits no signal.
 */
#include "Classes/IPM/ui/OPXIPMWindowController.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

OPXIPMWindowController::OPXIPMWindowController(QWidget *parent)
    : QDialog(parent)
    , m_webView(new QTextBrowser(this))
    , m_network(new QNetworkAccessManager(this))
    , m_opener([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("OPXIPMWindowController"));
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // With both settings off the browser does not follow links itself but still emits
    // anchorClicked, so linkClicked() decides what happens.
    m_webView->setOpenLinks(false);
    m_webView->setOpenExternalLinks(false);
    m_webView->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
    connect(m_webView, &QTextBrowser::anchorClicked, this, &OPXIPMWindowController::linkClicked);
}

OPXIPMWindowController::~OPXIPMWindowController() = default;

// `opener` must hold a callable, since linkClicked() calls it without a test.
void OPXIPMWindowController::setLinkOpener(std::function<bool(const QUrl &)> opener)
{
    m_opener = std::move(opener);
}

// Links may also be mail addresses, which loadIPM() would refuse as a page.
bool OPXIPMWindowController::isOpenableLink(const QUrl &url)
{
    return isWebAddress(url) || (url.isValid() && url.scheme().toLower() == QLatin1String("mailto"));
}

void OPXIPMWindowController::loadIPM(const std::optional<OPXIPM> &message)
{
    if (!message)
        return;
    setWindowTitle(message->title());
    // toSize() rounds to whole pixels: 480.5 by 320.4 becomes 481 by 320.
    resize(message->contentSize().toSize());
    m_pageURL = message->URL();
    // The page address comes from the server: only web pages are fetched.
    if (!isWebAddress(m_pageURL)) {
        spdlog::warn("In-product message: not a web page address '{}'", m_pageURL.toString().toStdString());
        return;
    }
    QNetworkRequest request(m_pageURL);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_network->get(request);
    // Destroying the window drops this handler, so pageFetched() never runs on a deleted object.
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { pageFetched(reply); });
}

void OPXIPMWindowController::pageFetched(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        spdlog::error("In-product message: {}", reply->errorString().toStdString());
        return;
    }
    // Links of the page resolve against where it ended up after redirects.
    m_pageURL = reply->url();
    m_webView->document()->setMetaInformation(QTextDocument::DocumentUrl, m_pageURL.toString());
    m_webView->setHtml(QString::fromUtf8(reply->readAll()));
    // A window already on screen just gets the new page and is not raised again. For a hidden one
    // the modality has to be set before show() to take effect.
    if (!isVisible()) {
        setWindowModality(Qt::ApplicationModal);
        show();
        raise();
        activateWindow();
    }
    emit didFinishLoad();
}

void OPXIPMWindowController::linkClicked(const QUrl &url)
{
    // Resolved before the check because a relative link has no scheme of its own: on a page at
    // /news/a.html, "b.html" becomes /news/b.html with the page's scheme and host.
    const QUrl target = m_pageURL.resolved(url);
    if (!isOpenableLink(target)) {
        spdlog::warn("In-product message: link not opened '{}'", target.toString().toStdString());
        return;
    }
    m_opener(target);
    // Only hides the dialog, which stays with its owner. A refused link returns earlier and leaves
    // the window open.
    close();
}
