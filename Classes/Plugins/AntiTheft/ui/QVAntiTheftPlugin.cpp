/*
 * Runs the anti-theft page: it checks with the server whether this computer is registered, shows
 * the result, and registers it on request. Answers from the two request objects, reachability
 * changes and the helper's reload callback set flags, and
 * loadCorrectAntiThefInterfaceState_InstalledOrNot() turns these into a page state through
 * chooseState(). install() goes from a progress alert through a location operation on the
 * secondary queue back to the main thread, where the registration is sent. Callbacks that could
 * outlive the page carry a weak pointer to m_alive and check it first.
 */
#include "Classes/Plugins/AntiTheft/ui/QVAntiTheftPlugin.h"

#include "Classes/Plugins/AntiTheft/OPXAntiTheftAgent.h"
#include "Classes/Plugins/AntiTheft/OPXLocationController.h"
#include "Classes/Plugins/AntiTheft/OPXReachability.h"
#include "Common/LUNServerUtil.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/Extensions/OPXSecondaryQueue.h"
#include "core/KZPPathController.h"
#include "core/OPXConstants.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXColoredButton.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The timer first fires after a full interval, so a separate check one second after the start
// spares the user that wait.
constexpr int kCheckIntervalMs = 30 * 1000;
constexpr int kFirstCheckDelayMs = 1000;

QString loc(const QString &key)
{
    return tw::localizedString(key);
}

QString fill(const QString &format, const QString &value)
{
    // Works on a copy because replace() edits in place. Every placeholder is replaced, which
    // matters for the page text that names the product twice.
    QString text = format;
    return text.replace(QLatin1String("%@"), value);
}

// The computer picture as JPEG, 512 x 512.
QByteArray renderComputerImage()
{
    QImage image(512, 512, QImage::Format_RGB32);
    // The picture has no alpha channel, so transparent parts of the icon come out white. Without a
    // theme icon the whole picture stays white.
    image.fill(Qt::white);
    const QIcon icon = QIcon::fromTheme(QStringLiteral("computer"));
    if (!icon.isNull()) {
        // The painter must have finished before the image is saved; the end of this block sees to
        // that.
        QPainter painter(&image);
        painter.drawPixmap(0, 0, icon.pixmap(512, 512));
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return jpeg;
}

// The alerts of the application: a progress sheet and the server's answer.
QVAntiTheftPlugin::Alerts applicationAlerts()
{
    // Shared by the first two callbacks, so that ending the progress finds the alert that
    // beginning it made. The QPointer inside turns null if the alert is deleted in between, for
    // example after being closed.
    auto progress = std::make_shared<QPointer<OPXAlert>>();
    const QString product = kOPXProductName;
    return {
        [progress, product] {
            *progress = QVAlertFactory::alertForRequestAnimationWithTitle(
                fill(loc(QStringLiteral("Activating %@ Anti-Theft Feature")), product),
                fill(loc(QStringLiteral("%@ is contacting the server to set up and activate Anti-Theft.")), product));
        },
        [progress] {
            if (*progress)
                (*progress)->done(0);
            *progress = nullptr;
        },
        [](const QString &title, const QString &text) { QVAlertFactory::antiTheftServerResponseAlertWithTitle(title, text); },
    };
}

} // namespace

QVAntiTheftPlugin::QVAntiTheftPlugin(QWidget *parent)
    : QVAntiTheftPlugin(Dependencies{}, parent)
{
}

