/*
 * A start raises the count and a stop lowers it, then weighs the remaining count against settings
 * fetched at that moment. The mutex covers the count and the requester; the settings source is set
 * once at construction and called without it.
 */
#include "core/Preferences/OPXScanAttention.h"

OPXScanAttention::OPXScanAttention(SettingsSource settings, Requester requester)
    : m_settings(std::move(settings))
    , m_requester(std::move(requester))
{
}

void OPXScanAttention::setRequester(Requester requester)
{
    QMutexLocker lock(&m_mutex);
    m_requester = std::move(requester);
}

void OPXScanAttention::scanDidStart()
{
    QMutexLocker lock(&m_mutex);
    ++m_scanCount;
}

void OPXScanAttention::scanDidStop()
{
    quint64 running = 0;
    Requester requester;
    {
        QMutexLocker lock(&m_mutex);
        if (m_scanCount == 0)
            return;
        running = --m_scanCount;
        // Copied under the lock and called after it, so a requester may call scanCount() or
        // setRequester() without deadlock.
        requester = m_requester;
    }
    // Without a source the default settings apply, and they ask for nothing.
    const OPXScanAttentionSettings settings = m_settings ? m_settings() : OPXScanAttentionSettings();
    if (requester && shouldRequestAttention(settings, running))
        requester(settings.requestUserAttentionType);
}

quint64 OPXScanAttention::scanCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_scanCount;
}

bool OPXScanAttention::shouldRequestAttention(const OPXScanAttentionSettings &settings, quint64 runningAfterStop)
{
    if (!settings.requestsUserAttention)
        return false;
    if (settings.requestUserAttentionFrequency == 0)
        return true;
    // With two scans running, the first stop leaves 1 and stays silent; the second leaves 0 and
    // asks.
    return settings.requestUserAttentionFrequency == 1 && runningAfterStop == 0;
}
