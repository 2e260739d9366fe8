#pragma once
// The anti-theft server's two requests and what their delegates hear.
//
// QVCurrentDeviceIsRegisteredRequestObject asks whether this computer is
// registered: POST "uid=<platform UUID>&pc=TW" (form-encoded); the XML reply's
// first "isRegistered" child of the root element says 1 (yes) or 0 (no);
// another number or an empty reply is "Unknown error!", a reply without the
// element or one that is not XML ends without a call.
//
// QVRegisterCurrentDeviceRequestObject registers it: a multipart POST of
// "uid", "pc", "dname", "lang", "long", "lat", "rad" and the file part
// "dimage" (a JPEG of the computer picture); the status is the number of the
// reply's first "statusCode" child: -1 for an empty reply, 0 for one that is
// not XML or has no such element.
//
// Every delegate call arrives on the main thread except the will-begin call,
// which runs on the thread that starts the request. The delegate is
// unretained: clear it before it goes.

#include "Classes/Plugins/AntiTheft/OPXNetworkController.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QVCurrentDeviceIsRegisteredProtocol {
public:
    virtual ~QVCurrentDeviceIsRegisteredProtocol() = default;
    virtual void currentDeviceIsRegisteredWillBeginRequest() = 0;
    virtual void currentDeviceIsRegisteredRequestFinished(bool registered) = 0;
    virtual void currentDeviceIsRegisteredRequestFailedWithErrorDescription(const QString &description) = 0;
};

class QVRegisterCurrentDeviceProtocol {
public:
    virtual ~QVRegisterCurrentDeviceProtocol() = default;
    virtual void registerCurrentDeviceWillBeginRequest() = 0;
    virtual void registerCurrentDeviceRequestFinishedWithStatusCode(qint64 status) = 0;
    virtual void registerCurrentDeviceRequestFailedWithErrorDescription(const QString &description) = 0;
};

// Where the requests read the machine's identity; tests set their own.
struct QVAntiTheftIdentity {
    std::function<std::optional<QString>()> platformUUID;
    std::function<QString()> computerName;
    static QVAntiTheftIdentity system();
};

class QVCurrentDeviceIsRegisteredRequestObject {
public:
    enum class Reply { Registered, NotRegistered, UnknownError, None };

    explicit QVCurrentDeviceIsRegisteredRequestObject(OPXNetworkController &client = OPXNetworkController::sharedController());

    void setDelegate(QVCurrentDeviceIsRegisteredProtocol *delegate) { m_delegate = delegate; }
    void setIdentity(QVAntiTheftIdentity identity) { m_identity = std::move(identity); }

    void currentdeviceIsRegisteredStartRequest();
    // The request's body for a platform UUID (none: unknown).
    static QByteArray bodyFor(const std::optional<QString> &uuid);
    static Reply replyFor(const QByteArray &data);
    void parseResponseData(const QByteArray &data);

private:
    OPXNetworkController &m_client;
    QVCurrentDeviceIsRegisteredProtocol *m_delegate = nullptr;
    QVAntiTheftIdentity m_identity = QVAntiTheftIdentity::system();
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // answers after the object went are dropped
};

class QVRegisterCurrentDeviceRequestObject {
public:
    explicit QVRegisterCurrentDeviceRequestObject(OPXNetworkController &client = OPXNetworkController::sharedController());

    void setDelegate(QVRegisterCurrentDeviceProtocol *delegate) { m_delegate = delegate; }
    void setIdentity(QVAntiTheftIdentity identity) { m_identity = std::move(identity); }
    // The JPEG of the computer picture (the screen side renders it).
    void setComputerImageData(const QByteArray &jpeg) { m_image = jpeg; }
    QByteArray dataOfComputerImage() const { return m_image; }

    void registerCurrentDeviceStartRequest(const QString &productCode, const QString &usersLanguage, double longitude,
                                           double latitude, double accuracyRadius);
    static qint64 statusFor(const QByteArray &data);
    void parseResponseData(const QByteArray &data);

    static inline const QString kImageFileName = QStringLiteral("computer.jpeg");

private:
    OPXNetworkController &m_client;
    QVRegisterCurrentDeviceProtocol *m_delegate = nullptr;
    QVAntiTheftIdentity m_identity = QVAntiTheftIdentity::system();
    QByteArray m_image;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
