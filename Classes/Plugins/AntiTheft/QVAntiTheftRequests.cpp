/*
 * Builds the anti-theft POST requests, sends them through OPXNetworkController and turns the XML
 * answers into delegate calls. A start method tells the delegate, posts, and leaves a callback
 * that first checks whether its object still lives, then reports the transport error or passes the
 * data to parseResponseData(). The static replyFor() and statusFor() do the interpretation without
 * touching any state, both by way of firstChildText(). The client is held by reference and must
 * outlive the request objects.
 */
#include "Classes/Plugins/AntiTheft/QVAntiTheftRequests.h"

#include "Common/LUNPlatform.h"
#include "Platform/Foundation/StringTable.h"
#include "core/KZPPathController.h"
#include "core/LUNUtility.h"
#include "core/OPXConstants.h"

#include <QXmlStreamReader>

namespace {

// The text of the first direct child `name` of the root element; nullopt
// when there is none or the data is not XML.
std::optional<QString> firstChildText(const QByteArray &data, const QString &name, bool *isXml)
{
    // A false isXml means the data was not well-formed, even if the element had already been read;
    // true with nullopt means a sound document without that child. Callers need the flag only to
    // tell these apart.
    QXmlStreamReader xml(data);
    *isXml = false;
    if (!xml.readNextStartElement())
        return std::nullopt;
    std::optional<QString> found;
    // readNextStartElement() returns false at the root's end tag, which ends the loop. Skipping
    // each unwanted child whole keeps the reader at the first level, so a deeper element of the
    // same name is not matched.
    while (xml.readNextStartElement()) {
        if (!found && xml.name() == name) {
            // Text inside nested elements is included; without this mode a nested element would be
            // a reading error.
            found = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else {
            xml.skipCurrentElement();
        }
    }
    // Read to the end so that data which is not well-formed XML is told apart.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return std::nullopt;
    *isXml = true;
    return found;
}

QString number(double value)
{
    // Twelve significant digits with a decimal point in any locale: 13.4050123456789 becomes
    // 13.4050123457 and -1 stays -1.
    return QString::number(value, 'g', 12);
}

} // namespace

QVAntiTheftIdentity QVAntiTheftIdentity::system()
{
    // Callables rather than values, so the identity is read afresh for each request.
    return {[] { return LUNPlatform::UUID(); }, [] { return LUNUtility::computerName(); }};
}

QVCurrentDeviceIsRegisteredRequestObject::QVCurrentDeviceIsRegisteredRequestObject(OPXNetworkController &client)
    : m_client(client)
{
}

// Without a UUID the uid field is still sent, with an empty value.
QByteArray QVCurrentDeviceIsRegisteredRequestObject::bodyFor(const std::optional<QString> &uuid)
{
    return OPXNetworkController::formBody({{QStringLiteral("uid"), uuid.value_or(QString())},
                                           {QStringLiteral("pc"), kOPXProductCode}});
}

void QVCurrentDeviceIsRegisteredRequestObject::currentdeviceIsRegisteredStartRequest()
{
    if (m_delegate)
        m_delegate->currentDeviceIsRegisteredWillBeginRequest();
    // The lambda holds a weak pointer to m_alive, whose only owner is this object, so expiry means
    // the object is gone. That test must come before any member is used. The delegate is looked up
    // when the answer arrives, so clearing it meanwhile silences the request.
    m_client.postForm(KZPPathController::antiTheftRegistrationCheckPath(), bodyFor(m_identity.platformUUID()),
                      [this, alive = std::weak_ptr<int>(m_alive)](const QByteArray &data,
                                                                   const std::optional<QString> &error) {
                          if (alive.expired())
                              return;
                          if (error) {
                              if (m_delegate)
                                  m_delegate->currentDeviceIsRegisteredRequestFailedWithErrorDescription(*error);
                              return;
                          }
                          parseResponseData(data);
                      });
}

// The text is trimmed, so a 1 surrounded by line breaks is Registered. A 2, a word or an empty
// element gives UnknownError, whereas a missing element gives None.
QVCurrentDeviceIsRegisteredRequestObject::Reply QVCurrentDeviceIsRegisteredRequestObject::replyFor(const QByteArray &data)
{
    if (data.isEmpty())
        return Reply::UnknownError;
    bool isXml = false;
    const std::optional<QString> text = firstChildText(data, QStringLiteral("isRegistered"), &isXml);
    if (!isXml || !text)
        return Reply::None;
    bool ok = false;
    const qlonglong value = text->trimmed().toLongLong(&ok);
    if (ok && value == 1)
        return Reply::Registered;
    if (ok && value == 0)
        return Reply::NotRegistered;
    return Reply::UnknownError;
}

void QVCurrentDeviceIsRegisteredRequestObject::parseResponseData(const QByteArray &data)
{
    if (!m_delegate)
        return;
    switch (replyFor(data)) {
    case Reply::Registered:
        m_delegate->currentDeviceIsRegisteredRequestFinished(true);
        break;
    case Reply::NotRegistered:
        m_delegate->currentDeviceIsRegisteredRequestFinished(false);
        break;
    case Reply::UnknownError:
        m_delegate->currentDeviceIsRegisteredRequestFailedWithErrorDescription(
            tw::localizedString(QStringLiteral("Unknown error!")));
        break;
    // The delegate hears nothing here, so it must not count on an end call for every will-begin
    // call.
    case Reply::None:
        break;
    }
}

QVRegisterCurrentDeviceRequestObject::QVRegisterCurrentDeviceRequestObject(OPXNetworkController &client)
    : m_client(client)
{
}

// Longitude comes before latitude. Both are plain doubles, so the compiler will not notice a swap.
void QVRegisterCurrentDeviceRequestObject::registerCurrentDeviceStartRequest(const QString &productCode,
                                                                             const QString &usersLanguage,
                                                                             double longitude, double latitude,
                                                                             double accuracyRadius)
{
    if (m_delegate)
        m_delegate->registerCurrentDeviceWillBeginRequest();
    // Leaves the file name and content type empty, which makes startNext() in the client send a
    // plain field without a type header.
    const auto field = [](const char *name, const QString &value) {
        return OPXNetworkController::FormPart{QString::fromLatin1(name), value.toUtf8(), {}, {}};
    };
    const QList<OPXNetworkController::FormPart> parts{
        field("uid", m_identity.platformUUID().value_or(QString())),
        field("pc", productCode),
        field("dname", m_identity.computerName()),
        field("lang", usersLanguage),
        field("long", number(longitude)),
        field("lat", number(latitude)),
        field("rad", number(accuracyRadius)),
        {QStringLiteral("dimage"), m_image, kImageFileName, QStringLiteral("image/jpeg")},
    };
    m_client.postMultipart(KZPPathController::antiTheftRegistrationPath(), parts,
                           [this, alive = std::weak_ptr<int>(m_alive)](const QByteArray &data,
                                                                        const std::optional<QString> &error) {
                               if (alive.expired())
                                   return;
                               if (error) {
                                   if (m_delegate)
                                       m_delegate->registerCurrentDeviceRequestFailedWithErrorDescription(*error);
                                   return;
                               }
                               parseResponseData(data);
                           });
}

// toLongLong() gives 0 for text that is not a number, so that case looks the same as a missing
// element. A padded 200 is read as 200.
qint64 QVRegisterCurrentDeviceRequestObject::statusFor(const QByteArray &data)
{
    if (data.isEmpty())
        return -1;
    bool isXml = false;
    const std::optional<QString> text = firstChildText(data, QStringLiteral("statusCode"), &isXml);
    if (!isXml || !text)
        return 0;
    return text->trimmed().toLongLong();
}

void QVRegisterCurrentDeviceRequestObject::parseResponseData(const QByteArray &data)
{
    // Unlike the registration check, each answer that arrives without a transport error ends in a
    // finished call, with -1 or 0 standing for the unusable ones.
    if (m_delegate)
        m_delegate->registerCurrentDeviceRequestFinishedWithStatusCode(statusFor(data));
}
