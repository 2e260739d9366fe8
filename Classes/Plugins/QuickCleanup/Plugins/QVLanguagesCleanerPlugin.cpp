/*
 * Describes the language cleaner to the Quick Cleanup screen and builds its two operations, one
 * that scans and one that removes. The backup switch lives in the preferences controller, so each
 * use asks for that controller again and copes with its absence. createOperation() gives a fresh
 * scan operation its folders and the languages to keep.
 */
#include "QVLanguagesCleanerPlugin.h"

#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/OPXLanguageCleanupOperation.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/OPXLanguagesRemovingOperation.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/QVLanguagesCutterPreferencesController.h"
#include "Platform/Desktop/InputSources.h"
#include "Platform/Foundation/StringTable.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"

QVLanguagesCleanerPlugin::QVLanguagesCleanerPlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString QVLanguagesCleanerPlugin::identifier() const
{
    return kOPXLanguagesCleanerIdentifier;
}

QString QVLanguagesCleanerPlugin::name() const
{
    return tw::localizedString(QStringLiteral("11xx00xx11-name"));
}

QString QVLanguagesCleanerPlugin::iconName() const
{
    return QStringLiteral("Language-cleaner_128");
}

QString QVLanguagesCleanerPlugin::info() const
{
    return tw::localizedString(QStringLiteral("LanguageCleanup.Tooltip"));
}

QString QVLanguagesCleanerPlugin::description() const
{
    return tw::localizedString(QStringLiteral("Remove unneeded interface languages"));
}

// Without a preferences controller the answer is false, and setDoesBackup() then drops the new
// value, since this class stores no copy of the switch.
bool QVLanguagesCleanerPlugin::doesBackup() const
{
    QVPellamyPreferencesController *preferences = preferencesController();
    return preferences && preferences->needToCreateBackupsForLanguagesCutterPlugin();
}

void QVLanguagesCleanerPlugin::setDoesBackup(bool doesBackup)
{
    if (QVPellamyPreferencesController *preferences = preferencesController())
        preferences->setNeedToCreateBackupsForLanguagesCutterPlugin(doesBackup);
}

std::shared_ptr<OPXQuickCleanupOperation> QVLanguagesCleanerPlugin::createOperation() const
{
    auto operation = std::make_shared<OPXLanguageCleanupOperation>();
    operation->setBlackListOfBundles({QStringLiteral("com.apple.*")});
    // With neither a pane nor a preferences controller, the operation is returned with its black
    // list alone: no folders and no languages to keep are set on it.
    QVPellamyPreferencesController *preferences = preferencesController();
    // The pane's lists when the preferences window has set it up, else the
    // stored ones.
    auto *pane = preferences ? dynamic_cast<QVLanguagesCutterPreferencesController *>(
                                   preferences->pane(QVPellamyPreferencesController::Pane::LanguagesCutter))
                             : nullptr;
    // The keyboard layouts are read afresh at every scan, on the scan's own
    // thread: they come from outside programs, and a scan starts with the
    // first window.
    if (pane) {
        operation->setListOfSearchableFolders(pane->listOfFoldersForSearchLocalizableStrings());
        // No separate stop list is set here, unlike in the stored case below: the pane's reader is
        // the one source of languages to keep.
        operation->setAdditionalStopListReader(pane->retainedLanguagesReader());
    } else if (preferences) {
        operation->setListOfSearchableFolders(preferences->listOfFoldersForSearchLocalizableStrings());
        operation->setStopListOfLocaleIdentifiers(preferences->listOfLocaleIdentifiersForRetain());
        // The lambda holds its own handle to the input sources and does not capture this plugin,
        // because it runs later and on another thread.
        operation->setAdditionalStopListReader([sources = tw::InputSources::shared()] {
            return QVLanguagesCutterPreferencesController::keyboardLanguageCodes(sources.get());
        });
    }
    return operation;
}

// Replaces the base class's removing operation without calling it, so setup done there does not
// reach this one.
std::shared_ptr<OPXBaseRemovingOperation> QVLanguagesCleanerPlugin::createRemovingOperation() const
{
    return std::make_shared<OPXLanguagesRemovingOperation>();
}
