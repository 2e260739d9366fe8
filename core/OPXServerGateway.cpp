/*
 * Builds each address in two steps: collect the values, either the language alone or the full
 * product list, then encode them and fill the matching format. The formats come from
 * KZPPathController at each call and nothing is kept between calls. An empty fill result travels
 * through unchanged as an empty QUrl.
 */
#include "core/OPXServerGateway.h"

#include "Common/LUNPlatform.h"
#include "Common/LUNServerUtil.h"
#include "core/KZPPathController.h"
#include "core/LUNBuildID.h"
#include "core/OPXAppInfo.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QStringList>

namespace {

QUrl urlFromFormat(const QString &format, const QStringList &arguments)
{
    // Values go into queries and paths: encode anything that could change
    // the address's shape (language codes and versions are plain anyway).
    QStringList encoded;
    for (const QString &argument : arguments)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(argument)));
    // Encoding comes before filling, so the format keeps its own separators while a value such as
    // "a&b" enters as "a%26b" and cannot start another query item.
    const QString filled = KZPPathController::fillURLFormat(format, encoded);
    if (filled.isEmpty())
        return {};
    return QUrl(filled);
}

QStringList productArguments()
{
    // Quick Cleanup keeps the size found by its last scan under this key.
    const quint64 lastScanResult =
        quint64(tw::UserDefaults::standard().integerForKey(QStringLiteral("QuickCleanupLastScanResult")));
    // The values carry no names, so their order is what ties them to the places in a format. A
    // missing UUID becomes an empty string instead of being left out, which keeps the three values
    // after it in position.
    return {kOPXProductCode,
            LUNBuildID::value(),
            OPXAppInfo::releaseVersion(),
            LUNServerUtil::userLanguage(),
            LUNPlatform::UUID().value_or(QString()),
            OPXAppInfo::releaseVersion(),
            OPXAppInfo::buildVersion(),
            QString::number(lastScanResult)};
}

} // namespace

QUrl OPXServerGateway::helpURL()
{
    return urlFromFormat(KZPPathController::helpURLFormat(), {LUNServerUtil::userLanguage()});
}

QUrl OPXServerGateway::postInstallURL()
{
    return urlFromFormat(KZPPathController::postInstallURLFormat(), {LUNServerUtil::userLanguage()});
}

QUrl OPXServerGateway::feedbackURL()
{
    return urlFromFormat(KZPPathController::feedbackURLFormat(), productArguments());
}

QUrl OPXServerGateway::answersURL()
{
    return urlFromFormat(KZPPathController::answersURLFormat(), productArguments());
}

QUrl OPXServerGateway::shredderBlogURL()
{
    return urlFromFormat(KZPPathController::shredderBlogURLFormat(), productArguments());
}
