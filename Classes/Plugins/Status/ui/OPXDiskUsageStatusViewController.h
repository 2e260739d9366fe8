#pragma once
// The disk-space bar of the startup volume (tw::startupVolumeFigures): used space (df's "Used"
// less the junk, never below 0), the junk Quick Cleanup found (the driver's
// itemsSize once its scan has completed, the last completed scan's result
// before that) and free space, the space available to the user (df's
// "Avail"), in green, red and white, with a legend entry each: the label in
// bold, then the size ("Used Space: 120 GB"), or "Unknown" for a size of 0.
// The bar's whole is Used + Avail, as df's "Use%" is; the blocks reserved for
// root are in neither. Every figure is written in one unit base (1000). A
// non-zero junk below 1 % of the whole is drawn as 1 % (taken from the used
// part); the legend keeps the true sizes. Refreshes on every
// "PluginDidStart" and "PluginDidStop", when a clean-up changes the junk
// found, and whenever the Status screen shows or a volume comes or goes
// while it shows (QVStatusPlugin).
// Main thread only.

#include "Classes/Plugins/QuickCleanup/ui/OPXBaseStatusViewController.h"
#include "Platform/Hardware/DiskFigures.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QBarSet;
class QGraphicsRectItem;
class QGraphicsTextItem;

class OPXDiskUsageStatusViewController : public OPXBaseStatusViewController {
    Q_OBJECT

public:
    // As df gives them: size, "Used" and "Avail".
    struct Volume {
        quint64 size = 0;
        quint64 free = 0;
        quint64 used = 0;
        quint64 whole() const { return used + free; }
    };
    struct Parts {
        double used = 0;
        double junk = 0;
        double free = 0;
    };
    // Where the volume facts come from (the startup volume by default; tests
    // set their own).
    using VolumeSource = std::function<Volume()>;

    explicit OPXDiskUsageStatusViewController(QObject *parent = nullptr);
    ~OPXDiskUsageStatusViewController() override;

    void setVolumeSource(VolumeSource source) { m_volumeSource = std::move(source); }
    void update() override;

    // The three true sizes of a volume with `junk` bytes of junk.
    static Parts legendPartsFor(const Volume &volume, quint64 junk);
    // The three drawn sizes.
    static Parts partsFor(const Volume &volume, quint64 junk);
    // The unit base of every disk figure (LUNByteCountFormatter count style).
    static constexpr qint64 kByteCountStyle = 0;
    static QString byteCountText(double bytes);
    // A legend entry: the label, a space and the size, or "Unknown" for 0;
    // plain, and as shown (the label bold).
    static QString legendTitle(const QString &label, double bytes);
    static QString attributedLegendTitle(const QString &label, double bytes);
    // Used, junk and free.
    static QList<QColor> segmentColors();
    // The bar's axis: 0.1 % of the volume's size of margin at each end.
    struct Range {
        double from = 0;
        double to = 0;
    };
    static Range rangeFor(quint64 total);
    // The volume as the source gives it now, and the junk figure shown.
    Volume volume() const;
    quint64 junkSize() const;
    Parts parts() const { return m_parts; }
    QStringList legendTitles() const;
    QStringList legendTitlesHtml() const;

private:
    static constexpr int kLegendRowHeight = 30;
    static QString legendSize(double bytes);
    void layoutLegend();

    QList<QGraphicsRectItem *> m_legendSwatches;
    QList<QGraphicsTextItem *> m_legendTexts;
    VolumeSource m_volumeSource;
    Parts m_parts;
    QString m_usedLabel, m_junkLabel, m_freeLabel;
    QBarSet *m_used = nullptr;
    QBarSet *m_junk = nullptr;
    QBarSet *m_free = nullptr;
};
