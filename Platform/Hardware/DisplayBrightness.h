#pragma once
// Display brightness, shaped like the display services the battery tools
// expect: a list of active display identifiers (at most `maxDisplays`), each
// with or without a current mode, whose "brightness" parameter (0 to 1) can
// be read and set. Calls answer 0 on success or a non-zero error code.
//
// The Linux implementation stands each backlight device of
// <sys>/class/backlight (sorted by name, at most 16) for a display; its
// identifier is its index in that order. Brightness is brightness /
// max_brightness; setting it asks logind (Session.SetBrightness on the
// system bus) and falls back to writing the sysfs file. A device whose files
// cannot be read (or whose maximum is 0) fails the read. `useSystemBus`
// false writes sysfs only (tests). No state; any thread.

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

namespace tw {

inline constexpr int kDisplayErrorFailure = 1000;
inline constexpr int kDisplayErrorIllegalArgument = 1001;

class DisplayBrightness {
public:
    virtual ~DisplayBrightness() = default;
    virtual int activeDisplays(int maxDisplays, QList<quint32> *displays) const = 0;
    virtual bool hasCurrentMode(quint32 display) const = 0;
    virtual int brightness(quint32 display, float *value) const = 0;
    virtual int setBrightness(quint32 display, float value) = 0;
};

class DisplayBrightnessLinux final : public DisplayBrightness {
public:
    explicit DisplayBrightnessLinux(bool useSystemBus = true) : m_useSystemBus(useSystemBus) {}
    int activeDisplays(int maxDisplays, QList<quint32> *displays) const override;
    bool hasCurrentMode(quint32 display) const override;
    int brightness(quint32 display, float *value) const override;
    int setBrightness(quint32 display, float value) override;

private:
    QString devicePath(quint32 display) const;
    bool m_useSystemBus;
};

class DisplayBrightnessFake final : public DisplayBrightness {
public:
    struct Display {
        bool hasMode = true;
        bool readable = true;
        bool writable = true;
        float brightness = 0;
    };
    int activeDisplays(int maxDisplays, QList<quint32> *displays) const override;
    bool hasCurrentMode(quint32 display) const override;
    int brightness(quint32 display, float *value) const override;
    int setBrightness(quint32 display, float value) override;

    void setDisplays(const QMap<quint32, Display> &displays);
    QMap<quint32, Display> displays() const;
    void setListError(int error);

private:
    mutable QMutex m_mutex;
    QMap<quint32, Display> m_displays;
    int m_listError = 0;
};

} // namespace tw
