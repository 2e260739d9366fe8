/*
 * Wraps the stored folder list and adds a change signal, so that a view can refill itself.
 * Additions and removals go to the list, which saves them, and foldersChanged() follows only when
 * the list really changed; reading the settings again emits it regardless.
 */
#include "QVBinariesCutterPreferencesController.h"

#include "Platform/Foundation/UserDefaults.h"

QVBinariesCutterPreferencesController::QVBinariesCutterPreferencesController(QObject *parent)
    : QVBinariesCutterPreferencesController(tw::UserDefaults::standard(), parent)
{
}

QVBinariesCutterPreferencesController::QVBinariesCutterPreferencesController(tw::UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_folders(defaults, QStringLiteral("ListOfFoldersForSearchBinaries"))
{
    m_folders.load();
}

void QVBinariesCutterPreferencesController::readAndSetSettingsFromSavedSettings()
{
    m_folders.load();
    emit foldersChanged();
}

void QVBinariesCutterPreferencesController::saveSettings()
{
    m_folders.save();
}

bool QVBinariesCutterPreferencesController::addFolderForSearchBinaries(const QString &path)
{
    const bool added = m_folders.addFolder(path);
    if (added)
        emit foldersChanged();
    return added;
}

int QVBinariesCutterPreferencesController::removeFolderForSearchBinaries(int row)
{
    // The answered row cannot show whether a folder went: -1 stands for a row out of range as well
    // as for a removed last row. The sizes can.
    const qsizetype before = m_folders.folders().size();
    const int next = m_folders.removeFolderAt(row);
    if (m_folders.folders().size() != before)
        emit foldersChanged();
    return next;
}