// Fills in just those dependencies the caller left out, so a test can replace some and keep the
// rest.
QVAntiTheftPlugin::QVAntiTheftPlugin(Dependencies dependencies, QWidget *parent)
    : OPXPluginViewController(parent)
    , m_deps(std::move(dependencies))
    , m_checkTimer(new QTimer(this))
{
    if (!m_deps.client)
        m_deps.client = &OPXNetworkController::sharedController();
    // The notifier is started only for an instance made here. One that was passed in is left to
    // its owner.
    if (!m_deps.reachability) {
        m_deps.reachability = OPXReachability::forSystem();
        m_deps.reachability->startNotifier();
    }
    if (!m_deps.agent)
        m_deps.agent = std::make_unique<OPXAntiTheftAgent>();
    if (!m_deps.makeLocation)
        m_deps.makeLocation = [] { return OPXLocationController::create(); };
    if (!m_deps.alerts)
        m_deps.alerts = applicationAlerts();
    if (!m_deps.userLanguage)
        m_deps.userLanguage = [] { return LUNServerUtil::userLanguage(); };

    // The labels and the button must exist before the state is set, because setInterfaceState()
    // writes to them.
    buildInterface();
    setInterfaceState(InterfaceState::Checking);

    m_checkTimer->setInterval(kCheckIntervalMs);
    connect(m_checkTimer, &QTimer::timeout, this,
            &QVAntiTheftPlugin::currentdeviceIsRegisteredStartRequestAndThenSetAppropriateInterface);
    connect(m_deps.reachability.get(), &OPXReachability::reachabilityChanged, this,
            &QVAntiTheftPlugin::reachabilityChanged);

    // Both request objects get their identity and delegate before the first check below, which
    // already reports to this page.
    m_checkRequest = std::make_unique<QVCurrentDeviceIsRegisteredRequestObject>(*m_deps.client);
    m_checkRequest->setIdentity(m_deps.identity);
    m_checkRequest->setDelegate(this);
    m_registerRequest = std::make_unique<QVRegisterCurrentDeviceRequestObject>(*m_deps.client);
    m_registerRequest->setIdentity(m_deps.identity);
    m_registerRequest->setDelegate(this);
    // Rendered once here and sent with each later registration from this page.
    m_registerRequest->setComputerImageData(m_deps.computerImage.isEmpty() ? renderComputerImage()
                                                                           : m_deps.computerImage);

    // Makes the first answer count as a reason to choose a state even if it equals the stored
    // registration flag.
    m_applicationJustLoaded = true;
    currentdeviceIsRegisteredStartRequestAndThenSetAppropriateInterface();
    // 0 means that no reachability report has come in yet. chooseState() picks nothing for it, so
    // the page keeps its current state until reachabilityChanged() sets 1 or 2.
    m_internetConnectionIsReachable = 0;
    m_needReload = false;
}

// Stops new checks and detaches the page before the members go, so that a late answer cannot call
// into a half-destroyed delegate.
QVAntiTheftPlugin::~QVAntiTheftPlugin()
{
    m_checkTimer->stop();
    m_checkRequest->setDelegate(nullptr);
    m_registerRequest->setDelegate(nullptr);
}

QString QVAntiTheftPlugin::identifier() const
{
    return kOPXAntiTheftPluginIdentifier;
}

QString QVAntiTheftPlugin::name() const
{
    return localized(kOPXAntiTheftPluginIdentifier + QStringLiteral("-name"));
}

QString QVAntiTheftPlugin::iconName() const
{
    return QStringLiteral("AntiTheft_icon24x24");
}

QString QVAntiTheftPlugin::screenName() const
{
    return QStringLiteral("AntiTheftMain");
}

void QVAntiTheftPlugin::buildInterface()
{
    m_firstRow = new QLabel(this);
    m_secondRow = new QLabel(this);
    m_thirdRow = new QLabel(this);
    QFont big = m_firstRow->font();
    big.setPixelSize(22);
    m_firstRow->setFont(big);
    m_secondRow->setWordWrap(true);
    m_installButton = new OPXColoredButton(this);
    m_installButton->makePurple();
    m_installButton->setText(loc(QStringLiteral("Activate")));
    m_installButton->sizeToFit();
    // At least 180 pixels: a translation needing 140 gets 180, one needing 220 keeps 220.
    m_installButton->setMinimumWidth(std::max(180, m_installButton->width()));
    connect(m_installButton, &QAbstractButton::clicked, this, &QVAntiTheftPlugin::install);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 20, 30, 20);
    layout->addWidget(m_firstRow);
    layout->addWidget(m_secondRow);
    layout->addWidget(m_installButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_thirdRow);

    const QString product = kOPXProductName;
    const QString linkText = fill(loc(QStringLiteral("Your %@ AntiTheft Center")), product);
    // This is translated separately from the paragraphs below, so a translation must contain the
    // marked phrase exactly as it stands here. If it differs, the paragraph appears without a
    // link.
    const QString marker = fill(loc(QStringLiteral("<link>Your %@ AntiTheft Center<link>")), product);
    const char *texts[] = {
        "Go to <link>Your %@ AntiTheft Center<link> and login to see all Macs that are within your account. You can "
        "then report one of them stolen by following the instructions provided.",
        "Once you have reported your Mac stolen in <link>Your %@ AntiTheft Center<link> you will then begin receiving "
        "updates within the AntiTheft Center. These update include the location of your Mac, images from the webcam "
        "and screen captures from your Mac's screen.",
        "With the information that is collected in <link>Your %@ AntiTheft Center<link> you can then contact the "
        "proper authorities to notify them of your stolen Mac and its location. The tracking information can be "
        "downloaded from <link>Your %@ AntiTheft Center<link> so you can easily provide it to the authorities.",
    };
    for (const char *key : texts) {
        auto *view = new QLabel(this);
        view->setWordWrap(true);
        view->setTextFormat(Qt::RichText);
        view->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // The product name goes into the paragraph before the search, because the marker already
        // contains it and would not match otherwise.
        view->setText(hyperlinkedText(fill(loc(QString::fromUtf8(key)), product), marker, linkText,
                                      KZPPathController::antiTheftPage()));
        // The label does not open links by itself, so a click comes to linkActivated(), where it
        // is recorded first.
        connect(view, &QLabel::linkActivated, this, &QVAntiTheftPlugin::linkActivated);
        m_texts.append(view);
        layout->addWidget(view);
    }
    layout->addStretch(1);
}

