/*
 * Works out which languages the cleaner must keep, by joining the user's stored marks with the
 * languages of the enabled keyboard layouts, and holds the folders to search. After setUp(),
 * buildContent() makes the language list on first use, and refreshDefaultLanguages() lays the
 * keyboard languages over it. saveSettings() writes back the marks of the items that are not
 * defaults. A scan does not use the list: it runs the function from retainedLanguagesReader(),
 * which carries its own copy of the marks.
 */
#include "QVLanguagesCutterPreferencesController.h"

#include "OPXLanguageNames.h"
#include "Platform/Desktop/InputSources.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

const QString kFoldersKey = QStringLiteral("ListOfFoldersForSearchLocalizableStrings");
const QString kRetainKey = QStringLiteral("ListOfLanguagesForRetainData");

// Languages belong together when their codes share the first two letters
// (ignoring case): a keyboard layout's language retains all of them.
QString languageFamily(const QString &code)
{
    // "pt" and "pt_BR" both give "pt". Longer codes are cut as well, so "haw" gives "ha" and a
    // Hawaiian layout also retains a language coded "ha".
    return code.left(2).toLower();
}

} // namespace

QVLanguagesCutterPreferencesController::QVLanguagesCutterPreferencesController(QObject *parent)
    : QVLanguagesCutterPreferencesController(tw::UserDefaults::standard(), tw::InputSources::shared(), parent)
{
}

