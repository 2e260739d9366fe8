#pragma once
// Wi-Fi power. interfaceNames() lists the wireless network interfaces
// (<sys>/class/net/* with "wireless" or "phy80211"); powerOn() and setPower()
// switch the radio. The Linux implementation asks NetworkManager
// (WirelessEnabled) when it runs on the system bus, otherwise the kernel's
// rfkill switches; `useSystemBus` false keeps it to rfkill (tests). No state;
// any thread.

#include <QMutex>
#include <QStringList>

namespace tw {

class WiFiPower {
public:
    virtual ~WiFiPower() = default;
    virtual QStringList interfaceNames() const = 0;
    virtual bool powerOn() const = 0;
    virtual void setPower(bool on) = 0;
};

class WiFiPowerLinux final : public WiFiPower {
public:
    explicit WiFiPowerLinux(bool useSystemBus = true) : m_useSystemBus(useSystemBus) {}
    QStringList interfaceNames() const override;
    bool powerOn() const override;
    void setPower(bool on) override;

private:
    bool m_useSystemBus;
};

class WiFiPowerFake final : public WiFiPower {
public:
    QStringList interfaceNames() const override;
    bool powerOn() const override;
    void setPower(bool on) override;
    void setInterfaceNames(const QStringList &names);
    int setPowerCalls() const;

private:
    mutable QMutex m_mutex;
    QStringList m_names;
    bool m_on = false;
    int m_setCalls = 0;
};

} // namespace tw
