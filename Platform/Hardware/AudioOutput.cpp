#include "Platform/Hardware/AudioOutput.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <mutex>

namespace tw {
namespace {

void silentAlsaErrors(const char *, int, const char *, int, const char *, ...) {}

// An open simple mixer with its "Master"-like element; closed on scope exit.
class Mixer {
public:
    Mixer(const QString &card, const QString &element)
    {
        static std::once_flag once;
        // ALSA prints to standard error when no sound card exists; that is an answer here.
        std::call_once(once, [] { snd_lib_error_set_handler(silentAlsaErrors); });
        if (snd_mixer_open(&m_mixer, 0) < 0) {
            m_mixer = nullptr;
            return;
        }
        if (snd_mixer_attach(m_mixer, card.toUtf8().constData()) < 0
            || snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 || snd_mixer_load(m_mixer) < 0)
            return;
        snd_mixer_selem_id_t *id = nullptr;
        if (snd_mixer_selem_id_malloc(&id) < 0)
            return;
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, element.toUtf8().constData());
        m_element = snd_mixer_find_selem(m_mixer, id);
        snd_mixer_selem_id_free(id);
    }
    ~Mixer()
    {
        if (m_mixer)
            snd_mixer_close(m_mixer);
    }
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    snd_mixer_elem_t *element() const { return m_element; }
    bool hasVolume() const { return m_element && snd_mixer_selem_has_playback_volume(m_element); }
    bool hasSwitch() const { return m_element && snd_mixer_selem_has_playback_switch(m_element); }

private:
    snd_mixer_t *m_mixer = nullptr;
    snd_mixer_elem_t *m_element = nullptr;
};

} // namespace

AudioOutputLinux::AudioOutputLinux(QString card, QString element)
    : m_card(std::move(card))
    , m_element(std::move(element))
{
}

quint32 AudioOutputLinux::defaultOutputDevice() const
{
    return Mixer(m_card, m_element).element() ? 1 : 0;
}

bool AudioOutputLinux::hasProperty(quint32 device, AudioProperty property) const
{
    if (device != 1)
        return false;
    const Mixer mixer(m_card, m_element);
    return property == AudioProperty::Mute ? mixer.hasSwitch() : mixer.hasVolume();
}

bool AudioOutputLinux::isPropertySettable(quint32 device, AudioProperty property) const
{
    // A simple-mixer playback volume or switch can always be written.
    return hasProperty(device, property);
}

std::optional<float> AudioOutputLinux::virtualMasterVolume(quint32 device) const
{
    if (device != 1)
        return std::nullopt;
    const Mixer mixer(m_card, m_element);
    if (!mixer.hasVolume())
        return std::nullopt;
    long minimum = 0, maximum = 0, value = 0;
    if (snd_mixer_selem_get_playback_volume_range(mixer.element(), &minimum, &maximum) < 0 || maximum <= minimum)
        return std::nullopt;
    const auto channel = snd_mixer_selem_is_playback_mono(mixer.element()) ? SND_MIXER_SCHN_MONO
                                                                             : SND_MIXER_SCHN_FRONT_LEFT;
    if (snd_mixer_selem_get_playback_volume(mixer.element(), channel, &value) < 0)
        return std::nullopt;
    return float(double(value - minimum) / double(maximum - minimum));
}

bool AudioOutputLinux::setVirtualMasterVolume(quint32 device, float volume)
{
    if (device != 1)
        return false;
    const Mixer mixer(m_card, m_element);
    long minimum = 0, maximum = 0;
    if (!mixer.hasVolume() || snd_mixer_selem_get_playback_volume_range(mixer.element(), &minimum, &maximum) < 0)
        return false;
    const long value = minimum + std::lround(double(volume) * double(maximum - minimum));
    return snd_mixer_selem_set_playback_volume_all(mixer.element(), value) >= 0;
}

bool AudioOutputLinux::setMute(quint32 device, bool mute)
{
    if (device != 1)
        return false;
    const Mixer mixer(m_card, m_element);
    return mixer.hasSwitch() && snd_mixer_selem_set_playback_switch_all(mixer.element(), mute ? 0 : 1) >= 0;
}

quint32 AudioOutputFake::defaultOutputDevice() const
{
    QMutexLocker lock(&m_mutex);
    return m_device;
}

bool AudioOutputFake::hasProperty(quint32 device, AudioProperty property) const
{
    QMutexLocker lock(&m_mutex);
    return device != 0 && device == m_device && (property == AudioProperty::VirtualMasterVolume || m_hasMute);
}

bool AudioOutputFake::isPropertySettable(quint32 device, AudioProperty property) const
{
    return hasProperty(device, property);
}

std::optional<float> AudioOutputFake::virtualMasterVolume(quint32 device) const
{
    QMutexLocker lock(&m_mutex);
    return device == m_device ? m_volume : std::nullopt;
}

bool AudioOutputFake::setVirtualMasterVolume(quint32, float volume)
{
    QMutexLocker lock(&m_mutex);
    m_volume = volume;
    m_writes.append(QStringLiteral("vmvc=%1").arg(double(volume)));
    return true;
}

bool AudioOutputFake::setMute(quint32, bool mute)
{
    QMutexLocker lock(&m_mutex);
    m_muted = mute;
    m_writes.append(QStringLiteral("mute=%1").arg(mute ? 1 : 0));
    return true;
}

void AudioOutputFake::setDevice(quint32 device)
{
    QMutexLocker lock(&m_mutex);
    m_device = device;
}

void AudioOutputFake::setHasMute(bool hasMute)
{
    QMutexLocker lock(&m_mutex);
    m_hasMute = hasMute;
}

void AudioOutputFake::setVolumeReading(std::optional<float> volume)
{
    QMutexLocker lock(&m_mutex);
    m_volume = volume;
}

bool AudioOutputFake::muted() const
{
    QMutexLocker lock(&m_mutex);
    return m_muted;
}

QStringList AudioOutputFake::writes() const
{
    QMutexLocker lock(&m_mutex);
    return m_writes;
}

void AudioOutputFake::clearWrites()
{
    QMutexLocker lock(&m_mutex);
    m_writes.clear();
}

} // namespace tw
