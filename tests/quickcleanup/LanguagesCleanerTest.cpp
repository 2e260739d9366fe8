// The languages cleaner: which localisation folders its scan offers, how it
// groups them, and what its removal takes away while applications run.

#include "Classes/Plugins/QuickCleanup/Tree/OPXQuickCleanupNode.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupDetailedResultsWindowController.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/OPXLanguageCleanupOperation.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/OPXLanguageNames.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/OPXLanguagesRemovingOperation.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/QVLanguageObject.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/QVLanguagesCutterPreferencesController.h"
#include "Classes/Plugins/QuickCleanup/Plugins/QVLanguagesCleanerPlugin.h"
#include "Platform/Desktop/InputSources.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "core/KZPPathController.h"
#include "tests/core/QuickCleanupTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

namespace {

using tw::test::FakeRemovalRequests;
using tw::test::TreeBuilder;
using tw::test::waitFor;

// Leaves out the identifier key altogether when `identifier` is empty, instead of writing an empty
// string. The arguments go into the XML unescaped, so they must not hold characters such as "&" or
// "<". The default executable name "App" is what the tests about running applications rely on when
// they use Contents/MacOS/App.
QByteArray infoPlist(const QString &identifier, const QString &executable = QStringLiteral("App"))
{
    QByteArray plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>" +
                       executable.toUtf8() + "</string>";
    if (!identifier.isEmpty())
        plist += "<key>CFBundleIdentifier</key><string>" + identifier.toUtf8() + "</string>";
    return plist + "</dict></plist>";
}

// An application with one file of `size` bytes in each listed localisation
// (a size of 0 leaves the folder empty).
QString makeApp(TreeBuilder &tree, const QString &relative, const QString &identifier,
                const QList<std::pair<QString, qint64>> &localizations)
{
    // The scan's exclusions and the test for running applications both go by the identifier in
    // this file.
    tree.file(relative + QStringLiteral("/Contents/Info.plist"), infoPlist(identifier));
    for (const auto &[folder, size] : localizations) {
        const QString path = relative + QStringLiteral("/Contents/Resources/") + folder;
        if (size > 0)
            tree.fileOfSize(path + QStringLiteral("/Localizable.strings"), size);
        else
            tree.dir(path);
    }
    // The absolute path of the bundle, which the removal tests extend to name the folder they
    // expect to be requested.
    return tree.path(relative);
}

// Fixture that pins the two process-wide settings the cleaner's results depend on: the default
// locale, which decides the languages' names, and the list of running applications, which decides
// what a removal may take. Both are put back in TearDown().
class LanguagesCleanerTest : public tw::test::QuickCleanupTest {
protected:
    void SetUp() override
    {
        QuickCleanupTest::SetUp();
        m_locale = QLocale();
        // Languages are grouped under their names in the default locale, so expectations such as
        // "French" or "Portuguese (Brazil)" hold only with English set here.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        // Starts empty, so no process of the machine running the tests can hold back a folder. A
        // test that needs the real process table takes this fake out again.
        m_running = std::make_shared<tw::RunningApplicationsFake>();
        tw::RunningApplications::setShared(m_running);
    }
    void TearDown() override
    {
        tw::RunningApplications::setShared(nullptr);
        // Set by the scan test to give the main application a file name. Clearing it here keeps
        // later tests from skipping a bundle of that name.
        tw::Bundle::setMainBundlePath(QString());
        QLocale::setDefault(m_locale);
        QuickCleanupTest::TearDown();
    }

    // The same path is the languages pane's default search folder, so a cleaner that was given no
    // folders finds the applications put here.
    TreeBuilder applications() { return TreeBuilder(tw::rootPath(QStringLiteral("/Applications"))); }

    // Runs a scan over the folders with this retain list; answers the languages by name.
    QHash<QString, QVLanguageObject::Ptr> scan(const QStringList &folders, const QStringList &retain)
    {
        // Calls main() directly on this thread, so the scan is over when it returns, and no thread
        // or plugin is involved. Events are processed before the results are read, so that
        // anything the operation posted to this thread has arrived.
        auto operation = std::make_shared<OPXLanguageCleanupOperation>();
        operation->setBlackListOfBundles({QStringLiteral("com.apple.*")});
        operation->setListOfSearchableFolders(folders);
        // The list is passed as it is: neither the keyboard nor a stored mark adds to it, so an
        // empty list really retains nothing but the base language.
        operation->setStopListOfLocaleIdentifiers(retain);
        operation->setProgress(LUNProgress::progress());
        operation->main();
        QCoreApplication::processEvents();
        return operation->foundedResults();
    }