// Splits the text at the marker and puts a link into each gap. One marker gives two pieces and one
// link, two markers give three pieces and two links, and a text without the marker is returned as
// plain escaped text. Escaping has to wait until after the split, since it would alter the angle
// brackets of the marker.
QString QVAntiTheftPlugin::hyperlinkedText(const QString &text, const QString &marker, const QString &linkText,
                                           const QUrl &url)
{
    const QStringList pieces = text.split(marker);
    QString html;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        html += pieces.at(i).toHtmlEscaped();
        // Both values go into a single arg() call on purpose. With chained calls, a %2 from the
        // percent-encoded address could be taken for the second placeholder.
        if (i + 1 < pieces.size())
            html += QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), linkText.toHtmlEscaped());
    }
    return html;
}

void QVAntiTheftPlugin::linkActivated(const QString &link)
{
    // Recorded before the address is checked, so a click counts even when nothing is opened.
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), QStringLiteral("antiTheftCenterLinkLabel"));
    const QUrl url(link);
    if (url.isValid() && !url.isEmpty())
        QDesktopServices::openUrl(url);
}

// Returns translation keys, not finished texts. For Checking and Offline the first entry is a mere
// pattern that setInterfaceState() passes over in favour of the tool's name.
QVAntiTheftPlugin::StateTexts QVAntiTheftPlugin::textsFor(InterfaceState state)
{
    const QString third = QStringLiteral("What to do if your Mac is stolen");
    switch (state) {
    case InterfaceState::Checking:
        return {QStringLiteral("%@"), QString(), third, false};
    case InterfaceState::Active:
        return {QStringLiteral("Anti-Theft is Active"), QString(), third, false};
    case InterfaceState::NotActive:
        return {QStringLiteral("Anti-Theft is not Active"),
                QStringLiteral("We recommend to install Anti-Theft function by pressing the 'Activate' button below"),
                third, true};
    case InterfaceState::Offline:
        return {QStringLiteral("%@ %@"), QString(), third, false};
    }
    // Reached only with a value outside the enumeration; it gives empty texts and no button.
    return {};
}

void QVAntiTheftPlugin::setInterfaceState(InterfaceState state)
{
    m_state = state;
    // The texts and the button's visibility come from one table entry, so the Activate button
    // shows in NotActive and in no other state.
    const StateTexts texts = textsFor(state);
    const QString toolName = name();
    QString first;
    if (state == InterfaceState::Checking)
        first = toolName;
    else if (state == InterfaceState::Offline)
        first = toolName + QLatin1Char(' ') + loc(QStringLiteral("is Offline"));
    else
        first = loc(texts.first);
    m_firstRow->setText(first);
    m_secondRow->setText(texts.second.isEmpty() ? QString() : loc(texts.second));
    m_thirdRow->setText(loc(texts.third));
    m_installButton->setVisible(texts.buttonShown);
}

// Needs a reason to change and a known reachability. Being offline outranks the registration:
// (changed, reachable 2, registered) gives Offline, while (just loaded, reachable 1, not
// registered) gives NotActive. Reachability 0, or no reason at all, gives nullopt and the page
// stays as it is.
std::optional<QVAntiTheftPlugin::InterfaceState> QVAntiTheftPlugin::chooseState(bool stateJustChanged, bool justLoaded,
                                                                                 bool needReload, int reachable,
                                                                                 bool registered)
{
    if (!stateJustChanged && !justLoaded && !needReload)
        return std::nullopt;
    if (reachable == 2)
        return InterfaceState::Offline;
    if (reachable == 1)
        return registered ? InterfaceState::Active : InterfaceState::NotActive;
    return std::nullopt;
}

