#pragma once
// The anti-theft tool. The registry never creates it, so no user reaches it;
// it is built whole and tested on its own.
//
// It shows whether anti-theft is active (checking, active, not active,
// offline), offers Activate while the computer is not registered, and
// explains with three linked texts what to do after a theft. It checks the
// registration when created and, while shown and the server is reachable,
// 1 s after appearing and every 30 s; it follows reachability, registers on
// Activate (with a one-shot location), shows the server's answer, and
// reinstalls the agent when the server says the computer is registered but
// the agent is not sound.
//
// Everything that reaches outside is a seam given at construction (the
// server client, reachability, the agent, the location operations, the
// alerts), so tests run it against loopback servers and fakes.
// Main thread only.

#include "Classes/Plugins/AntiTheft/QVAntiTheftRequests.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

#include <functional>
#include <memory>
#include <optional>

class OPXAntiTheftAgent;
class OPXColoredButton;
class OPXLocationController;
class OPXReachability;
class QLabel;
class QTimer;

class QVAntiTheftPlugin : public OPXPluginViewController,
                          public QVCurrentDeviceIsRegisteredProtocol,
                          public QVRegisterCurrentDeviceProtocol {
    Q_OBJECT

public:
    enum class InterfaceState { Checking, Active, NotActive, Offline };
    struct StateTexts {
        QString first, second, third; // string-table keys; first may be a format
        bool buttonShown = false;
    };
    // The alerts and the progress sheet of an activation.
    struct Alerts {
        std::function<void()> beginProgress;
        std::function<void()> endProgress;
        std::function<void(const QString &title, const QString &text)> serverResponse;
    };
    struct Dependencies {
        OPXNetworkController *client = nullptr; // the shared controller when none
        std::unique_ptr<OPXReachability> reachability;
        std::unique_ptr<OPXAntiTheftAgent> agent;
        std::function<std::shared_ptr<OPXLocationController>()> makeLocation;
        std::optional<Alerts> alerts;
        QVAntiTheftIdentity identity = QVAntiTheftIdentity::system();
        QByteArray computerImage; // JPEG; rendered from the theme when empty
        std::function<QString()> userLanguage;
    };

    explicit QVAntiTheftPlugin(QWidget *parent = nullptr);
    QVAntiTheftPlugin(Dependencies dependencies, QWidget *parent = nullptr);
    ~QVAntiTheftPlugin() override;

    static int domain() { return 1; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
    void scan() override {}
    void pluginsViewDidAppear() override;
    void pluginsViewDidDisappear() override;

    bool isActive() const { return m_currentDeviceIsRegistered; }
    int internetConnectionIsReachable() const { return m_internetConnectionIsReachable; }
    InterfaceState interfaceState() const { return m_state; }
    bool isCheckTimerActive() const;

    // The Activate button's action.
    void install();
    void currentdeviceIsRegisteredStartRequestAndThenSetAppropriateInterface();
    void startObservingCurrentDeviceIsRegistered();
    void stopObservingCurrentDeviceIsRegistered();
    // Runs on any thread (the location operation's completion).
    void registerCurrentDeviceWithLocation(double latitude, double longitude);
    void writeANewAntiTheftHelperIntoFileSystem();
    void reachabilityChanged(bool reachable);

    // QVCurrentDeviceIsRegisteredProtocol
    void currentDeviceIsRegisteredWillBeginRequest() override {}
    void currentDeviceIsRegisteredRequestFinished(bool registered) override;
    void currentDeviceIsRegisteredRequestFailedWithErrorDescription(const QString &) override {}
    // QVRegisterCurrentDeviceProtocol
    void registerCurrentDeviceWillBeginRequest() override {}
    void registerCurrentDeviceRequestFinishedWithStatusCode(qint64 status) override;
    void registerCurrentDeviceRequestFailedWithErrorDescription(const QString &description) override;

    // Pure rules.
    // The state to show now, or none when nothing asks for a change or the
    // reachability is not known yet (0).
    static std::optional<InterfaceState> chooseState(bool stateJustChanged, bool justLoaded, bool needReload,
                                                     int reachable, bool registered);
    static StateTexts textsFor(InterfaceState state);
    static QString alertKeyForStatus(qint64 status);
    // A longitude of exactly 0 (with a real latitude) counts as no location.
    static std::pair<double, double> registrationCoordinates(double latitude, double longitude);
    // The text with every marker replaced by a link (rich text).
    static QString hyperlinkedText(const QString &text, const QString &marker, const QString &linkText,
                                   const QUrl &url);

    OPXColoredButton *installButton() const { return m_installButton; }
    QLabel *firstRowTitle() const { return m_firstRow; }
    QLabel *secondRowTitle() const { return m_secondRow; }
    QLabel *textView(int index) const { return m_texts.value(index); }

private:
    void buildInterface();
    void setInterfaceState(InterfaceState state);
    void loadCorrectAntiThefInterfaceState_InstalledOrNot();
    void stopProgress();
    void linkActivated(const QString &link);

    Dependencies m_deps;
    std::unique_ptr<QVCurrentDeviceIsRegisteredRequestObject> m_checkRequest;
    std::unique_ptr<QVRegisterCurrentDeviceRequestObject> m_registerRequest;
    QTimer *m_checkTimer = nullptr;
    OPXColoredButton *m_installButton = nullptr;
    QLabel *m_firstRow = nullptr;
    QLabel *m_secondRow = nullptr;
    QLabel *m_thirdRow = nullptr;
    QList<QLabel *> m_texts;
    InterfaceState m_state = InterfaceState::Checking;
    bool m_currentDeviceIsRegistered = false;
    bool m_stateJustChanged = false;
    bool m_applicationJustLoaded = true;
    bool m_needReload = false;
    int m_internetConnectionIsReachable = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
