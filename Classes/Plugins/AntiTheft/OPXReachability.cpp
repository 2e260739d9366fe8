/*
 * Keeps one reachable flag and announces it by signal, fed either by setReachable() or, after
 * startNotifier(), by Qt's network information. An instance from forSystem() follows nothing until
 * its owner calls startNotifier().
 */
#include "Classes/Plugins/AntiTheft/OPXReachability.h"

#include <QNetworkInformation>

OPXReachability::OPXReachability(QObject *parent)
    : QObject(parent)
{
}

void OPXReachability::setReachable(bool reachable)
{
    // Stored before the signal so that a slot asking isReachable() gets the new value. The signal
    // goes out even when the value is the same as before.
    m_reachable = reachable;
    Q_EMIT reachabilityChanged(reachable);
}

void OPXReachability::startNotifier()
{
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return;
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!information || !information->supports(QNetworkInformation::Feature::Reachability))
        return;
    // Online and Unknown count as reachable; Disconnected, Local and Site do not.
    const auto apply = [this](QNetworkInformation::Reachability reachability) {
        setReachable(reachability == QNetworkInformation::Reachability::Online
                     || reachability == QNetworkInformation::Reachability::Unknown);
    };
    connect(information, &QNetworkInformation::reachabilityChanged, this, apply);
    // Reports the present state once, from inside this call, so only slots connected beforehand
    // hear it.
    apply(information->reachability());
}

std::unique_ptr<OPXReachability> OPXReachability::forSystem()
{
    return std::make_unique<OPXReachability>();
}