void QVAntiTheftPlugin::loadCorrectAntiThefInterfaceState_InstalledOrNot()
{
    const bool asked = m_stateJustChanged || m_applicationJustLoaded || m_needReload;
    if (!asked)
        return;
    const std::optional<InterfaceState> state = chooseState(m_stateJustChanged, m_applicationJustLoaded, m_needReload,
                                                            m_internetConnectionIsReachable,
                                                            m_currentDeviceIsRegistered);
    // These two reasons are used up even when no state was chosen. m_stateJustChanged stays set
    // until the next check answer works it out anew.
    m_applicationJustLoaded = false;
    m_needReload = false;
    if (state)
        setInterfaceState(*state);
}

void QVAntiTheftPlugin::reachabilityChanged(bool reachable)
{
    if (reachable) {
        postStatusScreenServerReachable();
        // Both values must be set before the load: the 1 selects the online branch and the reload
        // flag gets past the test for a reason. The page first shows the last known registration,
        // and the check started afterwards corrects it if needed.
        m_internetConnectionIsReachable = 1;
        m_needReload = true;
        loadCorrectAntiThefInterfaceState_InstalledOrNot();
        startObservingCurrentDeviceIsRegistered();
    } else {
        postStatusScreenServerNotReachable();
        m_internetConnectionIsReachable = 2;
        // Set directly, without going through the flags, so the page goes offline whatever they
        // hold. The polling then rests until the network returns or the page appears again.
        setInterfaceState(InterfaceState::Offline);
        stopObservingCurrentDeviceIsRegistered();
    }
}

void QVAntiTheftPlugin::pluginsViewDidAppear()
{
    OPXPluginViewController::pluginsViewDidAppear();
    startObservingCurrentDeviceIsRegistered();
}

void QVAntiTheftPlugin::pluginsViewDidDisappear()
{
    OPXPluginViewController::pluginsViewDidDisappear();
    stopObservingCurrentDeviceIsRegistered();
}

bool QVAntiTheftPlugin::isCheckTimerActive() const
{
    return m_checkTimer->isActive();
}

// Checks follow at about 1, 30 and 60 seconds and so on. Calling this while the timer runs
// restarts the interval and adds another one-second check.
void QVAntiTheftPlugin::startObservingCurrentDeviceIsRegistered()
{
    m_checkTimer->start();
    tw::dispatch::after(kFirstCheckDelayMs, this,
                        [this] { currentdeviceIsRegisteredStartRequestAndThenSetAppropriateInterface(); });
}

// Stops the repeating timer. A one-second check already scheduled is not cancelled and still goes
// out if the page lives.
void QVAntiTheftPlugin::stopObservingCurrentDeviceIsRegistered()
{
    m_checkTimer->stop();
}

void QVAntiTheftPlugin::currentdeviceIsRegisteredStartRequestAndThenSetAppropriateInterface()
{
    m_checkRequest->currentdeviceIsRegisteredStartRequest();
}

void QVAntiTheftPlugin::currentDeviceIsRegisteredRequestFinished(bool registered)
{
    // Compared before the stored value is overwritten. If false was stored and the server says
    // true, the page is updated; the next true compares equal and leaves the page alone.
    m_stateJustChanged = registered != m_currentDeviceIsRegistered;
    m_currentDeviceIsRegistered = registered;
    // A registered computer whose helper is not sound gets it written again, so each check also
    // serves to repair it. An unregistered one is left without this step.
    if (registered && !m_deps.agent->isSound())
        writeANewAntiTheftHelperIntoFileSystem();
    loadCorrectAntiThefInterfaceState_InstalledOrNot();
    // Sent after every answer, changed or not, and only once the new value is stored, so that
    // observers reading the state back get the current one.
    postAntiTheftActiveStatusChanged();
}

