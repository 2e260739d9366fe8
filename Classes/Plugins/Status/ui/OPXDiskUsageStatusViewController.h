#pragma once
// The disk-space bar of the startup volume "/": used space (size - free -
// junk), the junk Quick Cleanup found (the driver's itemsSize) and free
// space, with a legend entry each: "Used Space: 120 GB", or "Unknown" for a
// size of 0. A non-zero junk below 1 % of the volume is drawn as 1 % (taken
// from the used part); the legend keeps the true sizes. Refreshes on every
// "PluginDidStart" and "PluginDidStop".
// Main thread only.

#include "Classes/Plugins/QuickCleanup/ui/OPXBaseStatusViewController.h"

#include <QString>
#include <QStringList>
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

    // The three true sizes of a volume with `junk` bytes of junk.
    static Parts legendPartsFor(const Volume &volume, quint64 junk);
    // The three drawn sizes.
    static Parts partsFor(const Volume &volume, quint64 junk);
    // A legend entry: the label, a space and the size (base 1000), or
    // "Unknown" for 0.
    static QString legendTitle(const QString &label, double bytes);
    Parts parts() const { return m_parts; }
    QStringList legendTitles() const;

private:
    VolumeSource m_volumeSource;
    Parts m_parts;
    QString m_usedLabel, m_junkLabel, m_freeLabel;
    QBarSet *m_used = nullptr;
    QBarSet *m_junk = nullptr;
    QBarSet *m_free = nullptr;
};
