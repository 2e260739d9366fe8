#pragma once
// The photo-cache scan: for each direct entry of the user's Pictures folder
// (a photo library, typically), an "iPod Photo Cache" folder inside it is
// reported as one unmarked item named after the entry and sized by everything
// inside the cache folder. Every entry advances the progress, whether it holds
// a cache or not.

#include "OPXQuickCleanupOperation.h"

#include <QString>

class OPXiOSPhotoCacheSearchOperation : public OPXQuickCleanupOperation {
public:
    OPXiOSPhotoCacheSearchOperation();
    // Looks into another folder instead of ~/Pictures.
    explicit OPXiOSPhotoCacheSearchOperation(const QString &picturesFolder);

    static QString picturesFolder();

protected:
    void run() override;

private:
    const QString m_pictures;
};