    // Flattens a language into one "application:folder" string per folder. Duplicates stay, so two
    // fr.lproj folders of one application give the same string twice.
    static QStringList folderNames(const QVLanguageObject::Ptr &item)
    {
        QStringList names;
        for (const auto &entry : item->localizedApps()) {
            for (const QString &path : entry->pathsToLPROJDirectoriesOfLocalizationStringsOfApp())
                names.append(entry->appName() + QLatin1Char(':') + QFileInfo(path).fileName());
        }
        // Sorted so that the comparison does not depend on the order in which the scan met the
        // folders.
        names.sort();
        return names;
    }

    std::shared_ptr<tw::RunningApplicationsFake> m_running;

private:
    QLocale m_locale;
};

TEST(LanguageRulesTest, RetainTestAndDisplayNames)
{
    // This test has no fixture, so it saves the locale itself. The checks in between are EXPECTs,
    // which do not leave the function, so the restoring line at the end is reached even after a
    // failure.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // "Base" is kept even with an empty list. Otherwise a retained code covers itself and its
    // regions, in any case and with "_" or "-" ("pt" keeps "PT_br"), and also the language's
    // English name ("en" keeps "English"). A longer word that merely begins with the code does not
    // count: "ptx" is not kept by "pt".
    const struct {
        const char *base;
        QStringList retain;
        bool kept;
    } rows[] = {
        {"Base", {}, true},
        {"BASE", {}, true},
        {"en", {}, false},
        {"fr", {QStringLiteral("en")}, false},
        {"pt", {QStringLiteral("pt")}, true},
        {"pt_PT", {QStringLiteral("pt")}, true},
        {"pt-BR", {QStringLiteral("pt")}, true},
        {"PT_br", {QStringLiteral("pt")}, true},
        {"English", {QStringLiteral("en")}, true},
        {"zh_Hans", {QStringLiteral("zh")}, true},
        {"en", {QStringLiteral("EN")}, true},
        {"ptx", {QStringLiteral("pt")}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.base);
        EXPECT_EQ(OPXLanguageNames::needToRetainLocalIdentifier(QString::fromLatin1(row.base), row.retain), row.kept);
    }

    // Different folder names may give one name, which is what groups them later: "en" and "en_GB"
    // are both "English", while "pt-BR" keeps its region. An extension is ignored ("de.strings"),
    // and a code that is no language comes back unchanged ("qqq").
    const struct {
        const char *folder;
        const char *name;
    } names[] = {
        {"en", "English"},       {"en_GB", "English"},  {"French", "French"},
        {"pt-BR", "Portuguese (Brazil)"}, {"de.strings", "German"}, {"qqq", "qqq"},
    };
    for (const auto &row : names) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(OPXLanguageNames::displayNameForLocalizationName(QString::fromLatin1(row.folder)),
                  QString::fromUtf8(row.name));
    }
    // The names follow the default locale at the time of the call, so a result stored under
    // "German" would not be found by the name given in a French session.
    QLocale::setDefault(QLocale(QStringLiteral("fr_FR")));
    EXPECT_EQ(OPXLanguageNames::displayNameForLocalizationName(QStringLiteral("de")), QStringLiteral("allemand"));
    QLocale::setDefault(previous);
}

