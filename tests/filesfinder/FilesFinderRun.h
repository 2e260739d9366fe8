#pragma once
// Files Finder as its user drives it, for tests of the whole tool.
// Header-only.

#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"

#include <QDir>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

namespace tw::test {

// Searches with `preset` and answers what it found, by path relative to `home`.
inline QStringList searchWithPreset(QVFilesFinderPlugin &tool, const QVFilesFinderModel::PresetPtr &preset, const QString &home)
{
    tool.selectPreset(preset);
    QSignalSpy finished(&tool, &QVFilesFinderPlugin::scanFinished);
    tool.startScanAction();
    EXPECT_TRUE(finished.count() == 1 || finished.wait(30000));
    QStringList found;
    for (const auto &item : preset->files)
        found.append(QDir(home).relativeFilePath(item->path()));
    found.sort();
    return found;
}

} // namespace tw::test
