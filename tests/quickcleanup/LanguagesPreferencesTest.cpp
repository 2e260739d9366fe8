// What the languages pane keeps: default languages from the keyboard layouts,
// the user's marks, the searched folders; and how the session's layouts are
// read.

#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/QVLanguagesCutterPreferencesController.h"
#include "Platform/Desktop/InputSources.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/SearchPaths.h"
#include "tests/core/QuickCleanupTestSupport.h"

#include <QLocale>

namespace {

// Fixture for tests that put a real pane on the test's own defaults and on a fake keyboard. A test
// plays a new start of the program by making a second pane on the same defaults, and a change of
// layouts by altering the fake that the pane holds.
class LanguagesPreferencesTest : public tw::test::QuickCleanupTest {
protected:
    void SetUp() override
    {
        QuickCleanupTest::SetUp();
        m_locale = QLocale();
        // The list shows and sorts languages by name, so the locale is pinned and put back
        // afterwards.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        sources = std::make_shared<tw::InputSourcesFake>();
    }
    void TearDown() override
    {
        QLocale::setDefault(m_locale);
        QuickCleanupTest::TearDown();
    }

    // The layouts are set before the pane is made. Each call gives a fresh pane that knows only
    // what earlier ones saved in defaults().
    std::unique_ptr<QVLanguagesCutterPreferencesController> controller(const QStringList &layouts)
    {
        sources->setIdentifiers(layouts);
        auto made = std::make_unique<QVLanguagesCutterPreferencesController>(defaults(), sources);
        made->setUp();
        return made;
    }

    // Answers -1 when the pane has no row for the code; a caller that goes on to index content()
    // needs a code that is listed.
    int rowOf(const QVLanguagesCutterPreferencesController &pane, const QString &code)
    {
        for (int row = 0; row < pane.content().size(); ++row) {
            if (pane.content().at(row).languageCode == code)
                return row;
        }
        return -1;
    }

    // Decodes the archived list straight from the defaults, so a test sees what was saved and not
    // what a pane holds in memory.
    QStringList stored(const QString &key)
    {
        return tw::KeyedUnarchiver::unarchiveObject(defaults().dataForKey(key)).toStringList();
    }

