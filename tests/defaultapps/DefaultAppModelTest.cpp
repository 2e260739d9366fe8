// The type table, the XDG handler store and the extension objects.

#include "Classes/Plugins/DefaultApps/OPXApplication.h"
#include "Classes/Plugins/DefaultApps/QVDefaultAppObject.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/HandlerStore.h"
#include "Platform/LaunchServices/MimeApplications.h"
#include "Platform/LaunchServices/UniformTypes.h"

#include "tests/helper/DiskSnapshot.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

namespace UT = tw::UniformTypes;

// The desktop id gio says opens the type ("" for none), in this process's
// environment; nothing where gio is not installed.
std::optional<QString> gioDefault(const QString &mimeType)
{
    const QString gio = QStandardPaths::findExecutable(u"gio"_s);
    // Nothing, as opposed to an empty string, lets a caller tell a missing tool from a type
    // without a default and skip the comparison.
    if (gio.isEmpty())
        return std::nullopt;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The answer is parsed by its English wording below, so the locale must not translate it.
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    process.setProcessEnvironment(environment);
    process.start(gio, {u"mime"_s, mimeType});
    // A hanging tool is killed and then waited for, so the QProcess is not destroyed with its
    // child still running. The text returned is no desktop id, so the comparison with an expected
    // id fails instead of being skipped.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("(gio did not answer)");
    }
    // The first line reads like: Default application for "image/png": viewer.desktop. The part
    // after the first colon and blank is the id. A first line with another beginning, as when no
    // default is set, gives the empty string.
    const QString first = QString::fromUtf8(process.readAllStandardOutput()).section(u'\n', 0, 0);
    return first.startsWith(u"Default application for"_s) ? first.section(u": "_s, 1).trimmed() : QString();
}

TEST(UniformTypesTest, ConformanceFollowsTheTableAndTheMimeDatabase)
{
    tw::test::TempEnvironment env; // the machine's MIME database, nothing else
    struct Row {
        const char *extension;
        const char *type;
        bool conforms;
    } rows[] = {
        {"jpg", "public.image", true},     {"JPG", "public.image", true},   {"mp4", "public.movie", true},
        {"txt", "public.text", true},      {"c", "public.text", true},      {"png", "public.movie", false},
        {"docx", "public.archive", false}, {"docx", "public.data", true},   {"zip", "public.archive", true},
        {"dmg", "com.apple.disk-image-udif", true}, {"app", "com.apple.application-bundle", true},
        {"zzqx", "public.data", true},     {"zzqx", "public.image", false}, {"zzqx", "public.text", false},
    };
    // Each row goes through two lookups, extension to type and type to conformance. A docx is data
    // but no archive, although the format is a zip container, and the unknown zzqx still gets a
    // type, one that is data but neither image nor text.
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.extension) + " " + row.type);
        const QString type = UT::preferredIdentifierForExtension(QString::fromLatin1(row.extension));
        EXPECT_EQ(UT::conformsTo(type, QString::fromLatin1(row.type)), row.conforms) << type.toStdString();
    }
    // The way back need not end at the same extension: jpg leads to public.jpeg, whose preferred
    // extension is jpeg.
    EXPECT_EQ(UT::preferredIdentifierForExtension(QStringLiteral("jpg")), QStringLiteral("public.jpeg"));
    EXPECT_EQ(UT::preferredExtensionForType(QStringLiteral("public.jpeg")), QStringLiteral("jpeg"));
    // The type made for an unknown extension ignores case; otherwise a.ZZQX and a.zzqx would count
    // as two types.
    EXPECT_EQ(UT::preferredIdentifierForExtension(QStringLiteral("ZZQX")), UT::preferredIdentifierForExtension(QStringLiteral("zzqx")));
    EXPECT_EQ(UT::conformanceTree(UT::preferredIdentifierForExtension(QStringLiteral("zzqx"))).size(), 3);
    EXPECT_TRUE(UT::description(QStringLiteral("public.jpeg")).has_value());
    EXPECT_FALSE(UT::description(UT::preferredIdentifierForExtension(QStringLiteral("zzqx"))).has_value());
    EXPECT_EQ(UT::typeForMimeType(QStringLiteral("image/png")), QStringLiteral("public.png"));
    // A MIME type must survive the trip into a type identifier and back as exactly one entry,
    // since defaults are written per MIME type.
    EXPECT_EQ(UT::mimeTypesForType(UT::typeForMimeType(QStringLiteral("image/x-xcf"))), QStringList{u"image/x-xcf"_s});
    // The extension m is ambiguous. The mimeapps.list test below relies on this: a default chosen
    // for m has to reach both text/x-objcsrc and text/x-matlab.
    EXPECT_EQ(UT::allIdentifiersForExtension(QStringLiteral("m")).size(), 2);
}

