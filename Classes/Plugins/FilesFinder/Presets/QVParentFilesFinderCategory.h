#pragma once
// A group of files finder presets: Video (kind 0), Audio (1), Other (2) or
// Custom Presets (3). The group owns its presets (childObjects) and sets
// itself as the parent of each preset it decodes. Main thread.
//
// Archive keys: "filesFinderCategory" (32-bit integer), "childObjects",
// "name". Decoding fails when childObjects holds anything but presets.

#include "Classes/Plugins/FilesFinder/Presets/QVChildFilesFinderCategory.h"

class QVParentFilesFinderCategory : public tw::Archivable,
                                    public std::enable_shared_from_this<QVParentFilesFinderCategory> {
public:
    using Ptr = std::shared_ptr<QVParentFilesFinderCategory>;

    enum Kind : quint64 { Video = 0, Audio = 1, Other = 2, CustomPresets = 3 };

    static Ptr create() { return std::make_shared<QVParentFilesFinderCategory>(); }

    QList<QVChildFilesFinderCategory::Ptr> childObjects;
    QString name;
    quint64 filesFinderCategory = 0;

    // Appends the preset and makes this group its parent.
    void addChild(const QVChildFilesFinderCategory::Ptr &child);

    QString localizedName() const;
    bool isCustomPressets() const { return filesFinderCategory == CustomPresets; }

    QString className() const override { return QStringLiteral("QVParentFilesFinderCategory"); }
    void encode(tw::KeyedArchiver &archiver) const override;
    static void registerArchiveClasses();
};