TEST_F(LanguagesCleanerTest, ScanGroupsFoldersByLanguageAndSkipsWhatIsKept)
{
    // With "en" and "pt" retained, French is all that should be left of Example.app: the two
    // English and two Portuguese folders are retained, Base is not offered, and de.lproj is empty.
    TreeBuilder apps = applications();
    makeApp(apps, QStringLiteral("Example.app"), QStringLiteral("org.example.Example"),
            {{QStringLiteral("en.lproj"), 100},
             {QStringLiteral("en_GB.lproj"), 50},
             {QStringLiteral("fr.lproj"), 200},
             {QStringLiteral("Base.lproj"), 300},
             {QStringLiteral("de.lproj"), 0},
             {QStringLiteral("pt_PT.lproj"), 10},
             {QStringLiteral("pt-BR.lproj"), 10}});
    // Nested bundles count for their application.
    apps.fileOfSize(QStringLiteral("Example.app/Contents/Frameworks/Kit.framework/Resources/fr.lproj/Kit.strings"), 30);
    // Lies one folder deeper, to show that the scan also goes into plain folders below the
    // searched one.
    makeApp(apps, QStringLiteral("Tools/Other.app"), QStringLiteral("org.example.Other"), {{QStringLiteral("fr.lproj"), 7}});
    // Never examined: system applications (the pattern is a regular
    // expression), an application with the main application's own file name,
    // hidden items, and applications inside another package.
    makeApp(apps, QStringLiteral("Mail.app"), QStringLiteral("com.apple.mail"), {{QStringLiteral("it.lproj"), 5}});
    // The unescaped dots of "com.apple.*" match any character, so "comXappleXsneaky" fits the
    // pattern too and the application is skipped.
    makeApp(apps, QStringLiteral("Sneaky.app"), QStringLiteral("comXappleXsneaky"), {{QStringLiteral("it.lproj"), 5}});
    makeApp(apps, QStringLiteral("Tidewell.app"), QStringLiteral("org.example.Copy"), {{QStringLiteral("it.lproj"), 5}});
    makeApp(apps, QStringLiteral(".Hidden.app"), QStringLiteral("org.example.Hidden"), {{QStringLiteral("it.lproj"), 5}});
    // No bundle is made at this path. It shares just its last component, Tidewell.app, with the
    // copy above, and that is enough for the copy to be skipped.
    tw::Bundle::setMainBundlePath(env().base() + QStringLiteral("/Build/Tidewell.app"));
    // Nor anything below the support folder.
    TreeBuilder support(KZPPathController::supportDirectoryPath());
    makeApp(support, QStringLiteral("Helper.app"), QStringLiteral("org.example.Helper"), {{QStringLiteral("ja.lproj"), 5}});

    const QStringList folders{apps.base(), env().home() + QStringLiteral("/Library")};
    // Italian and Japanese occur only in the applications that must be skipped, and neither is
    // retained. If the scan examined one of them, a further language would turn up beside French.
    const auto found = scan(folders, {QStringLiteral("en"), QStringLiteral("pt")});
    EXPECT_EQ(QSet<QString>(found.keyBegin(), found.keyEnd()), QSet<QString>{QStringLiteral("French")});
    const QVLanguageObject::Ptr french = found.value(QStringLiteral("French"));
    ASSERT_TRUE(french);
    // Example.app appears twice, once for its own Resources and once for the folder inside
    // Kit.framework, which is listed under the application and not under the framework.
    EXPECT_EQ(folderNames(french), (QStringList{QStringLiteral("Example.app:fr.lproj"), QStringLiteral("Example.app:fr.lproj"),
                                                QStringLiteral("Other.app:fr.lproj")}));
    // 200 from Example.app, 30 from its nested framework and 7 from Other.app.
    EXPECT_EQ(french->size(), 237u);
    EXPECT_EQ(french->checkState(), OPXQuickCleanupItem::Checked);
    EXPECT_EQ(french->URL(), QUrl::fromLocalFile(QStringLiteral("/LanguageClenupGeneratedPath/French")));
    // The details list names the language and shows its real folders, never
    // the URL that only gives it its identity.
    const OPXQuickCleanupNode::Ptr row = OPXQuickCleanupNode::nodeWithItem(french);
    EXPECT_EQ(row->title(), QStringLiteral("French"));
    // These are the real folders in path order, so the one in Frameworks comes before the one in
    // Resources.
    EXPECT_EQ(row->filePaths(), (QStringList{apps.path(QStringLiteral("Example.app/Contents/Frameworks/Kit.framework/Resources/fr.lproj")),
                                             apps.path(QStringLiteral("Example.app/Contents/Resources/fr.lproj")),
                                             apps.path(QStringLiteral("Tools/Other.app/Contents/Resources/fr.lproj"))}));
    // A language of many applications lists its first folders and a count.
    const QStringList seven = QStringLiteral("/a /b /c /d /e /f /g").split(QLatin1Char(' '));
    // A short list is shown in full. With seven paths the first five are shown and the other 7 - 5
    // = 2 are counted in a last line.
    EXPECT_EQ(OPXQuickCleanupNode::pathsText(seven.mid(0, 3)), QStringLiteral("/a\n/b\n/c"));
    EXPECT_EQ(OPXQuickCleanupNode::pathsText(seven),
              QStringLiteral("/a\n/b\n/c\n/d\n/e\n\u2026 and 2 more"));

    // With nothing retained every language but the base one is offered, and
    // en_GB joins en in one language and one entry.
    const auto all = scan(folders, {});
    // German is missing although nothing is retained, because the only de.lproj is empty. The two
    // Portuguese folders have different names and so stay two languages.
    EXPECT_EQ(QSet<QString>(all.keyBegin(), all.keyEnd()),
              (QSet<QString>{QStringLiteral("English"), QStringLiteral("French"), QStringLiteral("Portuguese"),
                             QStringLiteral("Portuguese (Brazil)")}));
    const auto english = all.value(QStringLiteral("English"));
    // Entries are per application, not per folder: en.lproj and en_GB.lproj share the one entry of
    // Example.app.
    ASSERT_EQ(english->localizedApps().size(), 1);
    EXPECT_EQ(folderNames(english), (QStringList{QStringLiteral("Example.app:en.lproj"), QStringLiteral("Example.app:en_GB.lproj")}));
    // 100 for en.lproj and 50 for en_GB.lproj.
    EXPECT_EQ(english->size(), 150u);
}