QVLanguagesCutterPreferencesController::QVLanguagesCutterPreferencesController(
    tw::UserDefaults &defaults, std::shared_ptr<tw::InputSources> inputSources, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_inputSources(std::move(inputSources))
    , m_folders(defaults, kFoldersKey)
{
}

QVLanguagesCutterPreferencesController::~QVLanguagesCutterPreferencesController() = default;

void QVLanguagesCutterPreferencesController::setUp()
{
    if (m_setUp)
        return;
    // Must be set before the signals below: buildContent() does nothing while it is false, so a
    // slot calling content() would get an empty list.
    m_setUp = true;
    readAndSetSettingsFromSavedSettings();
    emit contentChanged();
    emit foldersChanged();
}

// The reference is to the live list, so later changes to marks show through it.
const QList<OPXLanguagePreferenceItem> &QVLanguagesCutterPreferencesController::content() const
{
    buildContent();
    return m_content;
}

void QVLanguagesCutterPreferencesController::buildContent() const
{
    if (!m_setUp || m_contentBuilt)
        return;
    // No signal is sent for the build, because a reader such as the table model's rowCount() may
    // be what started it and must not be reset in the middle of its call.
    m_contentBuilt = true;
    m_content = availableLocaleIdentifiersEditedByMe();
    const QSet<QString> marked = storedMarks();
    for (OPXLanguagePreferenceItem &item : m_content) {
        if (marked.contains(item.languageCode))
            item.needToRetain = true;
    }
}

// Missing data, or an archive that holds something other than a list, counts as no marks.
QSet<QString> QVLanguagesCutterPreferencesController::storedMarks() const
{
    QSet<QString> codes;
    const QByteArray data = m_defaults.dataForKey(kRetainKey);
    if (data.isEmpty())
        return codes;
    const QVariant value = tw::KeyedUnarchiver::unarchiveObject(data);
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return codes;
    for (const QVariant &entry : value.toList())
        codes.insert(entry.toString());
    return codes;
}

// Before setUp() this answers an empty list, and the layouts still count as unread, so a later
// call reads them.
QStringList QVLanguagesCutterPreferencesController::listOfLocaleIdentifiersForRetain()
{
    if (!m_defaultLanguagesRead)
        refreshDefaultLanguages();
    QStringList codes;
    for (const OPXLanguagePreferenceItem &item : content()) {
        if (item.needToRetain)
            codes.append(item.languageCode);
    }
    return codes;
}

// The returned function captures values and the shared input sources, never the controller itself,
// so it can run on another thread and even after the controller is gone.
std::function<QSet<QString>()> QVLanguagesCutterPreferencesController::retainedLanguagesReader() const
{
    if (!m_setUp)
        return [] { return QSet<QString>(); };
    QSet<QString> marked = storedMarks();
    if (m_contentBuilt) {
        // The list as it stands: a mark set or cleared and not yet saved
        // counts; a default language keeps its stored mark.
        for (const OPXLanguagePreferenceItem &item : std::as_const(m_content)) {
            // A default item has needToRetain set because of its layout. Counting it here would
            // turn it into a user mark that still holds when the layout is disabled before the
            // reader runs.
            if (item.isDefaultLanguage)
                continue;
            if (item.needToRetain)
                marked.insert(item.languageCode);
            else
                marked.remove(item.languageCode);
        }
    }
    return [marked, sources = m_inputSources] {
        const QStringList available = availableLanguageCodes();
        QSet<QString> families;
        for (const QString &code : keyboardLanguageCodes(sources.get()))
            families.insert(languageFamily(code));
        QSet<QString> codes;
        // Only codes of available locales come out. With "fr" marked and a German layout enabled,
        // the result is "fr" plus the available codes that begin with "de".
        for (const QString &code : available) {
            if (marked.contains(code) || families.contains(languageFamily(code)))
                codes.insert(code);
        }
        return codes;
    };
}

// The row counts in the full, unfiltered list. A row out of range or a value already set is
// ignored without a signal, and a change stays in memory until saveSettings() runs.
void QVLanguagesCutterPreferencesController::setNeedToRetain(int row, bool retain)
{
    buildContent();
    if (row < 0 || row >= m_content.size() || m_content[row].needToRetain == retain)
        return;
    m_content[row].needToRetain = retain;
    emit contentChanged();
}

void QVLanguagesCutterPreferencesController::saveSettings()
{
    m_folders.save();
    // The list may never have been read in this session. Without this build it would be empty, and
    // the save would replace the stored marks with nothing. It needs setUp() to have run.
    buildContent();
    QVariantList marked;
    for (const OPXLanguagePreferenceItem &item : std::as_const(m_content)) {
        // Languages retained by a layout are left out; stored as marks, they would stay retained
        // after the layout is disabled.
        if (item.needToRetain && !item.isDefaultLanguage)
            marked.append(item.languageCode);
    }
    m_defaults.setObject(kRetainKey, tw::KeyedArchiver::archivedData(QVariant(marked)));
    m_defaults.synchronize();
}

void QVLanguagesCutterPreferencesController::readAndSetSettingsFromSavedSettings()
{
    m_folders.load();
    updateListOfRetainedObjects();
}

void QVLanguagesCutterPreferencesController::updateListOfRetainedObjects()
{
    // A list not built yet takes the stored marks when it is.
    if (!m_contentBuilt)
        return;
    const QSet<QString> codes = storedMarks();
    if (codes.isEmpty())
        return;
    // Collects the changes into one signal, since each signal resets the whole table.
    bool changed = false;
    for (OPXLanguagePreferenceItem &item : m_content) {
        if (!item.needToRetain && codes.contains(item.languageCode)) {
            item.needToRetain = true;
            changed = true;
        }
    }
    if (changed)
        emit contentChanged();
}

// Only adds defaults: a row whose layout is gone keeps its flag, and no signal is sent.
// refreshDefaultLanguages() is the one that also takes defaults away and notifies.
QList<int> QVLanguagesCutterPreferencesController::defaultLanguagesListForRetain()
{
    buildContent();
    const QList<int> rows = similarLocalizationItems(localizationIdentifiersOfInputSourcesOfMac());
    for (int row : rows) {
        m_content[row].needToRetain = true;
        m_content[row].isDefaultLanguage = true;
    }
    return rows;
}

void QVLanguagesCutterPreferencesController::refreshDefaultLanguages()
{
    if (!m_setUp)
        return;
    // Set only once past the setUp() check, so that a call made too early does not stop
    // listOfLocaleIdentifiersForRetain() from reading the layouts later.
    m_defaultLanguagesRead = true;
    buildContent();
    const QSet<QString> marked = storedMarks();
    const QList<int> rows = similarLocalizationItems(localizationIdentifiersOfInputSourcesOfMac());
    bool changed = false;
    for (int row = 0; row < m_content.size(); ++row) {
        OPXLanguagePreferenceItem &item = m_content[row];
        const bool byDefault = rows.contains(row);
        // Three cases. A language with an enabled layout is retained. One that was a default and
        // has lost its layout falls back to its stored mark: "fr", kept only by a French layout
        // and not stored, becomes unretained. Any other keeps its present state, so unsaved marks
        // survive the refresh.
        const bool retain = byDefault || (item.isDefaultLanguage ? marked.contains(item.languageCode) : item.needToRetain);
        if (item.isDefaultLanguage != byDefault || item.needToRetain != retain) {
            item.isDefaultLanguage = byDefault;
            item.needToRetain = retain;
            changed = true;
        }
    }
    if (changed)
        emit contentChanged();
}

// Static and given its sources, so that the scan's reader can call it without the controller. Null
// sources give no codes.
QSet<QString> QVLanguagesCutterPreferencesController::keyboardLanguageCodes(const tw::InputSources *sources)
{
    QSet<QString> codes;
    if (!sources)
        return codes;
    for (const QString &identifier : sources->enabledInputSourceIdentifiers()) {
        // Input sources that are not keyboard layouts are skipped. "com.apple.keylayout.German"
        // gives "de"; a layout missing from the table gives "en".
        if (identifier.contains(QLatin1String("keylayout")))
            codes.insert(keyboardLayoutForInputSource(identifier));
    }
    return codes;
}

QSet<QString> QVLanguagesCutterPreferencesController::localizationIdentifiersOfInputSourcesOfMac() const
{
    return keyboardLanguageCodes(m_inputSources.get());
}

QList<int> QVLanguagesCutterPreferencesController::similarLocalizationItemsForIdentifier(const QString &code) const
{
    QList<int> rows;
    const QString family = languageFamily(code);
    const QList<OPXLanguagePreferenceItem> &items = content();
    for (int row = 0; row < items.size(); ++row) {
        if (languageFamily(items[row].languageCode) == family)
            rows.append(row);
    }
    return rows;
}

QList<int> QVLanguagesCutterPreferencesController::similarLocalizationItems(const QSet<QString> &codes) const
{
    QList<int> rows;
    for (const QString &code : codes) {
        for (int row : similarLocalizationItemsForIdentifier(code)) {
            // Codes of one family, such as "pt" and "pt_BR", find the same rows, and each row must
            // be listed once.
            if (!rows.contains(row))
                rows.append(row);
        }
    }
    // A QSet has no fixed order, so the rows are sorted to give the same answer for the same
    // codes.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList QVLanguagesCutterPreferencesController::availableLanguageCodes()
{
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    QStringList codes;
    QSet<QString> seen;
    for (const QString &identifier : OPXLanguageNames::availableLocaleIdentifiers()) {
        // Keeps the part before the first separator: "pt_BR" and "pt-PT" both become "pt", and the
        // second is then dropped as already seen. Codes stay in order of first appearance.
        const QString code = identifier.split(separators).value(0).toLower();
        if (code.isEmpty() || seen.contains(code))
            continue;
        seen.insert(code);
        codes.append(code);
    }
    return codes;
}

QList<OPXLanguagePreferenceItem> QVLanguagesCutterPreferencesController::availableLocaleIdentifiersEditedByMe()
{
    QList<OPXLanguagePreferenceItem> items;
    for (const QString &code : availableLanguageCodes())
        items.append(OPXLanguagePreferenceItem{code, false, false});
    // Names are looked up once per language here, rather than twice in every comparison of the
    // sort.
    QHash<QString, QString> names;
    for (const OPXLanguagePreferenceItem &item : std::as_const(items))
        names.insert(item.languageCode, item.languageName());
    std::stable_sort(items.begin(), items.end(), [&names](const auto &a, const auto &b) {
        return names.value(a.languageCode).compare(names.value(b.languageCode), Qt::CaseInsensitive) < 0;
    });
    return items;
}

QString QVLanguagesCutterPreferencesController::keyboardLayoutForInputSource(const QString &inputSourceIdentifier)
{
    return keyboardLayoutMappings().value(inputSourceIdentifier, defaultKeyboardLayout());
}

const QHash<QString, QString> &QVLanguagesCutterPreferencesController::keyboardLayoutMappings()
{
    static const QHash<QString, QString> mappings = []() {
        // Each row is a language code and the layouts that belong to it, named without their
        // common prefix and separated by exactly one space, because the split below would turn a
        // double space into an empty name.
        const QList<std::pair<const char *, const char *>> rows{
            {"ar", "Arabic-QWERTY Arabic ArabicPC"},
            {"be", "Belgian"},
            {"bg", "Bulgarian Bulgarian-Phonetic"},
            {"bn", "Bangla-QWERTY Bangla"},
            {"bo", "TibetanOtaniUS Tibetan-QWERTY Tibetan-Wylie"},
            {"br", "Brazilian"},
            {"chr", "Cherokee-Nation Cherokee-QWERTY"},
            {"cs", "Czech Czech-QWERTY"},
            {"cy", "Welsh"},
            {"da", "Danish"},
            {"de", "Austrian German SwissGerman"},
            {"dv", "DVORAK-QWERTYCMD Dvorak"},
            {"el", "Greek GreekPolytonic"},
            {"en", "Canadian Canadian-CSA British British-PC Welsh Australian Hawaiian US USInternational-PC USExtended"},
            {"es", "Spanish Spanish-ISO"},
            {"et", "Estonian"},
            {"fa", "Persian-QWERTY Persian Persian-ISIRI2901"},
            {"fi", "Finnish FinnishExtended FinnishSami-PC"},
            {"fo", "Faroese"},
            {"fr", "French French-numerical SwissFrench"},
            {"ga", "Irish IrishExtended"},
            {"gu", "Gujarati-QWERTY Gujarati"},
            {"haw", "Hawaiian"},
            {"he", "Hebrew-QWERTY Hebrew Hebrew-PC"},
            {"hr", "Croatian Croatian-PC"},
            {"hu", "Hungarian"},
            {"hy", "Armenian-HMQWERTY Armenian-WesternQWERTY"},
            {"is", "Icelandic"},
            {"it", "Italian Italian-Pro"},
            {"ka", "Georgian-QWERTY"},
            {"kh", "Kannada-QWERTY Kannada"},
            {"kk", "Kazakh"},
            {"km", "Khmer"},
            {"lt", "Lithuanian"},
            {"lv", "Latvian"},
            {"mk", "Macedonian"},
            {"ml", "Malayalam-QWERTY Malayalam"},
            {"mt", "Maltese"},
            {"my_MM", "Myanmar-QWERTY"},
            {"nb", "Norwegian NorwegianExtended NorwegianSami-PC"},
            {"ne", "Nepali"},
            {"nl", "Dutch"},
            {"or", "Oriya-QWERTY Oriya"},
            {"pa_Guru", "Gurmukhi-QWERTY Gurmukhi"},
            {"pl", "Polish PolishPro"},
            {"ps", "AfghanPashto"},
            {"pt", "Portuguese"},
            {"ro", "Romanian-Standard Romanian"},
            {"ru", "Russian Russian-Phonetic RussianWin"},
            {"si", "Sinhala-QWERTY Sinhala Slovenian"},
            {"sk", "Slovak Slovak-QWERTY"},
            {"sr", "Serbian Serbian-Latin"},
            {"sv", "Swedish Swedish-Pro SwedishSami-PC"},
            {"ta", "Tamil99"},
            {"te", "Telugu-QWERTY Telugu"},
            {"th", "Thai-PattaChote Thai"},
            {"tr", "Turkish-QWERTY-PC Turkish-QWERTY Turkish"},
            {"uk", "Ukrainian"},
            {"ur", "Urdu"},
            {"uz", "AfghanUzbek"},
            {"vi", "Vietnamese"},
        };
        // Turns the rows round, from layout to language: the "de" row yields three keys, among
        // them "com.apple.keylayout.Austrian", all with the value "de".
        QHash<QString, QString> table;
        for (const auto &[code, layouts] : rows) {
            const QString language = QString::fromLatin1(code);
            for (const QString &layout : QString::fromLatin1(layouts).split(QLatin1Char(' '))) {
                const QString key = QStringLiteral("com.apple.keylayout.") + layout;
                // Welsh and Hawaiian are listed under English too; their own
                // language wins.
                if (table.contains(key) && language == QLatin1String("en"))
                    continue;
                // insert() replaces an earlier value, so row order matters. Hawaiian is first set
                // to "en" and then overwritten by its later "haw" row, while Welsh already has
                // "cy" when the "en" row comes and is kept by the check above.
                table.insert(key, language);
            }
        }
        return table;
    }();
    return mappings;
}

bool QVLanguagesCutterPreferencesController::addFolderForSearchLocalizableStrings(const QString &path)
{
    const bool added = m_folders.addFolder(path);
    if (added)
        emit foldersChanged();
    return added;
}

int QVLanguagesCutterPreferencesController::removeFolderForSearchLocalizableStrings(int row)
{
    // removeFolderAt() answers the row to select next, not whether it removed anything, so the
    // sizes are compared to decide on the signal.
    const int before = int(m_folders.folders().size());
    const int next = m_folders.removeFolderAt(row);
    if (m_folders.folders().size() != before)
        emit foldersChanged();
    return next;
}
