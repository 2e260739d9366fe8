/*
 * Connects the binaries scan and its thinning removal to the application's preferences. The backup
 * switch and the folders to search both come from the preferences controller, which may be absent,
 * so each use tests it first. createOperation() hands the folder list to the scan before returning
 * it, and createRemovingOperation() supplies the matching removal.
 */
#include "QVBinariesCutterPlugin.h"

#include "Classes/Plugins/QuickCleanup/BinariesCutter/OPXBinariesCutterCleanupOperation.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/OPXBinariesCutterScanOperation.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/QVBinariesCutterPreferencesController.h"
#include "Platform/Foundation/StringTable.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"

QVBinariesCutterPlugin::QVBinariesCutterPlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString QVBinariesCutterPlugin::identifier() const
{
    return kOPXBinariesCleanerIdentifier;
}

QString QVBinariesCutterPlugin::name() const
{
    // An opaque key of the string table; it has to match the table exactly.
    return tw::localizedString(QStringLiteral("44xx00xx44-name"));
}

QString QVBinariesCutterPlugin::iconName() const
{
    return QStringLiteral("Binaries-cutter_128");
}

QString QVBinariesCutterPlugin::info() const
{
    return tw::localizedString(QStringLiteral("BinariesCleanup.Tooltip"));
}

QString QVBinariesCutterPlugin::description() const
{
    return tw::localizedString(QStringLiteral("Remove unneeded parts of applications"));
}

bool QVBinariesCutterPlugin::doesBackup() const
{
    QVPellamyPreferencesController *preferences = preferencesController();
    // Without a controller the answer is false, so no backup is asked for.
    return preferences && preferences->needToCreateBackupsForBinariesCutterPlugin();
}

void QVBinariesCutterPlugin::setDoesBackup(bool doesBackup)
{
    // Without a controller there is nowhere to keep the choice, and the call does nothing.
    if (QVPellamyPreferencesController *preferences = preferencesController())
        preferences->setNeedToCreateBackupsForBinariesCutterPlugin(doesBackup);
}

std::shared_ptr<OPXQuickCleanupOperation> QVBinariesCutterPlugin::createOperation() const
{
    auto operation = std::make_shared<OPXBinariesCutterScanOperation>();
    QVPellamyPreferencesController *preferences = preferencesController();
    // The pane's list when the preferences window has set it up, else the
    // stored one.
    auto *pane = preferences ? dynamic_cast<QVBinariesCutterPreferencesController *>(
                                   preferences->pane(QVPellamyPreferencesController::Pane::BinariesCutter))
                             : nullptr;
    // The cast gives null both for a pane that is not there and for one of another type, and
    // either case falls through to the stored list. With no controller at all the operation keeps
    // the list it was constructed with.
    if (pane)
        operation->setListOfFoldersForSearchBinaries(pane->listOfFoldersForSearchBinaries());
    else if (preferences)
        operation->setListOfFoldersForSearchBinaries(preferences->listOfFoldersForSearchBinaries());
    return operation;
}

std::shared_ptr<OPXBaseRemovingOperation> QVBinariesCutterPlugin::createRemovingOperation() const
{
    // Items of this scan are bundles to be thinned, not deleted, so the standard removal would not
    // do.
    return std::make_shared<OPXBinariesCutterCleanupOperation>();
}