// Only folders whose names are languages are localisations: a template's
// "Letter.lproj", a plain file named "es.lproj" and a link named "it.lproj"
// are left alone.
TEST_F(LanguagesCleanerTest, OnlyFoldersNamedAfterALanguageAreOffered)
{
    TreeBuilder apps = applications();
    makeApp(apps, QStringLiteral("Letters.app"), QStringLiteral("org.example.Letters"), {{QStringLiteral("de.lproj"), 10}});
    // The folder holds 20 bytes, so it is left out for its name and not for being empty.
    apps.fileOfSize(QStringLiteral("Letters.app/Contents/Resources/Templates/Letter.lproj/letter.txt"), 20);
    apps.fileOfSize(QStringLiteral("Letters.app/Contents/Resources/es.lproj"), 30);
    // The target has content but lacks the ".lproj" ending, so Italian could be offered only by
    // way of the link made next.
    apps.fileOfSize(QStringLiteral("Letters.app/Contents/Resources/Real/it/Localizable.strings"), 40);
    apps.symlink(QStringLiteral("Letters.app/Contents/Resources/it.lproj"), QStringLiteral("Real/it"));

    // The retain list is empty, so what is absent from the result is absent because of the folder
    // rules alone.
    const auto found = scan({apps.base()}, {});
    EXPECT_EQ(QSet<QString>(found.keyBegin(), found.keyEnd()), QSet<QString>{QStringLiteral("German")});
}

TEST_F(LanguagesCleanerTest, TheCleanerReadsThePaneAndOffersItsLanguages)
{
    TreeBuilder apps = applications();
    makeApp(apps, QStringLiteral("Example.app"), QStringLiteral("org.example.Example"),
            {{QStringLiteral("en.lproj"), 10}, {QStringLiteral("de.lproj"), 20}, {QStringLiteral("fr.lproj"), 30}});
    auto sources = std::make_shared<tw::InputSourcesFake>();
    // The keyboard is the one source of retained languages here, as nobody has marked a row:
    // German is kept, and English is offered although it is the session's locale.
    sources->setIdentifiers({QStringLiteral("com.apple.keylayout.German")});
    QVLanguagesCutterPreferencesController pane(defaults(), sources);
    pane.setUp();
    // The cleaner gets at the pane through the preferences, so the pane has to be registered
    // before the scan starts.
    preferences().setPane(QVPellamyPreferencesController::Pane::LanguagesCutter, &pane);

    QVLanguagesCleanerPlugin cleaner;
    cleaner.scan();
    // The scan works in the background and its results arrive through this thread's events, so the
    // items are read only after it reports its end.
    ASSERT_TRUE(waitFor([&]() { return cleaner.isFinished(); }));
    QStringList names;
    for (const auto &item : cleaner.items())
        names.append(item->name());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("English"), QStringLiteral("French")}));
    // 10 for English and 30 for French; the retained German folder's 20 is not counted.
    EXPECT_EQ(cleaner.itemsSize(), 40u);
    // The pane is a local object that the preferences know by pointer, so it is taken out before
    // it goes out of scope.
    preferences().setPane(QVPellamyPreferencesController::Pane::LanguagesCutter, nullptr);
}

