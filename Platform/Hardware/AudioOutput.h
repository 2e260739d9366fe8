#pragma once
// The default output device's master volume and mute, shaped like the audio
// hardware services the battery tools expect: a default output device
// identifier (0 when there is none) and two properties of it, the virtual
// master volume (0 to 1) and the mute switch, each present or not and
// settable or not.
//
// The Linux implementation is the ALSA simple mixer of the "default" device,
// element "Master": its playback volume (scaled linearly over the element's
// range) and its playback switch (on = not muted). The device identifier is 1
// when that element exists. Every call opens the mixer afresh; any thread.
// The system's libasound is loaded on the first call; where it cannot be, a
// warning names it and there is no device (identifier 0).

#include <QMutex>
#include <QStringList>

#include <optional>

namespace tw {

enum class AudioProperty { VirtualMasterVolume, Mute };

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual quint32 defaultOutputDevice() const = 0;
    virtual bool hasProperty(quint32 device, AudioProperty property) const = 0;
    virtual bool isPropertySettable(quint32 device, AudioProperty property) const = 0;
    virtual std::optional<float> virtualMasterVolume(quint32 device) const = 0;
    virtual bool setVirtualMasterVolume(quint32 device, float volume) = 0;
    virtual bool setMute(quint32 device, bool mute) = 0;
};

class AudioOutputLinux final : public AudioOutput {
public:
    explicit AudioOutputLinux(QString card = QStringLiteral("default"), QString element = QStringLiteral("Master"));
    quint32 defaultOutputDevice() const override;
    bool hasProperty(quint32 device, AudioProperty property) const override;
    bool isPropertySettable(quint32 device, AudioProperty property) const override;
    std::optional<float> virtualMasterVolume(quint32 device) const override;
    bool setVirtualMasterVolume(quint32 device, float volume) override;
    bool setMute(quint32 device, bool mute) override;

private:
    QString m_card;
    QString m_element;
};

// Records every write as "mute=<0|1>" or "vmvc=<value>", in order.
class AudioOutputFake final : public AudioOutput {
public:
    quint32 defaultOutputDevice() const override;
    bool hasProperty(quint32 device, AudioProperty property) const override;
    bool isPropertySettable(quint32 device, AudioProperty property) const override;
    std::optional<float> virtualMasterVolume(quint32 device) const override;
    bool setVirtualMasterVolume(quint32 device, float volume) override;
    bool setMute(quint32 device, bool mute) override;

    void setDevice(quint32 device);
    void setHasMute(bool hasMute);
    void setVolumeReading(std::optional<float> volume);
    bool muted() const;
    QStringList writes() const;
    void clearWrites();

private:
    mutable QMutex m_mutex;
    quint32 m_device = 1;
    bool m_hasMute = true;
    bool m_muted = false;
    std::optional<float> m_volume = 0.5f;
    QStringList m_writes;
};

} // namespace tw
