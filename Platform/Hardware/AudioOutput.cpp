/*
 * Reads and sets the master volume and mute of an output device, either through ALSA's simple
 * mixer or against values held in memory. Alsa is a table of function pointers filled once per
 * process, and Mixer uses it to open a card, find one element and close the card again.
 * AudioOutputLinux keeps no mixer between calls: each call that gets past its device check builds
 * a Mixer on the stack, tests the element and then reads or writes it. AudioOutputFake answers
 * from fields guarded by one mutex and logs the writes it receives.
 */
#include "Platform/Hardware/AudioOutput.h"

#include "Platform/Foundation/SystemLibrary.h"

#include <alsa/asoundlib.h>

#include <cmath>

namespace tw {
namespace {

void silentAlsaErrors(const char *, int, const char *, int, const char *, ...) {}

// The simple-mixer functions of the system's libasound, loaded on the first
// call (only the battery tools ask for the volume).
struct Alsa {
    // Taking the type from the ALSA header keeps each pointer's signature exact. The operand of
    // decltype is not evaluated, so none of these lines makes the program link against libasound.
    decltype(&snd_lib_error_set_handler) setErrorHandler;
    decltype(&snd_mixer_open) open;
    decltype(&snd_mixer_attach) attach;
    decltype(&snd_mixer_selem_register) registerSimple;
    decltype(&snd_mixer_load) load;
    decltype(&snd_mixer_close) close;
    decltype(&snd_mixer_selem_id_malloc) idMalloc;
    decltype(&snd_mixer_selem_id_free) idFree;
    decltype(&snd_mixer_selem_id_set_index) idSetIndex;
    decltype(&snd_mixer_selem_id_set_name) idSetName;
    decltype(&snd_mixer_find_selem) find;
    decltype(&snd_mixer_selem_has_playback_volume) hasPlaybackVolume;
    decltype(&snd_mixer_selem_has_playback_switch) hasPlaybackSwitch;
    decltype(&snd_mixer_selem_is_playback_mono) isPlaybackMono;
    decltype(&snd_mixer_selem_get_playback_volume_range) getPlaybackVolumeRange;
    decltype(&snd_mixer_selem_get_playback_volume) getPlaybackVolume;
    decltype(&snd_mixer_selem_set_playback_volume_all) setPlaybackVolumeAll;
    decltype(&snd_mixer_selem_set_playback_switch_all) setPlaybackSwitchAll;