// A German keyboard that records where and how often it is read.
struct RecordingSources : tw::InputSources {
    // The interface declares this const, hence the mutable members. They are atomic because the
    // scan calls it on its worker thread while the test reads the values on the main thread.
    QStringList enabledInputSourceIdentifiers() const override
    {
        // Once set, the flag stays set, so a single read on the main thread is not hidden by later
        // ones elsewhere.
        readOnMainThread = readOnMainThread || QThread::currentThread() == qApp->thread();
        ++reads;
        return {QStringLiteral("com.apple.keylayout.German")};
    }
    mutable std::atomic<bool> readOnMainThread = false;
    mutable std::atomic<int> reads = 0;
};

// With the pane, the scan keeps what the pane shows (a stored mark, a mark
// not yet saved, the keyboard's language) without reading the keyboard or
// building the language list on the main thread.
TEST_F(LanguagesCleanerTest, WithThePaneTheScanKeepsItsMarksAndReadsTheKeyboardOnItsOwnThread)
{
    TreeBuilder apps = applications();
    makeApp(apps, QStringLiteral("Example.app"), QStringLiteral("org.example.Example"),
            {{QStringLiteral("en.lproj"), 10}, {QStringLiteral("de.lproj"), 20}, {QStringLiteral("fr.lproj"), 30},
             {QStringLiteral("es.lproj"), 40}, {QStringLiteral("it.lproj"), 50}, {QStringLiteral("nl.lproj"), 60}});
    auto sources = std::make_shared<RecordingSources>();
    QVLanguagesCutterPreferencesController pane(defaults(), sources);
    pane.setUp();
    // Answers -1 for a code the pane does not list. The calls below pass the result on unchecked,
    // so the codes used must be in the pane's list.
    auto rowOf = [&pane](const QString &code) {
        for (int row = 0; row < pane.content().size(); ++row) {
            if (pane.content()[row].languageCode == code)
                return row;
        }
        return -1;
    };
    // Each mark covers another case: "es" is saved and left alone, "nl" is saved and then cleared,
    // and "it" is set without being saved. "de" gets no mark and depends on the keyboard.
    pane.setNeedToRetain(rowOf(QStringLiteral("es")), true);
    pane.setNeedToRetain(rowOf(QStringLiteral("nl")), true);
    pane.saveSettings();
    pane.setNeedToRetain(rowOf(QStringLiteral("it")), true);  // not saved
    pane.setNeedToRetain(rowOf(QStringLiteral("nl")), false); // not saved
    preferences().setPane(QVPellamyPreferencesController::Pane::LanguagesCutter, &pane);

    QVLanguagesCleanerPlugin cleaner;
    cleaner.scan();
    ASSERT_TRUE(waitFor([&]() { return cleaner.isFinished(); }));
    preferences().setPane(QVPellamyPreferencesController::Pane::LanguagesCutter, nullptr);
    QStringList names;
    for (const auto &item : cleaner.items())
        names.append(item->name());
    names.sort();
    // Kept are German (keyboard), Spanish (stored) and Italian (unsaved mark). Dutch is offered
    // because the pane's current state counts, not the mark still stored for it.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Dutch"), QStringLiteral("English"), QStringLiteral("French")}));
    // The one read serves the whole scan; it does not happen again for each folder or application.
    EXPECT_EQ(sources->reads.load(), 1);
    EXPECT_FALSE(sources->readOnMainThread.load());
}

