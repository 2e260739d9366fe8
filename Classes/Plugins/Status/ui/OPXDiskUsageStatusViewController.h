#pragma once
// The disk-space bar of the startup volume "/": used space (size - free -
// junk), the junk Quick Cleanup found (the driver's itemsSize) and free
// space, with legends. A non-zero junk below 1 % of the volume is drawn as
// 1 %. Refreshes on every "PluginDidStart" and "PluginDidStop".
// Main thread only.

#include "Classes/Plugins/QuickCleanup/ui/OPXBaseStatusViewController.h"

#include <QString>
#include <functional>

class QBarSet;

class OPXDiskUsageStatusViewController : public OPXBaseStatusViewController {
    Q_OBJECT

public:
    struct Volume {
        quint64 size = 0;
        quint64 free = 0;
    };
    struct Parts {
        double used = 0;
        double junk = 0;
        double free = 0;
    };
    // Where the volume facts come from ("/" by default; tests set their own).
    using VolumeSource = std::function<Volume()>;

    explicit OPXDiskUsageStatusViewController(QObject *parent = nullptr);
    ~OPXDiskUsageStatusViewController() override;

    void setVolumeSource(VolumeSource source) { m_volumeSource = std::move(source); }
    void update() override;

    // The three drawn values of a volume with `junk` bytes of junk.
    static Parts partsFor(const Volume &volume, quint64 junk);
    Parts parts() const { return m_parts; }

private:
    VolumeSource m_volumeSource;
    Parts m_parts;
    QBarSet *m_used = nullptr;
    QBarSet *m_junk = nullptr;
    QBarSet *m_free = nullptr;
};