void QVAntiTheftPlugin::install()
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), QStringLiteral("antiTheftActivateButton"));
    if (m_currentDeviceIsRegistered)
        return;
    // Prevents a second registration while this one runs. stopProgress() enables the button again,
    // on success as well as on failure.
    m_installButton->setEnabled(false);
    if (m_deps.alerts->beginProgress)
        m_deps.alerts->beginProgress();
    // Gives the load after the server's answer its reason to redraw the page.
    m_stateJustChanged = true;
    std::shared_ptr<OPXLocationController> location = m_deps.makeLocation();
    // The block is stored in the location object itself, so a strong pointer here would form a
    // cycle and keep that object alive for good.
    std::weak_ptr<OPXLocationController> weakLocation = location;
    std::weak_ptr<int> alive = m_alive;
    location->setCompletionBlock([this, weakLocation, alive] {
        // Should the operation be gone already, default coordinates are used and the registration
        // still goes ahead.
        const auto operation = weakLocation.lock();
        const QVLocationCoordinates coordinates = operation ? operation->locationCoordinates() : QVLocationCoordinates{};
        // The request objects live on the main thread; the registration is
        // sent from there.
        tw::dispatch::mainAsync([this, alive, coordinates] {
            // Checked here and not in the outer block, because the page is destroyed on this same
            // thread and so cannot vanish between the test and the call.
            if (!alive.expired())
                registerCurrentDeviceWithLocation(coordinates.latitude, coordinates.longitude);
        });
    });
    secondaryQueue().addOperation(location);
}

// The zero test looks at the longitude: (0, 0) becomes (-1, -1), while (48.2, 16.4) passes
// unchanged. A latitude that is not a number also keeps the pair as it is.
std::pair<double, double> QVAntiTheftPlugin::registrationCoordinates(double latitude, double longitude)
{
    if (longitude == 0 && !std::isnan(latitude))
        return {-1, -1};
    return {latitude, longitude};
}

void QVAntiTheftPlugin::registerCurrentDeviceWithLocation(double latitude, double longitude)
{
    const auto [lat, lon] = registrationCoordinates(latitude, longitude);
    // The request takes longitude first, the reverse of this method's own order. The accuracy
    // radius is always sent as 0.
    m_registerRequest->registerCurrentDeviceStartRequest(kOPXProductCode, m_deps.userLanguage(), lon, lat, 0);
}

void QVAntiTheftPlugin::stopProgress()
{
    if (m_deps.alerts->endProgress)
        m_deps.alerts->endProgress();
    m_installButton->setEnabled(true);
}

// 200 and 401 to 408 have texts of their own. Everything else shares the 501 text, including 400,
// 409 and the 0 and -1 that statusFor() gives for unusable replies.
QString QVAntiTheftPlugin::alertKeyForStatus(qint64 status)
{
    if (status == 200 || (status >= 401 && status <= 408))
        return QStringLiteral("antiTheftServerResponse.informativeText.%1").arg(status);
    return QStringLiteral("antiTheftServerResponse.informativeText.501");
}

void QVAntiTheftPlugin::registerCurrentDeviceRequestFinishedWithStatusCode(qint64 status)
{
    // Closes the progress alert before the answer is shown, so the two do not stand on screen
    // together.
    stopProgress();
    if (status == 200) {
        // Stored before the load below, which reads it to choose between Active and NotActive.
        m_currentDeviceIsRegistered = true;
        writeANewAntiTheftHelperIntoFileSystem();
    }
    QString text = loc(alertKeyForStatus(status));
    // The text for 402 is the one that gets the brand name filled in; the others are shown as
    // translated.
    if (status == 402)
        text = fill(text, kOPXBrandName);
    if (m_deps.alerts->serverResponse)
        m_deps.alerts->serverResponse(loc(QStringLiteral("antiTheftServerResponse.messageText")), text);
    loadCorrectAntiThefInterfaceState_InstalledOrNot();
    postAntiTheftActiveStatusChanged();
}

// The description is not shown; the user sees the same general text as for an unknown status. The
// registration flag and the page state stay untouched, so activation can be tried again.
void QVAntiTheftPlugin::registerCurrentDeviceRequestFailedWithErrorDescription(const QString &)
{
    stopProgress();
    if (m_deps.alerts->serverResponse)
        m_deps.alerts->serverResponse(loc(QStringLiteral("antiTheftServerResponse.messageText")),
                                      loc(QStringLiteral("antiTheftServerResponse.informativeText.501")));
}

void QVAntiTheftPlugin::writeANewAntiTheftHelperIntoFileSystem()
{
    std::weak_ptr<int> alive = m_alive;
    // The page may be closed before the helper is reloaded, hence the weak pointer. The reload
    // flag makes the page choose its state again even though the registration itself did not
    // change.
    m_deps.agent->reloadAntiTheftHelper([this, alive] {
        if (alive.expired())
            return;
        m_needReload = true;
        loadCorrectAntiThefInterfaceState_InstalledOrNot();
    });
}