// Without the pane the keyboard's languages are kept too, read by the scan on
// its worker thread: reading them starts outside programs, and a scan starts
// with the first window.
TEST_F(LanguagesCleanerTest, WithoutThePaneTheScanReadsTheKeyboardOnItsOwnThread)
{
    TreeBuilder apps = applications();
    makeApp(apps, QStringLiteral("Example.app"), QStringLiteral("org.example.Example"),
            {{QStringLiteral("en.lproj"), 10}, {QStringLiteral("de.lproj"), 20}, {QStringLiteral("fr.lproj"), 30}});
    auto sources = std::make_shared<RecordingSources>();
    // With no pane registered the cleaner has no sources of its own to ask, so it turns to the
    // shared ones. They are set before the cleaner is made and taken out once the scan has ended.
    tw::InputSources::setShared(sources);

    QVLanguagesCleanerPlugin cleaner;
    cleaner.scan();
    ASSERT_TRUE(waitFor([&]() { return cleaner.isFinished(); }));
    tw::InputSources::setShared(nullptr);
    QStringList names;
    for (const auto &item : cleaner.items())
        names.append(item->name());
    EXPECT_EQ(names, QStringList{QStringLiteral("French")}) << "English is stored, German is the keyboard's";
    // Exactly one read shows that the keyboard was really asked. Without this check, the flag for
    // the main thread would also stay false if nothing had been read.
    EXPECT_EQ(sources->reads.load(), 1);
    EXPECT_FALSE(sources->readOnMainThread.load());
}

// A real process runs from Busy.app; with the user's language French, Busy.app
// is using its French folder, which stays while Idle.app's goes.
TEST_F(LanguagesCleanerTest, FoldersOfARunningApplicationInItsLanguageStay)
{
    // Takes out the empty fake from SetUp(), so that the process started below can be seen.
    tw::RunningApplications::setShared(nullptr); // the process table itself
    // The program is copied into the bundle because a process counts for an application only when
    // its executable lies there.
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    TreeBuilder apps = applications();
    const QList<std::pair<QString, qint64>> folders{
        {QStringLiteral("en.lproj"), 10}, {QStringLiteral("fr.lproj"), 20}, {QStringLiteral("Base.lproj"), 40}};
    const QString busy = makeApp(apps, QStringLiteral("Busy.app"), QStringLiteral("org.example.Busy"), folders);
    const QString idle = makeApp(apps, QStringLiteral("Idle.app"), QStringLiteral("org.example.Idle"), folders);
    // QFile::copy() does not create missing folders, so the target folder has to exist first.
    apps.dir(QStringLiteral("Busy.app/Contents/MacOS"));
    // "App" is the executable named in the Info.plist that makeApp() wrote, which ties the process
    // to the bundle. The copy keeps the permissions of the original, so it can be started.
    const QString executable = busy + QStringLiteral("/Contents/MacOS/App");
    ASSERT_TRUE(QFile::copy(sleep, executable));
    QProcess process;
    process.start(executable, {QStringLiteral("60")});
    ASSERT_TRUE(process.waitForStarted());
    // Polled because a started process may need a moment before the process table shows it running
    // from this path. The removal further down depends on it being seen.
    ASSERT_TRUE(waitFor([&]() { return OPXLanguagesRemovingOperation::applicationIsRunningNow(QStringLiteral("org.example.Busy")); }));
    EXPECT_FALSE(OPXLanguagesRemovingOperation::applicationIsRunningNow(QStringLiteral("org.example.Idle")));

    // Set before the scan, since the language the application uses and the names of the groups
    // both follow this locale. TearDown() restores the saved one.
    QLocale::setDefault(QLocale(QStringLiteral("fr_FR")));
    // Asked for instead of written out, because the name is now in French.
    const QString french = OPXLanguageNames::displayNameForLocalizationName(QStringLiteral("fr"));
    EXPECT_EQ(OPXLanguagesRemovingOperation::getCurrentLocaleNameOrIfNotExistsLocaleIdentifierUsedByApplicationWithPath(busy),
              french);

    FakeRemovalRequests requests;
    QVLanguagesCleanerPlugin cleaner;
    cleaner.scan();
    ASSERT_TRUE(waitFor([&]() { return cleaner.isFinished(); }));
    ASSERT_EQ(cleaner.items().size(), 1); // English retained, Base never offered
    const auto item = std::dynamic_pointer_cast<QVLanguageObject>(cleaner.items().first());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name(), french);
    // 20 from each application. The scan itself does not look at what is running; that matters at
    // the removal.
    EXPECT_EQ(item->size(), 40u);

    cleaner.remove();
    ASSERT_TRUE(waitFor([&]() { return !cleaner.isRemoving(); }));
    ASSERT_EQ(requests.requests.size(), 1);
    // The one request is for Idle.app. Busy.app's folder is held back before a request is made,
    // not refused afterwards.
    EXPECT_EQ(requests.requests.first().url.toLocalFile(), idle + QStringLiteral("/Contents/Resources/fr.lproj"));
    // The language stays with what is left of it.
    ASSERT_EQ(cleaner.items().size(), 1);
    // The same object as before the removal, brought up to date: 40 - 20 = 20, with Busy.app as
    // its one entry.
    EXPECT_EQ(item->size(), 20u);
    ASSERT_EQ(item->localizedApps().size(), 1);
    EXPECT_EQ(item->localizedApps().first()->appName(), QStringLiteral("Busy.app"));

    // Now every folder left is busy: nothing is sent and the removal ends.
    cleaner.remove();
    // With no request sent there is no answer to wait for, so the removal has to end by itself. If
    // it waited for one, the test would fail here.
    ASSERT_TRUE(waitFor([&]() { return !cleaner.isRemoving(); }));
    EXPECT_EQ(requests.requests.size(), 1);
    EXPECT_EQ(cleaner.items().size(), 1);

    // The process would otherwise sleep on for its 60 seconds. Waiting for its end makes sure it
    // is gone before the QProcess object and the temporary tree are.
    process.kill();
    process.waitForFinished();
}

