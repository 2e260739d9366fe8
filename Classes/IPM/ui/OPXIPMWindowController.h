#pragma once
// The window of an in-product message: the message's page shown as rich
// text (no script of the page ever runs), titled and sized after the
// message. The window appears, application-modal, once the page has been
// fetched; a failed fetch shows nothing. Following a link of the page opens
// it in the user's browser (web and mail addresses only) and closes the
// window; redirects of the page itself are followed in place.
//
// Main thread. The application delegate keeps one controller per shown
// message.

#include "Classes/IPM/OPXIPM.h"

#include <QDialog>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTextBrowser;

class OPXIPMWindowController : public QDialog {
    Q_OBJECT
public:
    explicit OPXIPMWindowController(QWidget *parent = nullptr);
    ~OPXIPMWindowController() override;

    // No message: nothing. Otherwise sets the title and size and fetches the page.
    void loadIPM(const std::optional<OPXIPM> &message);

    QTextBrowser *webView() const { return m_webView; }
    QUrl pageURL() const { return m_pageURL; }
    // Where followed links go (the desktop's default browser unless replaced).
    void setLinkOpener(std::function<bool(const QUrl &)> opener);
    // Whether a link of the page may be handed to the browser.
    static bool isOpenableLink(const QUrl &url);

signals:
    // The page has been fetched and shown (the window is visible now).
    void didFinishLoad();

private:
    void pageFetched(QNetworkReply *reply);
    void linkClicked(const QUrl &url);

    QTextBrowser *m_webView;
    QNetworkAccessManager *m_network;
    QUrl m_pageURL;
    std::function<bool(const QUrl &)> m_opener;
};
