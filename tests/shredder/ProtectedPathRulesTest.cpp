// The protected-path rules: the resource's four kinds of rule, paths through
// links and "..", a missing or malformed resource, and the shipped rules.

#include "TestPaths.h"
#include "Classes/Plugins/Shredder/LUNShredderEnginePreferences.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>

using tw::test::TreeBuilder;

namespace {

// Checks which paths LUNShredderEnginePreferences refuses to shred, by writing small rule files
// into a temporary environment and asking isProtectedPath about a table of paths. The fixture
// turns string lists into a property list on disk, and each test builds a rules object from such a
// file, from a bad or absent one, or from the shipped resource. Links and folders are laid out
// first, because the answers depend on what the disk holds when a path is judged. The paths are
// only classified; nothing is removed.
class ProtectedPathRulesTest : public tw::test::TempEnvironmentTest {
protected:
    // Every call writes the same rules.plist, so a second call in one test replaces the first
    // file. Build the rules object from one file before writing the next. A failed write marks the
    // test as failed but still returns the path.
    QString writeRules(const QVariant &root)
    {
        const QString path = env().base() + QStringLiteral("/rules.plist");
        EXPECT_TRUE(tw::writePropertyListFile(path, root, tw::PropertyListFormat::Xml));
        return path;
    }
    // Wraps each string as its own QVariant, so the property list root holds plain arrays of
    // strings. An empty string is kept as an entry.
    static QVariantList list(const QStringList &strings)
    {
        QVariantList result;
        for (const QString &s : strings)
            result.append(s);
        return result;
    }
};

TEST_F(ProtectedPathRulesTest, RulesTable)
{
    TreeBuilder tree(env().base());
    const QString home = env().home();
    const QString outside = tree.dir(QStringLiteral("outside"));
    tree.dir(QStringLiteral("home/Documents"));
    // The link is made before its target exists, which a symbolic link allows; the next line
    // creates the folder, so the link resolves by the time paths are judged.
    tree.symlink(QStringLiteral("home/Documents/keys"), home + QStringLiteral("/Library/Keychains"));
    tree.dir(QStringLiteral("home/Library/Keychains"));
    tree.symlink(QStringLiteral("outside/to-etc"), QStringLiteral("/etc"));

    // Root prefixes are written as absolute paths, home prefixes relative to the home folder.
    // ProtectedPaths entries match a whole path, which is why a bundle inside /Applications stays
    // unprotected.
    const LUNShredderEnginePreferences rules(writeRules(QVariantMap{
        {QStringLiteral("ProtectedPrefixesForRootDirectory"), list({QStringLiteral("/System"), QStringLiteral("/etc")})},
        {QStringLiteral("ProtectedPrefixesForHomeDirectory"), list({QStringLiteral("Library/Keychains")})},
        {QStringLiteral("ProtectedFilenamePrefixes"), list({QStringLiteral(".DS")})},
        {QStringLiteral("ProtectedPaths"), list({QStringLiteral("/Applications")})},
    }));

    struct Row { QString path; bool isProtected; };
    // Only the folder part is resolved, and the last name is kept. Documents/keys/login.keychain
    // becomes Library/Keychains/login.keychain under home and matches; Documents/keys alone keeps
    // its own name and does not.
    const Row rows[] = {
        {outside + QStringLiteral("/.DS_Store"), true},
        {outside + QStringLiteral("/notes.txt"), false},
        {QStringLiteral("/System"), true},
        {QStringLiteral("/System/Library/x"), true},
        {QStringLiteral("/Systematic/file"), true},  // a character prefix, not a folder test
        {home + QStringLiteral("/Library/Keychains/login.keychain"), true},
        {QStringLiteral("/home/other/Library/Keychains/login.keychain"), false},
        {QStringLiteral("/Applications"), true},
        {QStringLiteral("/Applications/"), true},  // resolved, it is the same folder
        {QStringLiteral("/Applications/Tool.app"), false},
        // Folders resolved: a link on the way and "..".
        {home + QStringLiteral("/Documents/keys/login.keychain"), true},
        {home + QStringLiteral("/Documents/../Library/Keychains/x"), true},
        {home + QStringLiteral("/Missing/../Library/Keychains/x"), true},
        // A final link is removed itself, so its target does not count.
        {home + QStringLiteral("/Documents/keys"), false},
        {outside + QStringLiteral("/to-etc"), false},
        {outside + QStringLiteral("/to-etc/passwd"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(rules.isProtectedPath(row.path), row.isProtected);
    }
    // Home entries are expanded to absolute paths and come after the root ones in the combined
    // list.
    EXPECT_EQ(rules.protectedPathPrefixes().last(), home + QStringLiteral("/Library/Keychains"));
}

TEST_F(ProtectedPathRulesTest, EmptyHomePrefixProtectsTheWholeHome)
{
    const LUNShredderEnginePreferences rules(writeRules(QVariantMap{
        {QStringLiteral("ProtectedPrefixesForHomeDirectory"), list({QString()})}}));
    EXPECT_TRUE(rules.isProtectedPath(env().home() + QStringLiteral("/anything")));
    // A sibling of the home folder shows that the rule stops at home.
    EXPECT_FALSE(rules.isProtectedPath(env().base() + QStringLiteral("/elsewhere")));
}

TEST_F(ProtectedPathRulesTest, MissingOrMalformedResourceProtectsNothing)
{
    // A bare string stands where an array is expected. Were it accepted as a root prefix, "/"
    // would protect every absolute path.
    const QVariantMap wrongTypes{
        {QStringLiteral("ProtectedPrefixesForRootDirectory"), QStringLiteral("/")},
        {QStringLiteral("ProtectedPaths"), QVariantList{QStringLiteral("/"), 42, QVariantMap{}}},
    };
    struct Row { const char *name; QString resource; };
    // The array file is written while this table is built and must survive until the loop has read
    // it; the later writeRules call replaces it.
    const Row rows[] = {
        {"missing", env().base() + QStringLiteral("/none.plist")},
        {"no path", QString()},
        {"array root", writeRules(QVariantList{QStringLiteral("/")})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const LUNShredderEnginePreferences rules(row.resource);
        EXPECT_TRUE(rules.preferencesDictionary().isEmpty());
        for (const char *path : {"/", "/System", "/etc/passwd"})
            EXPECT_FALSE(rules.isProtectedPath(QString::fromLatin1(path)));
    }
    // Entries that are not strings are dropped; the strings beside them stay.
    const LUNShredderEnginePreferences mixed(writeRules(wrongTypes));
    EXPECT_TRUE(mixed.rootProtectedPrefixes().isEmpty());
    EXPECT_EQ(mixed.protectedPaths(), QStringList{QStringLiteral("/")});
    EXPECT_TRUE(mixed.isProtectedPath(QStringLiteral("/")));
    // "/" is listed as an exact path, so it covers itself and nothing below it.
    EXPECT_FALSE(mixed.isProtectedPath(QStringLiteral("/etc")));
}

TEST_F(ProtectedPathRulesTest, ShippedRules)
{
    // Reads the resource from the source tree, so editing the shipped rules can change these
    // results.
    const LUNShredderEnginePreferences rules(QStringLiteral(TIDEWELL_SOURCE_DIR)
                                             + QStringLiteral("/Resources/Bundle/LUNShredderEnginePreferences.plist"));
    TreeBuilder tree(env().base());
    tree.symlink(QStringLiteral("outside/etc-link"), QStringLiteral("/etc"));
    const QString link = env().base() + QStringLiteral("/outside/etc-link");
    struct Row { QString path; bool isProtected; };
    // The link into /etc is judged by its own location, but a file reached through it counts as
    // /etc/passwd.
    const Row rows[] = {
        {QStringLiteral("/"), true},
        {QStringLiteral("/usr/bin/ls"), true},
        {QStringLiteral("/etc"), true},
        {link + QStringLiteral("/passwd"), true},
        {link, false},
        {env().home() + QStringLiteral("/.ssh/id_ed25519"), true},
        {env().home() + QStringLiteral("/.gnupg"), true},
        {env().home() + QStringLiteral("/Documents/.DS_Store"), true},
        {env().home() + QStringLiteral("/Documents/report.pdf"), false},
        // System folders under the system root count too.
        {env().root() + QStringLiteral("/Library/Preferences/x.plist"), true},
        {env().root() + QStringLiteral("/Users/x"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(rules.isProtectedPath(row.path), row.isProtected);
    }
}

} // namespace
