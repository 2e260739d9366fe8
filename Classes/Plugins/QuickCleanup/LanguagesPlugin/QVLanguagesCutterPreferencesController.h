#pragma once
// What the languages cleaner may offer: the folders it searches for
// applications, and the languages it retains. A language is retained when the
// user marked it, or by default when an enabled keyboard layout belongs to it
// (default languages are never stored). Reading the layouts runs outside
// programs, so it waits until the retained list is first asked for or a
// refresh comes: setting up at start-up never does it. The language list
// itself (a display name for every language the system knows, sorted) is
// built the first time anything reads or changes it, so setting up loads
// only the folders.
//
// Settings: "ListOfFoldersForSearchLocalizableStrings" (keyed archive of the
// folder paths; the local Applications folder by default) and
// "ListOfLanguagesForRetainData" (keyed archive of the codes the user marked
// that are not default ones). Folder additions and removals are saved at
// once; marks when saveSettings() runs (the preferences facade calls it at
// quit).
//
// Logic only; the pane widget shows it. Main thread. The defaults object
// must outlive the controller.

#include "Classes/Plugins/QuickCleanup/BinariesCutter/OPXSearchFoldersList.h"
#include "OPXLanguagePreferenceItem.h"
#include "core/Preferences/OPXPreferencesPane.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

namespace tw {
class InputSources;
class UserDefaults;
}

class QVLanguagesCutterPreferencesController : public QObject, public OPXPreferencesPane {
    Q_OBJECT
public:
    // Over the standard defaults and the session's input sources.
    explicit QVLanguagesCutterPreferencesController(QObject *parent = nullptr);
    QVLanguagesCutterPreferencesController(tw::UserDefaults &defaults, std::shared_ptr<tw::InputSources> inputSources,
                                           QObject *parent = nullptr);
    ~QVLanguagesCutterPreferencesController() override;

    // Loads the settings; the language list is built and the default
    // languages are marked when first needed. Call once.
    void setUp();
    // Reads the session's keyboard layouts again: their languages become
    // retained by default; a language that was so only by default and is no
    // longer is retained again only when the user marked it (stored mark).
    // The pane calls it whenever it opens (a scan reads the layouts itself,
    // through retainedLanguagesReader()).
    void refreshDefaultLanguages();
    // The language codes of the enabled keyboard layouts of `sources`.
    static QSet<QString> keyboardLanguageCodes(const tw::InputSources *sources);

    // The codes of every retained language, in list order (reads the keyboard
    // layouts when no refresh has yet).
    QStringList listOfLocaleIdentifiersForRetain();
    // The same codes, for a scan to read on its own thread: the marks
    // (unsaved ones included) are taken now; the keyboard layouts and the
    // language codes are read when the reader runs, so making a scan neither
    // starts outside programs nor builds the language list. A marked language
    // that is retained only by a layout no longer enabled stays retained when
    // its mark is stored, as after a refresh.
    std::function<QSet<QString>()> retainedLanguagesReader() const;
    // The code of every language of the available locales (no names, any order).
    static QStringList availableLanguageCodes();
    QStringList listOfFoldersForSearchLocalizableStrings() const { return m_folders.folders(); }

    // The language list, built on first use (empty before setUp).
    const QList<OPXLanguagePreferenceItem> &content() const;
    void setNeedToRetain(int row, bool retain);

    void saveSettings() override;
    void readAndSetSettingsFromSavedSettings();
    // Re-applies the stored marks (never clears one).
    void updateListOfRetainedObjects();

    // Marks the languages of the enabled keyboard layouts as retained by
    // default and answers their rows.
    QList<int> defaultLanguagesListForRetain();
    QSet<QString> localizationIdentifiersOfInputSourcesOfMac() const;
    // Rows whose code shares its first two letters (ignoring case) with one of the codes.
    QList<int> similarLocalizationItems(const QSet<QString> &codes) const;
    QList<int> similarLocalizationItemsForIdentifier(const QString &code) const;

    // One item per language code of the available locales, sorted by name.
    static QList<OPXLanguagePreferenceItem> availableLocaleIdentifiersEditedByMe();
    static QString keyboardLayoutForInputSource(const QString &inputSourceIdentifier);
    static const QHash<QString, QString> &keyboardLayoutMappings();
    static QString defaultKeyboardLayout() { return QStringLiteral("en"); }

    // Folder list: add (saved even when already listed) and remove (answers
    // the row to select next).
    bool addFolderForSearchLocalizableStrings(const QString &path);
    int removeFolderForSearchLocalizableStrings(int row);

signals:
    void contentChanged();
    void foldersChanged();

private:
    // Builds the language list with the stored marks, once (after setUp).
    void buildContent() const;
    QSet<QString> storedMarks() const;

    tw::UserDefaults &m_defaults;
    std::shared_ptr<tw::InputSources> m_inputSources;
    OPXSearchFoldersList m_folders;
    mutable QList<OPXLanguagePreferenceItem> m_content;
    bool m_setUp = false;
    mutable bool m_contentBuilt = false;
    bool m_defaultLanguagesRead = false;
};