// Gives the tests builders for two kinds of application, a bundle folder and a desktop entry,
// inside the temporary environment. A test either installs a HandlerStoreFake as the shared store
// or leaves it out and lets the real files decide.
class DefaultAppObjectTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base goes first, because the tree is rooted in the environment it prepares.
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<tw::test::TreeBuilder>(env().root());
    }
    void TearDown() override
    {
        // The shared store outlives the fixture object, so a fake left in place would answer the
        // next test too. It is dropped before the base takes down its environment.
        tw::HandlerStore::setShared(nullptr);
        TempEnvironmentTest::TearDown();
    }
    // Builds a minimal bundle, an Info.plist and an executable stub, and returns the path of its
    // folder. An empty identifier leaves CFBundleIdentifier out, which the test of a bundle
    // without one needs.
    QString bundle(const QString &name, const QString &identifier, const QVariantMap &extra = {})
    {
        const QString path = tree->dir(QStringLiteral("Applications/") + name);
        QVariantMap info = extra;
        if (!identifier.isEmpty())
            info.insert(QStringLiteral("CFBundleIdentifier"), identifier);
        // Inserted after extra was copied, so the executable's name is run whatever extra holds,
        // matching the stub written next.
        info.insert(QStringLiteral("CFBundleExecutable"), QStringLiteral("run"));
        // The owner's execute bit matters: the bundle's program is named in Exec lines and
        // launched by the workspace test.
        QFile::setPermissions(tree->file(QStringLiteral("Applications/") + name + QStringLiteral("/Contents/MacOS/run"), "#!/bin/sh\n"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(path + QStringLiteral("/Contents"));
        tw::writePropertyListFile(path + QStringLiteral("/Contents/Info.plist"), info, tw::PropertyListFormat::Xml);
        return path;
    }
    // Writes into the user's data folder, where the file name is the desktop id. The path returned
    // serves as the application's path in the store calls.
    QString desktopEntry(const QString &id, const QString &text)
    {
        const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        return tw::test::TreeBuilder(folder).file(id, text.toUtf8());
    }

    std::unique_ptr<tw::test::TreeBuilder> tree;
};

TEST_F(DefaultAppObjectTest, EqualityCopyAndNames)
{
    // Equality ignores case, so the hash must as well; with differing hashes a QSet could hold
    // both spellings.
    QVDefaultAppObject upper(QStringLiteral("JPG")), lower(QStringLiteral("jpg"));
    EXPECT_TRUE(upper == lower);
    EXPECT_EQ(qHash(upper), qHash(lower));
    QSet<QVDefaultAppObject> set{upper};
    // Inserting an equal element leaves the one already in the set, so the spelling is still JPG
    // and not jpg.
    set.insert(lower);
    ASSERT_EQ(set.size(), 1);
    EXPECT_EQ(set.begin()->extension(), QStringLiteral("JPG"));
    // Without an extension there is nothing to compare, so two empty objects are unequal and would
    // not merge in a set.
    EXPECT_FALSE(QVDefaultAppObject() == QVDefaultAppObject());

    upper.setIsEditingNow(true);
    upper.setRegisteredMIMEs(QStringList{u"image/jpeg"_s});
    // The copy takes the editing flag along but not the registered MIME types. It still equals the
    // source, so equality does not look at those types.
    const QVDefaultAppObject copy = upper.copy();
    EXPECT_TRUE(copy == upper);
    EXPECT_TRUE(copy.isEditingNow());
    EXPECT_FALSE(copy.registeredMIMEs().has_value());

    // With the fake, an application path is just a string: the /A/ paths below need not exist on
    // disk.
    auto store = std::make_shared<tw::HandlerStoreFake>();
    tw::HandlerStore::setShared(store);
    struct Row {
        QString path;
        QString name;
    } rows[] = {{u"/A/Preview.app"_s, u"Preview"_s}, {u"/A/X.APP"_s, u"X"_s}, {u"/A/tool.bin"_s, u"tool.bin"_s}};
    // One object gives three names in turn, so the name has to follow the store's present default
    // and may not be kept from an earlier call. The .app suffix goes in either case; another
    // suffix such as .bin stays.
    for (const Row &row : rows) {
        store->setDefault(QStringLiteral("jpg"), row.path);
        EXPECT_EQ(lower.defaultAppName(), row.name);
    }
    EXPECT_EQ(OPXApplication(QStringLiteral("/A/X.APP"), QStringLiteral("jpg")).applicationName(), QStringLiteral("X"));

    // No handler at all.
    const QVDefaultAppObject none(QStringLiteral("zzqx"));
    // The fake knows nothing of zzqx. The answers must then be empty or false, with
    // extensionWithoutDefaultApp the one flag that is set.
    EXPECT_TRUE(none.URL().isEmpty());
    EXPECT_TRUE(none.defaultAppName().isEmpty());
    EXPECT_TRUE(none.description().isEmpty());
    EXPECT_FALSE(none.defaultAppFromApple());
    EXPECT_FALSE(none.defaultAppFromAppStore());
    EXPECT_TRUE(none.extensionWithoutDefaultApp());
}

TEST_F(DefaultAppObjectTest, OriginFlagsLookAtTheDefaultBundleOnly)
{
    auto store = std::make_shared<tw::HandlerStoreFake>();
    tw::HandlerStore::setShared(store);
    const QVDefaultAppObject object(QStringLiteral("png"));
    // The prefix counts with its closing dot and in its exact case: com.applesoft.x lacks the dot
    // after apple, and Com.Apple.X differs in case.
    struct Row {
        QString identifier;
        bool apple;
    } rows[] = {{u"com.apple.Preview"_s, true}, {u"com.applesoft.x"_s, false}, {u"Com.Apple.X"_s, false}};
    int n = 0;
    for (const Row &row : rows) {
        // A new bundle per row, B1.app to B3.app, so no row meets the Info.plist of the one
        // before.
        store->setDefault(QStringLiteral("png"), bundle(QStringLiteral("B%1.app").arg(++n), row.identifier));
        EXPECT_EQ(object.defaultAppFromApple(), row.apple) << row.identifier.toStdString();
        EXPECT_FALSE(object.defaultAppFromAppStore());
    }
    const QString store1 = bundle(QStringLiteral("Store.app"), QStringLiteral("com.example.store"));
    // The receipt's content is a single letter, so the flag turns on the file being there and not
    // on what it says.
    tree->file(QStringLiteral("Applications/Store.app/Contents/_MASReceipt/receipt"), "r");
    store->setDefault(QStringLiteral("png"), store1);
    EXPECT_TRUE(object.defaultAppFromAppStore());
    // No application list was given to the fake, yet the default itself is a candidate. The
    // defaults of the earlier rows have left no trace.
    EXPECT_EQ(object.supportedApplications(), QStringList{store1});

    // A desktop application: named by its entry, no bundle facts.
    const QString entry = desktopEntry(QStringLiteral("viewer.desktop"),
                                       QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\n"));
    store->setDefault(QStringLiteral("png"), entry);
    // The name comes from the entry's Name key, not from the file name viewer.desktop.
    EXPECT_EQ(object.defaultAppName(), QStringLiteral("Viewer"));
    // An application without a version still has a description, unlike the type without a handler,
    // whose description is empty.
    EXPECT_EQ(object.description(), QStringLiteral("version: unknown"));
    EXPECT_FALSE(object.defaultAppFromApple());
}

// No fake is installed here, so the objects are answered from the files in the temporary
// environment, and the choices made through them can be read back from disk.
TEST_F(DefaultAppObjectTest, XdgStoreReadsAndWritesMimeappsList)
{
    const QString viewer = desktopEntry(QStringLiteral("viewer.desktop"),
                                        QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/png;\n"));
    // An entry that cannot be parsed must be passed over without spoiling the search: the
    // candidate lists below do not contain it.
    desktopEntry(QStringLiteral("broken.desktop"), QStringLiteral("garbage without a group"));
    // The first document type is a string instead of a dictionary and has to be skipped without
    // losing the second. PNG in capitals must still match the extension png.
    const QString editor = bundle(QStringLiteral("Editor.app"), QStringLiteral("com.example.Editor"),
                                  {{QStringLiteral("CFBundleDocumentTypes"),
                                    QVariantList{QStringLiteral("not a dictionary"),
                                                 QVariantMap{{QStringLiteral("CFBundleTypeExtensions"), QVariantList{u"PNG"_s, u"m"_s}}}}}});
    // Malformed twice: no identifier, and the document types are a dictionary where an array
    // belongs. It may not appear among the candidates.
    const QString plain = bundle(QStringLiteral("Plain.app"), QString(),
                                 {{QStringLiteral("CFBundleDocumentTypes"), QVariantMap{{QStringLiteral("x"), 1}}}});
    const QString list = tw::XdgHandlerStore::userMimeAppsList();
    // The list starts with an association for png but no default for it, and with a default for an
    // unrelated type. Both lines are checked again after the changes.
    tw::test::TreeBuilder(QFileInfo(list).absolutePath())
        .file(QStringLiteral("mimeapps.list"), "[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\ntext/html=firefox.desktop;\n");

    // With no default line the first entry that opens the type is its default.
    QVDefaultAppObject png(QStringLiteral("png"));
    EXPECT_EQ(png.URL(), viewer);
    // Desktop entry and bundle stand in one list, the default first.
    EXPECT_EQ(png.supportedApplications(), (QStringList{viewer, editor}));

    // A type only a bundle declares: the desktop opens it with nothing, as
    // gio says; the bundle is a candidate.
    QVDefaultAppObject m(QStringLiteral("m"));
    EXPECT_EQ(m.URL(), QString());
    EXPECT_EQ(m.supportedApplications(), QStringList{editor});
    EXPECT_FALSE(m.extensionWithoutDefaultApp());
    // Where gio is missing, value_or makes the comparison hold, so the check counts only on
    // machines that have the tool.
    EXPECT_EQ(gioDefault(u"text/x-matlab"_s).value_or(QString()), QString());

    // A bundle gets an entry of its own and the default for every MIME type.
    png.setDefaultApplicationPath(editor);
    // The list names a desktop entry, yet the object answers with the bundle's path: the store has
    // to lead its own entry back to the bundle it stands for.
    EXPECT_EQ(png.URL(), editor);
    png.setDefaultApplicationPath(viewer);
    EXPECT_EQ(png.URL(), viewer);
    // One choice for the extension m must write a line for both of its MIME types, checked in the
    // file below.
    m.setDefaultApplicationPath(editor);
    EXPECT_EQ(m.URL(), editor);
    const auto written = tw::DesktopEntry::read(list);
    ASSERT_TRUE(written);
    // The entry's id is a fixed prefix plus the bundle's identifier, so the two types share one
    // entry instead of getting one apiece.
    EXPECT_EQ(written->value(QStringLiteral("text/x-objcsrc"), QStringLiteral("Default Applications")), QStringLiteral("tidewell-com.example.Editor.desktop;"));
    EXPECT_EQ(written->value(QStringLiteral("text/x-matlab"), QStringLiteral("Default Applications")), QStringLiteral("tidewell-com.example.Editor.desktop;"));
    // The default of another type and the association from the start are still there, so the
    // change was merged into the list.
    EXPECT_EQ(written->value(QStringLiteral("text/html"), QStringLiteral("Default Applications")), QStringLiteral("firefox.desktop;"));
    EXPECT_EQ(written->value(QStringLiteral("image/png"), QStringLiteral("Added Associations")), QStringLiteral("viewer.desktop;"));
    const auto own = tw::DesktopEntry::read(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/tidewell-com.example.Editor.desktop"));
    ASSERT_TRUE(own);
    // The marker key tells the store's own entries from those of others. NoDisplay keeps the entry
    // out of menus, and %F hands the chosen files to the program.
    EXPECT_EQ(own->value(tw::XdgHandlerStore::kOwnEntryKey), QStringLiteral("true"));
    EXPECT_EQ(own->value(QStringLiteral("NoDisplay")), QStringLiteral("true"));
    EXPECT_TRUE(own->value(QStringLiteral("Exec")).endsWith(QStringLiteral("%F")));

    // No identifier: nothing changes.
    const QByteArray before = tw::test::readAll(list);
    m.setDefaultApplicationPath(plain);
    // The list is compared byte for byte, so even a rewrite with the same meaning would fail. The
    // earlier choice for m must also still be in force.
    EXPECT_EQ(tw::test::readAll(list), before);
    EXPECT_EQ(m.URL(), editor);

    // Nothing was left in the temporary folder.
    EXPECT_TRUE(QDir(env().base() + QStringLiteral("/tmp")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST_F(DefaultAppObjectTest, AnUnreadableMimeappsListIsLeftAlone)
{
    const QString viewer = desktopEntry(QStringLiteral("viewer.desktop"),
                                        QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/png;\n"));
    // A folder cannot be read as a file even by root, whereas permission bits would not stop root,
    // so the test holds under either account.
    QDir().mkpath(tw::XdgHandlerStore::userMimeAppsList()); // a folder in its place
    tw::XdgHandlerStore store;
    // The store must report the failure. Treating the unreadable list as an empty one would let it
    // write a fresh list over whatever is there.
    EXPECT_FALSE(store.setDefaultApplicationForExtension(QStringLiteral("png"), viewer));
    EXPECT_TRUE(QFileInfo(tw::XdgHandlerStore::userMimeAppsList()).isDir());
}

// Digest of a file's content, so that an entry can be compared before and after a choice with a
// short value in the failure message.
QByteArray sha256(const QString &path)
{
    return QCryptographicHash::hash(tw::test::readAll(path), QCryptographicHash::Sha256).toHex();
}

// Choosing a bundle never writes over or shadows a desktop entry: an entry
// that already opens the bundle is used as it is, and otherwise the store's
// own entry carries a name no other entry has, so the types another entry of
// the bundle's identifier opens stay with it.
TEST_F(DefaultAppObjectTest, ChoosingABundleLeavesEveryEntryItDidNotWrite)
{
    // The three rows split on whether the existing entry can serve. The first runs the bundle's
    // executable and is visible, so it is used. The second runs another program under the name the
    // bundle would suggest. The third runs the bundle but is hidden. The last two therefore need
    // an entry with a name of its own.
    struct Row {
        const char *what;
        QString folder;     // where the existing entry stands
        QString id;         // its desktop id
        QString identifier; // the bundle's
        QString text;       // %1: the bundle's executable
        QString chosenId;   // what the default for png becomes
    } rows[] = {
        {"the user's launcher of the bundle", qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s,
         u"com.maker.Note.desktop"_s, u"com.maker.Note"_s,
         u"# my own launcher\n[Desktop Entry]\nType=Application\nName=Note (mine)\nExec=%1 --safe-mode %F\n"
         "MimeType=text/markdown;\nX-Mine=kept\\;as written\n"_s,
         u"com.maker.Note.desktop"_s},
        {"the system's entry of the identifier's name", env().xdgDataDir() + u"/applications"_s, u"vim.desktop"_s,
         u"vim"_s, u"[Desktop Entry]\nType=Application\nName=Vim\nExec=true %F\nMimeType=text/plain;text/x-csrc;\n"_s,
         u"tidewell-vim.desktop"_s},
        {"the user's hidden launcher of the bundle", qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s,
         u"com.maker.Gone.desktop"_s, u"com.maker.Gone"_s,
         u"[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\nExec=%1 %F\nMimeType=text/markdown;\n"_s,
         u"tidewell-com.maker.Gone.desktop"_s},
    };
    tw::XdgHandlerStore store;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString app = bundle(row.identifier + u".app"_s, row.identifier);
        // The marker %1 becomes the bundle's executable. The vim text has no %1, and QString::arg
        // then leaves it unchanged.
        const QString entry =
            tw::test::TreeBuilder(row.folder).file(row.id, row.text.arg(app + u"/Contents/MacOS/run"_s).toUtf8());
        const QString otherType = row.id == u"vim.desktop"_s ? u"text/x-csrc"_s : u"text/markdown"_s;
        // Recorded before the change rather than assumed: the first row's launcher is still there
        // in the third row and lists text/markdown too, so the default need not be the row's own
        // entry.
        const QString otherDefault = tw::MimeApplications().defaultEntry({otherType});
        const QByteArray before = sha256(entry);

        ASSERT_TRUE(store.setDefaultApplicationForExtension(u"png"_s, app));
        EXPECT_EQ(sha256(entry), before);
        // An entry in the user's data folder takes precedence over a system entry of the same id.
        // Had the store written its own vim.desktop there, this id would lead to the new file.
        EXPECT_EQ(tw::XdgHandlerStore::desktopEntriesById().value(row.id), entry) << "no entry shadows it";
        EXPECT_EQ(QFileInfo(tw::MimeApplications().defaultEntry({u"image/png"_s})).fileName(), row.chosenId);
        EXPECT_EQ(tw::MimeApplications().defaultEntry({otherType}), otherDefault) << "another type changed";
        // Whichever entry carries the choice, the user's launcher or the store's own, the object
        // shows the bundle's path.
        EXPECT_EQ(QVDefaultAppObject(u"png"_s).URL(), app);
    }
}

// A new default changes the lines of its types and nothing else of the
// list: comments, escapes, blanks around a key, CRLF line ends and bytes that
// are no text stay byte for byte, in their order, also in the file a link
// leads to (the link stays).
TEST_F(DefaultAppObjectTest, ANewDefaultKeepsEveryOtherLineOfTheList)
{
    // The viewer has no MimeType line, so the test also shows that an application may be chosen
    // for a type it does not claim.
    const QString viewer = desktopEntry(u"viewer.desktop"_s, u"[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\n"_s);
    const QByteArray original = "# the user's defaults\n"
                                "[Default Applications]\n"
                                "# kept for the old viewer\n"
                                "image/png = old.desktop;\n"
                                "text/x-foo=foo\\;bar.desktop;\n"
                                "  X-Spaced key  =  kept\r\n"
                                "\xff\xfe\x80=stray bytes\n"
                                "\n"
                                "[Added Associations]\n"
                                "image/png=viewer.desktop;\n";
    // The png line takes the new default; the other types of png follow
    // the group's last key.
    QByteArray expected = original;
    // The search text includes the blanks around the equals sign, so it hits the default line and
    // not the one under Added Associations. The rewritten line loses those blanks.
    expected.replace("image/png = old.desktop;\n", "image/png=viewer.desktop;\n");
    QByteArray added;
    // The order of mimeTypesForExtension is the order in which the new lines are expected. With
    // three types, one existing line would be rewritten and two added.
    for (const QString &type : tw::UniformTypes::mimeTypesForExtension(u"png"_s))
        if (type != u"image/png"_s)
            added += type.toUtf8() + "=viewer.desktop;\n";
    // The stray bytes form the last key line of the group, so the additions go after it and before
    // the blank line, not at the end of the file.
    expected.replace("\xff\xfe\x80=stray bytes\n", "\xff\xfe\x80=stray bytes\n" + added);

    const QString list = tw::XdgHandlerStore::userMimeAppsList();
    const QString dotfile = env().homePath(u"dotfiles/mimeapps.list"_s);
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link" : "a plain file");
        // Clears the plain file of the first pass, because a link cannot be created where a file
        // already stands.
        QFile::remove(list);
        const QString file = throughLink ? dotfile : list;
        tw::test::TreeBuilder(QFileInfo(file).absolutePath()).file(QFileInfo(file).fileName(), original);
        if (throughLink) {
            // The link is relative, so its target has to be resolved from the folder that holds
            // the link, not from the working directory.
            ASSERT_TRUE(QFile::link(u"../dotfiles/mimeapps.list"_s, list));
        }

        tw::XdgHandlerStore store;
        ASSERT_TRUE(store.setDefaultApplicationForExtension(u"png"_s, viewer));
        // Reads the target directly. A store that put a plain file in place of the link would
        // leave the dotfile with its old content and fail here.
        EXPECT_EQ(tw::test::readAll(file), expected);
        EXPECT_EQ(QFileInfo(list).isSymLink(), throughLink);
        EXPECT_EQ(QVDefaultAppObject(u"png"_s).URL(), viewer);
    }
}

// A list is read as the desktop (GLib) reads it: of a key that repeats, in
// one group or a group that repeats, the last line counts, and a change
// rewrites that line; a list the desktop does not read at all counts for
// nothing, and a change is not written into it (it would do nothing) but
// says which line to mend. gio, where installed, answers the same.
TEST_F(DefaultAppObjectTest, AListIsReadAndChangedAsTheDesktopReadsIt)
{
    desktopEntry(u"viewer.desktop"_s, u"[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/png;\n"_s);
    desktopEntry(u"old.desktop"_s, u"[Desktop Entry]\nType=Application\nName=Old\nExec=true %f\n"_s);
    const QString other = desktopEntry(u"other.desktop"_s, u"[Desktop Entry]\nType=Application\nName=Other\nExec=true %f\n"_s);
    QByteArray added; // the other types of png, after the group's last key
    for (const QString &type : tw::UniformTypes::mimeTypesForExtension(u"png"_s))
        if (type != u"image/png"_s)
            added += type.toUtf8() + "=other.desktop;\n";
    // An empty after does double duty: it means the change is refused and the list keeps its
    // bytes. The shown value for those two rows is viewer.desktop although their list says
    // old.desktop, because the system's list decides once the user's is not read.
    const struct Row {
        const char *what;
        QByteArray list;
        QString shown;     // what the row shows before the change
        QByteArray after;  // the list after it; empty: not written
        QString why = {};  // said when not written
    } rows[] = {
        {"a key repeated in its group", "[Default Applications]\nimage/png=viewer.desktop;\nimage/png=old.desktop;\n",
         u"old.desktop"_s, "[Default Applications]\nimage/png=viewer.desktop;\nimage/png=other.desktop;\n" + added},
        {"a group repeated",
         "[Default Applications]\nimage/png=viewer.desktop;\n[Added Associations]\nimage/png=old.desktop;\n"
         "[Default Applications]\nimage/png=old.desktop;\n",
         u"old.desktop"_s,
         "[Default Applications]\nimage/png=viewer.desktop;\n[Added Associations]\nimage/png=old.desktop;\n"
         "[Default Applications]\nimage/png=other.desktop;\n" + added},
        {"a byte-order mark", "\xef\xbb\xbf[Default Applications]\nimage/png=old.desktop;\n", u"viewer.desktop"_s, {},
         u"byte-order mark"_s},
        {"a line that is no key", "[Default Applications]\nimage/png=old.desktop;\nno equals sign\n", u"viewer.desktop"_s,
         {}, u"line 3"_s},
    };
    // The system's list names the viewer, for when the user's does not count.
    tw::test::TreeBuilder(env().xdgConfigDir()).file(u"mimeapps.list"_s, "[Default Applications]\nimage/png=viewer.desktop;\n");
    const QString list = tw::XdgHandlerStore::userMimeAppsList();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row replaces the list the previous one left, so a change made there does not carry
        // over.
        tw::test::TreeBuilder(QFileInfo(list).absolutePath()).file(u"mimeapps.list"_s, row.list);
        EXPECT_EQ(QFileInfo(QVDefaultAppObject(u"png"_s).URL()).fileName(), row.shown);
        // The same expectation is put to gio, which ties the table to what the desktop really does
        // and not just to the store's own reading.
        if (const std::optional<QString> gio = gioDefault(u"image/png"_s)) {
            EXPECT_EQ(*gio, row.shown) << "what gio says the desktop opens";
        }

        QString reason;
        const bool made = tw::XdgHandlerStore().setDefaultApplicationForExtension(u"png"_s, other, &reason);
        EXPECT_EQ(made, !row.after.isEmpty()) << reason.toStdString();
        EXPECT_EQ(tw::test::readAll(list), row.after.isEmpty() ? row.list : row.after);
        if (!made) {
            EXPECT_TRUE(reason.contains(row.why) && reason.contains(list)) << reason.toStdString();
        }
        // After a refusal the default is the one shown before; after a change it is the new entry,
        // for the store and for gio alike.
        const QString now = made ? u"other.desktop"_s : row.shown;
        EXPECT_EQ(QFileInfo(QVDefaultAppObject(u"png"_s).URL()).fileName(), now);
        if (const std::optional<QString> gio = gioDefault(u"image/png"_s)) {
            EXPECT_EQ(*gio, now) << "what gio says the desktop opens";
        }
    }
}

// An entry that is hidden (Hidden=true) opens nothing: chosen itself it is
// refused, and it is never written into a list.
TEST_F(DefaultAppObjectTest, AHiddenEntryIsNeverWrittenAsAHandler)
{
    desktopEntry(u"viewer.desktop"_s, u"[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/png;\n"_s);
    // Apart from id and name this entry differs from the viewer in Hidden=true alone, so the
    // refusal can have no other cause.
    const QString hidden = desktopEntry(
        u"gone.desktop"_s, u"[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\nExec=true %f\nMimeType=image/png;\n"_s);
    const QString list = tw::XdgHandlerStore::userMimeAppsList();
    const QByteArray before = "[Default Applications]\nimage/png=viewer.desktop;\n";
    tw::test::TreeBuilder(QFileInfo(list).absolutePath()).file(u"mimeapps.list"_s, before);
    QString reason;
    EXPECT_FALSE(tw::XdgHandlerStore().setDefaultApplicationForExtension(u"png"_s, hidden, &reason));
    // The answer quotes the key at fault, so that a user can find it in the entry.
    EXPECT_TRUE(reason.contains(u"Hidden=true"_s)) << reason.toStdString();
    EXPECT_EQ(tw::test::readAll(list), before);
}

// The user's list is written only as the user's own file, and where it takes
// effect: a list that is a link into a system folder or to another user's
// file, or that is read-only, is left as it is (contents, owner and mode),
// also as root, and the answer says why; a type the desktop's own list names
// is changed there, and the desktop (gio) then opens it with the new choice.
TEST_F(DefaultAppObjectTest, TheListIsWrittenOnlyAsTheUsersOwnFileWhereTheChangeTakesEffect)
{
    desktopEntry(u"viewer.desktop"_s, u"[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/png;\n"_s);
    const QString other = desktopEntry(
        u"other.desktop"_s, u"[Desktop Entry]\nType=Application\nName=Other\nExec=true %f\nMimeType=image/png;\n"_s);
    // The same text goes into the user's, system's, other user's and desktop's lists, so
    // viewer.desktop is the default before the change whichever list decides.
    const QByteArray viewerLine = "# mine\n[Default Applications]\nimage/png=viewer.desktop;\n";
    const QString list = tw::XdgHandlerStore::userMimeAppsList();
    const QString gnomeList = QFileInfo(list).absolutePath() + u"/gnome-mimeapps.list"_s;
    const QString systemList = env().xdgConfigDir() + u"/mimeapps.list"_s;
    const QString othersList = env().base() + u"/others/mimeapps.list"_s;
    // A row sets up either a link or a file. In the link rows the mode is a plain 0 and is not
    // used, since the chmod happens only where linkTo is empty.
    const struct Row {
        const char *what;
        QString linkTo;  // the user's list is a link to this file
        int mode;        // else the user's own file with this mode
        QString decides; // the list the change goes into; empty: not made
        QString why;     // said when not made
        bool hardLinked = false; // the list has another name
        bool forgotten = false;  // then the ids are forgotten, as the self-uninstaller does
    } rows[] = {
        {"a link into a system folder", systemList, 0, QString(), u"a file of the system"_s},
        {"a link to another user's file", othersList, 0, QString(), u"another user"_s},
        {"a read-only list", QString(), 0444, QString(), u"read-only"_s},
        {"a list with another name", QString(), 0644, QString(), u"hard link"_s, true},
        {"the desktop's own list names the type", QString(), 0644, gnomeList, QString()},
        {"the desktop's own list names the type, the ids then forgotten", QString(), 0644, gnomeList, QString(), false, true},
    };
    // The desktop's name in lower case gives the prefix of gnome-mimeapps.list, which is consulted
    // before the general mimeapps.list. A choice written to the general list alone would then have
    // no effect.
    const tw::test::CurrentDesktop desktop("GNOME");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The previous row may have left a link, a read-only file or a desktop list. Removing a
        // file needs write access to its folder, not to the file, so the 0444 list goes as well.
        QFile::remove(list);
        QFile::remove(gnomeList);
        for (const QString &file : {systemList, othersList})
            tw::test::TreeBuilder(QFileInfo(file).absolutePath()).file(QFileInfo(file).fileName(), viewerLine);
        if (row.linkTo == othersList && ::geteuid() != 0)
            continue; // only root gives a file to another user
        if (::geteuid() == 0) {
            // As root the file is given to an id other than the one running the test. It is done
            // in each row that gets this far, because the loop above writes the file anew.
            ASSERT_EQ(::chown(QFile::encodeName(othersList).constData(), 4321, 4321), 0);
        }
        if (row.linkTo.isEmpty()) {
            tw::test::TreeBuilder(QFileInfo(list).absolutePath()).file(u"mimeapps.list"_s, viewerLine);
            // Set explicitly, so the umask has no say in the mode. Root could write to a 0444 file
            // regardless, so the store has to look at the mode itself to refuse it.
            ASSERT_EQ(::chmod(QFile::encodeName(list).constData(), mode_t(row.mode)), 0);
            const QString secondName = env().base() + u"/second-name.list"_s;
            // A hard link cannot be made onto an existing name, so a leftover from an earlier row
            // has to go first.
            QFile::remove(secondName);
            if (row.hardLinked) {
                ASSERT_EQ(::link(QFile::encodeName(list).constData(), QFile::encodeName(secondName).constData()), 0);
            }
        } else {
            ASSERT_TRUE(QFile::link(row.linkTo, list));
        }
        if (!row.decides.isEmpty())
            tw::test::TreeBuilder(QFileInfo(gnomeList).absolutePath()).file(u"gnome-mimeapps.list"_s, viewerLine);
        // What must stay as it was: the user's list or the file its link leads to. This also holds
        // in the rows where the change succeeds, as it then goes into the desktop's list.
        const QString untouched = row.linkTo.isEmpty() ? list : row.linkTo;
        const std::string before = tw::test::diskEntry(untouched);

        QString reason;
        const bool made = tw::XdgHandlerStore().setDefaultApplicationForExtension(u"png"_s, other, &reason);
        EXPECT_EQ(made, !row.decides.isEmpty()) << reason.toStdString();
        if (!made) {
            // The reason names the path of the user's list even when the obstacle is the file
            // behind the link.
            EXPECT_TRUE(reason.contains(row.why) && reason.contains(list)) << reason.toStdString();
        }
        EXPECT_EQ(tw::test::diskEntry(untouched), before) << "the user's list, or what its link leads to";
        EXPECT_EQ(QFileInfo(list).isSymLink(), !row.linkTo.isEmpty());
        // A refused choice leaves the viewer in force, since the lists that are read still name
        // it.
        const QString expected = made ? u"other.desktop"_s : u"viewer.desktop"_s;
        EXPECT_EQ(QFileInfo(QVDefaultAppObject(u"png"_s).URL()).fileName(), expected);
        if (made && !row.decides.isEmpty()) {
            const auto written = tw::DesktopEntry::read(row.decides);
            // A desktop list that cannot be read back counts as an empty value, so the check fails
            // without dereferencing nothing.
            EXPECT_EQ(written ? written->value(u"image/png"_s, u"Default Applications"_s) : QString(), u"other.desktop;"_s);
        }
        if (row.forgotten) {
            // Forgetting has to reach the desktop's own list as well: that is where this row's
            // choice was written, and the id must be gone from both files.
            EXPECT_TRUE(tw::XdgHandlerStore::forgetDesktopIds({u"other.desktop"_s}));
            for (const QString &file : {gnomeList, list})
                EXPECT_FALSE(tw::test::readAll(file).contains("other.desktop")) << qPrintable(file);
            // The gio check is left out here, because it expects other.desktop, which has just
            // been removed.
            continue;
        }
        if (const std::optional<QString> gio = gioDefault(u"image/png"_s)) {
            EXPECT_EQ(*gio, expected) << "what gio says the desktop opens";
        }
    }
}

} // namespace

#include "Platform/LaunchServices/WorkspaceLinux.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

// The workspace's application queries are the store's answers, bundles
// included, and a bundle opens a file through its executable.
TEST_F(DefaultAppObjectTest, WorkspaceAnswersThroughTheStore)
{
    const QString viewer = desktopEntry(QStringLiteral("viewer.desktop"),
                                        QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/png;\n"));
    const QString editor = bundle(QStringLiteral("Editor.app"), QStringLiteral("com.example.Editor"),
                                  {{QStringLiteral("CFBundleDocumentTypes"),
                                    QVariantList{QVariantMap{{QStringLiteral("CFBundleTypeExtensions"), QVariantList{u"png"_s}}}}}});
    tw::test::TreeBuilder(QFileInfo(tw::XdgHandlerStore::userMimeAppsList()).absolutePath())
        .file(QStringLiteral("mimeapps.list"), "[Default Applications]\nimage/png=viewer.desktop;\n");
    // The content is plain text under a .png name, so the answers below have to come from the
    // extension.
    const QString picture = tree->file(QStringLiteral("Pictures/a.png"), "not really a picture");

    tw::WorkspaceLinux workspace;
    EXPECT_EQ(workspace.applicationsForFile(picture), (QStringList{viewer, editor}));
    EXPECT_EQ(workspace.defaultApplicationForFile(picture), viewer);
    // A desktop entry is named by its Name key, a bundle by its folder without .app.
    EXPECT_EQ(workspace.localizedNameForApplication(viewer), QStringLiteral("Viewer"));
    EXPECT_EQ(workspace.localizedNameForApplication(editor), QStringLiteral("Editor"));

    auto store = std::make_shared<tw::HandlerStoreFake>();
    store->setApplications(QStringLiteral("txt"), {editor});
    store->setDefault(QStringLiteral("txt"), editor);
    // The workspace object stays the same while the store is exchanged, so it has to ask the
    // shared store at each call and not hold on to the first one.
    tw::HandlerStore::setShared(store);
    // The files do not exist and one extension is in capitals: the path's text is enough, and its
    // case does not matter. README has no extension and so no applications.
    EXPECT_EQ(workspace.applicationsForFile(QStringLiteral("/nowhere/notes.TXT")), QStringList{editor});
    EXPECT_EQ(workspace.defaultApplicationForFile(QStringLiteral("/nowhere/notes.txt")), editor);
    EXPECT_TRUE(workspace.applicationsForFile(QStringLiteral("/nowhere/README")).isEmpty());

    // The bundle's program gets the file as its one argument.
    const QString opened = editor + QStringLiteral("/opened");
    QFile program(editor + QStringLiteral("/Contents/MacOS/run"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // The script writes its first argument without a line end to a temporary name and then renames
    // it. The rename puts the file in place complete, so the loop below cannot read half a path.
    program.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"" + opened.toUtf8() + "\"\n");
    // Closing flushes the script to disk, and Linux refuses to execute a file that is still open
    // for writing.
    program.close();
    program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    ASSERT_TRUE(workspace.openFile(picture, editor));
    QElapsedTimer waited;
    waited.start();
    // The program runs as a separate process and may finish after openFile has returned, so its
    // file is polled every 20 ms for up to 10 seconds.
    while (!QFileInfo::exists(opened) && waited.elapsed() < 10000)
        QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(opened));
    // Equal to the byte, so the path arrived as one argument with nothing added.
    EXPECT_EQ(tw::test::readAll(opened), picture.toUtf8());
}

} // namespace