    // Shared with the pane, so new identifiers set here are what it reads at its next refresh.
    std::shared_ptr<tw::InputSourcesFake> sources;

private:
    QLocale m_locale;
};

TEST_F(LanguagesPreferencesTest, KeyboardLayoutsDecideTheDefaultLanguages)
{
    // A layout without a known language falls back to English, while an input method alone retains
    // nothing. Several layouts add up, and a variant counts for its language: "Russian-Phonetic"
    // gives "ru".
    const struct {
        const char *name;
        QStringList layouts;
        QStringList retained;
    } rows[] = {
        {"US only", {QStringLiteral("com.apple.keylayout.US")}, {QStringLiteral("en")}},
        {"unknown layout", {QStringLiteral("com.apple.keylayout.jp")}, {QStringLiteral("en")}},
        {"input method only", {QStringLiteral("com.apple.inputmethod.ibus.anthy")}, {}},
        {"German and Russian",
         {QStringLiteral("com.apple.keylayout.German"), QStringLiteral("com.apple.keylayout.Russian-Phonetic")},
         {QStringLiteral("de"), QStringLiteral("ru")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto pane = controller(row.layouts);
        QStringList retained = pane->listOfLocaleIdentifiersForRetain();
        // Every code sharing the first two letters is retained with it.
        for (const QString &code : retained)
            EXPECT_TRUE(row.retained.contains(code.left(2))) << qPrintable(code);
        for (const QString &code : row.retained)
            EXPECT_TRUE(retained.contains(code)) << qPrintable(code);
    }
    // Layouts listed under two languages go to their own.
    EXPECT_EQ(QVLanguagesCutterPreferencesController::keyboardLayoutForInputSource(QStringLiteral("com.apple.keylayout.Welsh")),
              QStringLiteral("cy"));
    EXPECT_EQ(QVLanguagesCutterPreferencesController::keyboardLayoutForInputSource(QStringLiteral("com.apple.keylayout.Hawaiian")),
              QStringLiteral("haw"));
    EXPECT_EQ(QVLanguagesCutterPreferencesController::keyboardLayoutForInputSource(QStringLiteral("com.apple.keylayout.Belgian")),
              QStringLiteral("be"));
}

TEST_F(LanguagesPreferencesTest, OnlyTheUsersOwnMarksAreStored)
{
    {
        // The inner block ends this pane's life, so the one made after it can know of French only
        // through the saved data.
        const auto pane = controller({QStringLiteral("com.apple.keylayout.US")});
        const int french = rowOf(*pane, QStringLiteral("fr"));
        ASSERT_GE(french, 0);
        pane->setNeedToRetain(french, true);
        // A mark counts at once, before it is saved.
        EXPECT_TRUE(pane->listOfLocaleIdentifiersForRetain().contains(QStringLiteral("fr")));
        pane->saveSettings();
    }
    // English was retained too, through the US layout, but is not stored. If it were, it would
    // stay retained after the change to a German layout below.
    EXPECT_EQ(stored(QStringLiteral("ListOfLanguagesForRetainData")), QStringList{QStringLiteral("fr")});

    // After a layout change English is no longer retained; the mark stays.
    const auto pane = controller({QStringLiteral("com.apple.keylayout.German")});
    const QStringList retained = pane->listOfLocaleIdentifiersForRetain();
    EXPECT_TRUE(retained.contains(QStringLiteral("fr")));
    EXPECT_TRUE(retained.contains(QStringLiteral("de")));
    EXPECT_FALSE(retained.contains(QStringLiteral("en")));
    // Re-applying the stored marks never clears one.
    pane->setNeedToRetain(rowOf(*pane, QStringLiteral("it")), true);
    // The mark for Italian was never saved. Applying the stored list adds its languages to the
    // current marks and does not replace them.
    pane->updateListOfRetainedObjects();
    EXPECT_TRUE(pane->listOfLocaleIdentifiersForRetain().contains(QStringLiteral("it")));

    // The list has one row per language code, sorted by name.
    const auto &content = pane->content();
    QSet<QString> codes;
    for (int row = 0; row < content.size(); ++row) {
        // A code listed twice would give two rows for one language, whose marks could then differ,
        // and rowOf() would find just the first.
        EXPECT_FALSE(codes.contains(content[row].languageCode));
        codes.insert(content[row].languageCode);
        if (row > 0) {
            // Equal names are allowed, as different codes may share one.
            EXPECT_LE(content[row - 1].languageName().compare(content[row].languageName(), Qt::CaseInsensitive), 0);
        }
    }
    EXPECT_GT(content.size(), 50);
}

// Setting up (at start-up) never reads the layouts; the first question for
// the retained list does, once, and marks the default languages.
TEST_F(LanguagesPreferencesTest, LayoutsAreReadWhenFirstNeeded)
{
    // Counts the reads; `reads` is mutable because the interface method is const.
    class CountingSources : public tw::InputSources {
    public:
        QStringList enabledInputSourceIdentifiers() const override
        {
            ++reads;
            return {QStringLiteral("com.apple.keylayout.German")};
        }
        mutable int reads = 0;
    };
    const auto counting = std::make_shared<CountingSources>();
    QVLanguagesCutterPreferencesController pane(defaults(), counting);
    pane.setUp();
    EXPECT_EQ(counting->reads, 0);
    EXPECT_TRUE(pane.listOfLocaleIdentifiersForRetain().contains(QStringLiteral("de")));
    // The default mark in the rows comes from the same first reading, so before that question the
    // rows do not show it yet.
    EXPECT_TRUE(pane.content().at(rowOf(pane, QStringLiteral("de"))).isDefaultLanguage);
    // The second question is answered from what was read before, so the count stays at 1. Layouts
    // changed since then are noticed after refreshDefaultLanguages().
    pane.listOfLocaleIdentifiersForRetain();
    EXPECT_EQ(counting->reads, 1);
}

TEST_F(LanguagesPreferencesTest, LayoutsAreReadAfreshOnEveryRefresh)
{
    const auto pane = controller({QStringLiteral("com.apple.keylayout.US")});
    // The row number is used again after both refreshes, so a refresh must not reorder the list.
    const int french = rowOf(*pane, QStringLiteral("fr"));
    pane->setNeedToRetain(french, true);
    pane->saveSettings();
    ASSERT_TRUE(pane->listOfLocaleIdentifiersForRetain().contains(QStringLiteral("en")));

    // The session switches to German and French layouts, then back to US.
    sources->setIdentifiers({QStringLiteral("com.apple.keylayout.German"), QStringLiteral("com.apple.keylayout.French")});
    pane->refreshDefaultLanguages();
    QStringList retained = pane->listOfLocaleIdentifiersForRetain();
    EXPECT_TRUE(retained.contains(QStringLiteral("de")));
    // English had no mark of the user's, so it goes together with its layout.
    EXPECT_FALSE(retained.contains(QStringLiteral("en")));
    EXPECT_TRUE(pane->content().at(french).isDefaultLanguage);

    sources->setIdentifiers({QStringLiteral("com.apple.keylayout.US")});
    pane->refreshDefaultLanguages();
    retained = pane->listOfLocaleIdentifiersForRetain();
    EXPECT_TRUE(retained.contains(QStringLiteral("en")));
    EXPECT_FALSE(retained.contains(QStringLiteral("de")));
    // French was the user's own mark before its layout came and went: kept.
    EXPECT_TRUE(retained.contains(QStringLiteral("fr")));
    // The row stays retained but is no default any more: the two are kept apart for each row.
    EXPECT_FALSE(pane->content().at(french).isDefaultLanguage);
}

TEST_F(LanguagesPreferencesTest, FolderListDefaultsAddsAndStaysEmptyOnceEmptied)
{
    const QString applications = tw::rootPath(QStringLiteral("/Applications"));
    {
        const auto pane = controller({});
        EXPECT_EQ(pane->listOfFoldersForSearchLocalizableStrings(), QStringList{applications});
        // Asking for the list hands out the default without writing it, so "never changed" can
        // still be told from a saved list.
        EXPECT_FALSE(defaults().objectForKey(QStringLiteral("ListOfFoldersForSearchLocalizableStrings")).isValid());
        // Adding a listed folder changes nothing but saves.
        EXPECT_FALSE(pane->addFolderForSearchLocalizableStrings(applications));
        EXPECT_EQ(stored(QStringLiteral("ListOfFoldersForSearchLocalizableStrings")), QStringList{applications});
        EXPECT_TRUE(pane->addFolderForSearchLocalizableStrings(env().home()));
        // The answer is the row to go on with: after the first of two folders is removed, the
        // other one is row 0. Removing that leaves no row, hence -1, and so does a removal from
        // the empty list.
        EXPECT_EQ(pane->removeFolderForSearchLocalizableStrings(0), 0);
        EXPECT_EQ(pane->removeFolderForSearchLocalizableStrings(0), -1);
        EXPECT_EQ(pane->removeFolderForSearchLocalizableStrings(0), -1);
    }
    // An empty list that was saved is not the same as no saved list. The default does not come
    // back, so an emptied list stays empty in a new pane.
    EXPECT_TRUE(controller({})->listOfFoldersForSearchLocalizableStrings().isEmpty());

    // Stored data that is no array gives the default back.
    defaults().setObject(QStringLiteral("ListOfFoldersForSearchLocalizableStrings"), QByteArrayLiteral("garbage"));
    EXPECT_EQ(controller({})->listOfFoldersForSearchLocalizableStrings(), QStringList{applications});
}

TEST(InputSourcesTest, SessionLayoutsBecomeInputSourceIdentifiers)
{
    using tw::InputSourcesXkb;
    const QString us = QStringLiteral("com.apple.keylayout.US");
    const QString german = QStringLiteral("com.apple.keylayout.German");
    // Layouts and variants are matched by position: "us" has the empty first variant and "de" has
    // "nodeadkeys". That variant has no name of its own here, so plain German is the result.
    EXPECT_EQ(InputSourcesXkb::identifiersFromSetxkbmapQuery(QStringLiteral("rules:      evdev\nmodel:      pc105\n"
                                                                             "layout:     us,de\nvariant:    ,nodeadkeys\n")),
              (QStringList{us, german}));
    // Here the variant does matter: "ru" with "phonetic" gives a layout of its own.
    EXPECT_EQ(InputSourcesXkb::identifiersFromSetxkbmapQuery(QStringLiteral("layout:     ru\nvariant:    phonetic\n")),
              QStringList{QStringLiteral("com.apple.keylayout.Russian-Phonetic")});
    // The X11 line decides, not the VC Keymap line above it. "gb" becomes British, while the "n/a"
    // tested next gives no layout at all.
    EXPECT_EQ(InputSourcesXkb::identifiersFromLocalectlStatus(QStringLiteral("   System Locale: LANG=C.UTF-8\n"
                                                                             "       VC Keymap: n/a\n"
                                                                             "      X11 Layout: gb\n")),
              QStringList{QStringLiteral("com.apple.keylayout.British")});
    EXPECT_TRUE(InputSourcesXkb::identifiersFromLocalectlStatus(QStringLiteral("      X11 Layout: n/a\n")).isEmpty());
    // The quotes of the shell-style file are removed. "jp" has no name in the table and keeps its
    // code, which the pane then treats as an unknown layout.
    EXPECT_EQ(InputSourcesXkb::identifiersFromKeyboardDefaults(QStringLiteral("XKBMODEL=\"pc105\"\nXKBLAYOUT=\"fr,jp\"\n"
                                                                              "XKBVARIANT=\"\"\n")),
              (QStringList{QStringLiteral("com.apple.keylayout.French"), QStringLiteral("com.apple.keylayout.jp")}));
    // In this source a variant is joined to its layout by "+", so "ch+fr" is Swiss French. An
    // "ibus" entry becomes an input method, which retains no language in the pane.
    EXPECT_EQ(InputSourcesXkb::identifiersFromGsettings(
                  QStringLiteral("[('xkb', 'us'), ('xkb', 'ch+fr'), ('ibus', 'anthy')]")),
              (QStringList{us, QStringLiteral("com.apple.keylayout.SwissFrench"), QStringLiteral("com.apple.inputmethod.ibus.anthy")}));
    // This is how gsettings prints an empty list, with its type in front; the annotation must not
    // be read as an entry.
    EXPECT_TRUE(InputSourcesXkb::identifiersFromGsettings(QStringLiteral("@a(ss) []")).isEmpty());
    EXPECT_TRUE(InputSourcesXkb::identifiersFromSetxkbmapQuery(QString()).isEmpty());
}

} // namespace