TEST_F(LanguagesCleanerTest, RemovalAnswersPerFolderAndDropsALanguageWhenAllHaveAnswered)
{
    FakeRemovalRequests requests;
    // Requests stay in `held` until answer() is called with their index, which lets the test look
    // at the cleaner between two answers.
    requests.holdAnswers = true;
    TreeBuilder apps = applications();
    // "fr" and "fr_CA" are both named French, so the two applications give one language with three
    // folders.
    const QString first = makeApp(apps, QStringLiteral("A.app"), QStringLiteral("org.example.A"),
                                  {{QStringLiteral("fr.lproj"), 10}, {QStringLiteral("fr_CA.lproj"), 5}});
    const QString second = makeApp(apps, QStringLiteral("B.app"), QStringLiteral("org.example.B"), {{QStringLiteral("fr.lproj"), 20}});

    QVLanguagesCleanerPlugin cleaner;
    cleaner.setDoesBackup(true);
    cleaner.scan();
    ASSERT_TRUE(waitFor([&]() { return cleaner.isFinished(); }));
    ASSERT_EQ(cleaner.items().size(), 1);
    cleaner.remove();
    // All three requests are out before the first answer, so the cleaner does not wait for one
    // folder before it asks for the next.
    ASSERT_TRUE(waitFor([&]() { return requests.held.size() == 3; }));
    for (const auto &request : std::as_const(requests.held))
        EXPECT_EQ(request.kind, QStringLiteral("backup"));
    // The failing folder is named by path and not by index, so the test does not depend on the
    // order of the requests.
    requests.failingPaths = {second + QStringLiteral("/Contents/Resources/fr.lproj")};
    requests.answer(0);
    requests.answer(1);
    // Two of three folders have been answered. The language must stay listed until the last one,
    // or its remaining folder would vanish from the list while still being worked on.
    EXPECT_EQ(cleaner.items().size(), 1);
    EXPECT_TRUE(cleaner.isRemoving());
    requests.answer(2);
    ASSERT_TRUE(waitFor([&]() { return !cleaner.isRemoving(); }));
    // A failed folder counts as answered; its language is not counted as reclaimed.
    EXPECT_EQ(cleaner.items().size(), 0);
    // Units are folders and a failed one counts as well; otherwise the progress would stop at 2 of
    // 3.
    EXPECT_EQ(cleaner.progress()->completedUnitCount(), 3);
    // The sizes are counted per language and only when nothing failed, so the folders that did
    // succeed add nothing here.
    EXPECT_EQ(cleaner.reclaimedSize(), 0u);
    EXPECT_EQ(requests.completedUnits, 1);
    Q_UNUSED(first);
}