    // Null, with one warning naming the library, when it cannot be used: the
    // output then has no device.
    static const Alsa *get()
    {
        // The static is initialised once, even when several threads arrive together. A null result
        // is kept too, so a failed load is neither retried nor warned about again.
        static const Alsa *const loaded = []() -> const Alsa * {
            // Both objects are static because the returned table and the functions it points to
            // must outlive this lambda.
            static SystemLibrary library("libasound.so.2");
            static Alsa alsa;
            library.resolve(alsa.setErrorHandler, "snd_lib_error_set_handler");
            library.resolve(alsa.open, "snd_mixer_open");
            library.resolve(alsa.attach, "snd_mixer_attach");
            library.resolve(alsa.registerSimple, "snd_mixer_selem_register");
            library.resolve(alsa.load, "snd_mixer_load");
            library.resolve(alsa.close, "snd_mixer_close");
            library.resolve(alsa.idMalloc, "snd_mixer_selem_id_malloc");
            library.resolve(alsa.idFree, "snd_mixer_selem_id_free");
            library.resolve(alsa.idSetIndex, "snd_mixer_selem_id_set_index");
            library.resolve(alsa.idSetName, "snd_mixer_selem_id_set_name");
            library.resolve(alsa.find, "snd_mixer_find_selem");
            library.resolve(alsa.hasPlaybackVolume, "snd_mixer_selem_has_playback_volume");
            library.resolve(alsa.hasPlaybackSwitch, "snd_mixer_selem_has_playback_switch");
            library.resolve(alsa.isPlaybackMono, "snd_mixer_selem_is_playback_mono");
            library.resolve(alsa.getPlaybackVolumeRange, "snd_mixer_selem_get_playback_volume_range");
            library.resolve(alsa.getPlaybackVolume, "snd_mixer_selem_get_playback_volume");
            library.resolve(alsa.setPlaybackVolumeAll, "snd_mixer_selem_set_playback_volume_all");
            library.resolve(alsa.setPlaybackSwitchAll, "snd_mixer_selem_set_playback_switch_all");
            // The resolve calls above are not checked one by one; this test decides for the whole
            // table and must come before the first call through it.
            if (!library.isUsable()) {
                qWarning("AudioOutput: no output volume: %s", qPrintable(library.errorString()));
                return nullptr;
            }
            // ALSA prints to standard error when no sound card exists; that is an answer here.
            alsa.setErrorHandler(silentAlsaErrors);
            return &alsa;
        }();
        return loaded;
    }
};

// An open simple mixer with its "Master"-like element; closed on scope exit.
// Without libasound it has no element.
class Mixer {
public:
    // Each failure just returns and leaves m_element null, which is how callers learn of it. The
    // constructor still completes, so the destructor closes a mixer that was opened before a later
    // step failed.
    Mixer(const QString &card, const QString &element)
        : m_alsa(Alsa::get())
    {
        if (!m_alsa)
            return;
        if (m_alsa->open(&m_mixer, 0) < 0) {
            // Keeps the destructor from closing a handle that was never opened.
            m_mixer = nullptr;
            return;
        }
        // The order matters: elements appear only once the card is attached, the simple element
        // class is registered and the mixer is loaded, so the search below has to come last.
        if (m_alsa->attach(m_mixer, card.toUtf8().constData()) < 0
            || m_alsa->registerSimple(m_mixer, nullptr, nullptr) < 0 || m_alsa->load(m_mixer) < 0)
            return;
        snd_mixer_selem_id_t *id = nullptr;
        if (m_alsa->idMalloc(&id) < 0)
            return;
        m_alsa->idSetIndex(id, 0);
        m_alsa->idSetName(id, element.toUtf8().constData());
        // The element belongs to the mixer: it is not freed separately and is valid only until the
        // mixer is closed. No match gives null.
        m_element = m_alsa->find(m_mixer, id);
        m_alsa->idFree(id);
    }
    ~Mixer()
    {
        if (m_mixer)
            m_alsa->close(m_mixer);
    }
    // A copy would close the same handle twice.
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    // Null when there is no element (nor libasound); the library's functions
    // are only used once an element was found.
    snd_mixer_elem_t *element() const { return m_element; }
    // Call only after element(), hasVolume() or hasSwitch() has succeeded, since m_alsa may be
    // null otherwise.
    const Alsa &alsa() const { return *m_alsa; }
    bool hasVolume() const { return m_element && m_alsa->hasPlaybackVolume(m_element); }
    bool hasSwitch() const { return m_element && m_alsa->hasPlaybackSwitch(m_element); }

private:
    const Alsa *m_alsa;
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
    // The temporary Mixer lives until the end of this statement, long enough for the null test.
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
    // An empty range has no scale and would make the division below divide by zero.
    if (mixer.alsa().getPlaybackVolumeRange(mixer.element(), &minimum, &maximum) < 0 || maximum <= minimum)
        return std::nullopt;
    // One channel stands for the whole element, so a differing right channel does not show in the
    // result.
    const auto channel = mixer.alsa().isPlaybackMono(mixer.element()) ? SND_MIXER_SCHN_MONO
                                                                             : SND_MIXER_SCHN_FRONT_LEFT;
    if (mixer.alsa().getPlaybackVolume(mixer.element(), channel, &value) < 0)
        return std::nullopt;
    // With a range of 0 to 64, a value of 48 gives 0.75.
    return float(double(value - minimum) / double(maximum - minimum));
}

bool AudioOutputLinux::setVirtualMasterVolume(quint32 device, float volume)
{
    if (device != 1)
        return false;
    const Mixer mixer(m_card, m_element);
    long minimum = 0, maximum = 0;
    if (!mixer.hasVolume() || mixer.alsa().getPlaybackVolumeRange(mixer.element(), &minimum, &maximum) < 0)
        return false;
    // Rounds to the nearest mixer step: with a range of 0 to 31, a volume of 0.5 gives 15.5 and
    // writes 16, which reads back as about 0.516.
    const long value = minimum + std::lround(double(volume) * double(maximum - minimum));
    return mixer.alsa().setPlaybackVolumeAll(mixer.element(), value) >= 0;
}

bool AudioOutputLinux::setMute(quint32 device, bool mute)
{
    if (device != 1)
        return false;
    const Mixer mixer(m_card, m_element);
    // The switch is the inverse of mute: muting writes 0, unmuting writes 1.
    return mixer.hasSwitch() && mixer.alsa().setPlaybackSwitchAll(mixer.element(), mute ? 0 : 1) >= 0;
}

quint32 AudioOutputFake::defaultOutputDevice() const
{
    QMutexLocker lock(&m_mutex);
    return m_device;
}

bool AudioOutputFake::hasProperty(quint32 device, AudioProperty property) const
{
    QMutexLocker lock(&m_mutex);
    // Device 0 has no properties, even while it is the current device.
    return device != 0 && device == m_device && (property == AudioProperty::VirtualMasterVolume || m_hasMute);
}

bool AudioOutputFake::isPropertySettable(quint32 device, AudioProperty property) const
{
    // Takes no lock here: hasProperty locks the same non-recursive mutex, so locking first would
    // deadlock.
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
    // Logged under the same lock as the change, so log order matches the order of changes. A
    // volume of 0.25 is logged as "vmvc=0.25".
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
    // Sets the reading without logging it; nullopt imitates a device whose volume cannot be read.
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
    // Empties only the log; the volume and mute state stay as last set.
    m_writes.clear();
}

} // namespace tw