// Only the user's own processes count: another user's copy of the same
// application runs for that user alone.
TEST_F(LanguagesCleanerTest, RunningApplicationsAreTheUsersProcessesOfBundleExecutables)
{
    TreeBuilder apps = applications();
    const QString app = makeApp(apps, QStringLiteral("Viewer.app"), QStringLiteral("org.example.Viewer"), {});
    TreeBuilder proc(env().base() + QStringLiteral("/proc"));
    const uid_t me = ::getuid();
    // Any number other than our own will do, because the process folders are made up and no
    // account is looked up.
    const uid_t other = me + 1;
    // A process of a real user (and, for the other one, an effective user
    // that is ours: only the real user counts).
    const auto process = [&](const QString &pid, const QString &executable, uid_t real, uid_t effective) {
        if (!executable.isEmpty())
            proc.symlink(pid + QStringLiteral("/exe"), executable);
        // The Uid line holds the real, effective, saved and file system user in this order. `real`
        // fills the first field and `effective` the other three, so reading the wrong field gives
        // a different user for process 106.
        proc.file(pid + QStringLiteral("/status"),
                  QStringLiteral("Name:\tApp\nUid:\t%1\t%2\t%2\t%2\nGid:\t0\t0\t0\t0\n").arg(real).arg(effective).toUtf8());
    };
    // Processes 101 and 102 count; for 102 the kernel's " (deleted)" suffix, added when the file
    // was replaced or removed, has to be ignored. 103 is outside a bundle, 104 is in the bundle
    // but is not its main executable, 105 has no link and 106 belongs to another real user.
    process(QStringLiteral("101"), app + QStringLiteral("/Contents/MacOS/App"), me, me);
    process(QStringLiteral("102"), app + QStringLiteral("/Contents/MacOS/App (deleted)"), me, me);
    process(QStringLiteral("103"), QStringLiteral("/usr/bin/sleep"), me, me);
    process(QStringLiteral("104"), app + QStringLiteral("/Contents/Resources/tool"), me, me);
    process(QStringLiteral("105"), QString(), me, me);
    process(QStringLiteral("106"), app + QStringLiteral("/Contents/MacOS/App"), other, me);
    proc.symlink(QStringLiteral("107/exe"), app + QStringLiteral("/Contents/MacOS/App")); // no status: gone
    // Not a process number but Linux's link to the reading process itself; counting it would list
    // a process twice.
    proc.symlink(QStringLiteral("self/exe"), app + QStringLiteral("/Contents/MacOS/App"));
    tw::HardwareRoots roots;
    roots.proc = proc.base();
    tw::HardwareRoots::setCurrent(roots);

    const QList<tw::RunningApplication> running = tw::RunningApplicationsLinux().runningApplications();
    // Asks for the other user's processes in the same table, which shows that 106 is left out
    // above for its user and not because it could not be read.
    const QList<tw::RunningApplication> others = tw::RunningApplicationsLinux(other).runningApplications();
    // Put back before the first ASSERT, which leaves the function on failure and would let the
    // made-up folder reach later tests.
    tw::HardwareRoots::reset();
    ASSERT_EQ(others.size(), 1);
    EXPECT_EQ(others.first().processIdentifier, 106);
    QList<qint64> pids;
    for (const auto &application : running) {
        pids.append(application.processIdentifier);
        // Holds for 102 as well: the suffix is gone and the path is that of the bundle, not of the
        // executable.
        EXPECT_EQ(application.bundlePath, app);
        EXPECT_EQ(application.bundleIdentifier, QStringLiteral("org.example.Viewer"));
    }
    // Sorted because the order in which a folder's entries are listed is not fixed.
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (QList<qint64>{101, 102}));
    m_running->setApplications(running);
    // Two processes of one application give two entries; they are not merged by identifier.
    EXPECT_EQ(m_running->runningApplicationsWithBundleIdentifier(QStringLiteral("org.example.Viewer")).size(), 2);
    // An empty identifier finds nothing, so a bundle without one cannot be taken for a running
    // application.
    EXPECT_TRUE(m_running->runningApplicationsWithBundleIdentifier(QString()).isEmpty());
}

} // namespace
