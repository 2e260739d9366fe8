// Which applications the XDG handler store answers for a type, and which one
// opens it: the MIME applications lists, the desktop entries of two data
// folders and the types' parents.

#include "Platform/LaunchServices/HandlerStore.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"


using namespace Qt::StringLiterals;

namespace {

// An application entry declaring the types, with more lines when given; its
// program is one every machine has.
QString app(const QString &types, const QString &more = {}, const QString &exec = u"sh %f"_s)
{
    // `more` goes last so that extra lines such as "Hidden=true\n" still fall inside the [Desktop
    // Entry] group; each extra line has to bring its own newline. `types` is put in as given, so
    // the caller writes the closing semicolon of the list, as in "text/plain;".
    return u"[Desktop Entry]\nType=Application\nName=App\nExec="_s + exec + u"\nMimeType="_s + types + u"\n"_s + more;
}

// A file of a row, placed by a short location: the part before the first slash is a key of the
// folder table in check(), the rest is the path below that folder. The key has to be one of the
// five listed there, since a lookup of any other gives an empty folder.
struct File {
    QString location; // "home/…", "d1/…", "d2/…" (applications folders), "config/…", "etc/…"
    QString text;
};

// One case: the files to lay out, the extension to ask about and the two answers expected. The
// store's answers are turned back into locations before they are compared, so a row never needs to
// know its temporary folder.
struct Row {
    const char *name;
    QList<File> files;
    QString extension;
    QString defaultApplication; // a location, or empty
    QStringList applications;   // locations, in the store's order
    // A row that leaves this out hands an empty name to the CurrentDesktop object in check().
    QString desktop = {};       // XDG_CURRENT_DESKTOP
};

// Runs table rows against the real store through the XDG variables. check() sets all four folder
// variables anew for each row, so the rows do not depend on their order.
class HandlerRulesTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // Read once, before the first row overwrites the variable. Read inside check() instead, it
        // would already hold the folders of the row before, and that row's applications would turn
        // up in the next one's answers.
        m_dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    }

    // Each row in folders of its own; the environment's data folders stay
    // last for the MIME database they hold.
    void check(const Row &row)
    {
        // All rows share the same two expectations, so a failure is told apart by the row's name.
        SCOPED_TRACE(row.name);
        // Counted up before use, so the rows live in row1, row2 and so on, and files left by one
        // row are out of the next one's sight.
        const QString base = env().base() + u"/row"_s + QString::number(++m_rows);
        // Entries and mimeinfo.cache files belong in the "applications" folder below a data
        // folder, while the mimeapps lists lie directly in a configuration folder; that is why
        // only three of the values end in "applications".
        const QHash<QString, QString> folders{
            {u"home"_s, base + u"/home/applications"_s},
            {u"d1"_s, base + u"/d1/applications"_s},
            {u"d2"_s, base + u"/d2/applications"_s},
            {u"config"_s, base + u"/config"_s},
            {u"etc"_s, base + u"/etc"_s},
        };
        // The variables name the data folders themselves, one level above the table's values.
        qputenv("XDG_DATA_HOME", (base + u"/home"_s).toLocal8Bit());
        // The order gives the precedence: d1 is searched before d2, and both come before the
        // environment's own folders. Rows that expect d1's entry ahead of d2's rest on this.
        qputenv("XDG_DATA_DIRS", (base + u"/d1:"_s + base + u"/d2:"_s + m_dataDirs).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", folders.value(u"config"_s).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", folders.value(u"etc"_s).toLocal8Bit());
        // Kept as a local so that the desktop name holds until the end of check(), while the store
        // is built and asked.
        const tw::test::CurrentDesktop desktop(row.desktop.toLocal8Bit());

        for (const File &file : row.files) {
            // Split at the first slash: "config/gnome-mimeapps.list" becomes the key "config" and
            // the file "gnome-mimeapps.list".
            const qsizetype slash = file.location.indexOf(u'/');
            tw::test::TreeBuilder(folders.value(file.location.left(slash))).file(file.location.mid(slash + 1), file.text.toUtf8());
        }

        // The answers as locations, so that a failure reads plainly.
        const auto locationOf = [&](const QString &path) {
            for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
                // The slash is added so that a folder whose name merely starts the same does not
                // match. No folder of the table lies inside another, so the hash's unspecified
                // order cannot change the result.
                if (path.startsWith(it.value() + u'/'))
                    return it.key() + path.mid(it.value().size());
            }
            // A path outside the row's folders comes back whole, so an application found elsewhere
            // shows up in the failure by its full path.
            return path;
        };
        // Built after the variables and files are in place, and new for each row, so nothing read
        // for an earlier row can answer here.
        const tw::XdgHandlerStore store;
        const QString defaultApplication = store.defaultApplicationForExtension(row.extension);
        EXPECT_EQ(defaultApplication.isEmpty() ? std::string() : locationOf(defaultApplication).toStdString(),
                  row.defaultApplication.toStdString());
        QStringList applications;
        for (const QString &path : store.applicationsForExtension(row.extension))
            applications.append(locationOf(path));
        // Joined into one string, so that a missing, extra or misplaced application fails in a
        // single comparison that shows both lists.
        EXPECT_EQ(applications.join(u' ').toStdString(), row.applications.join(u' ').toStdString());
    }

private:
    int m_rows = 0;
    QString m_dataDirs;
};

// The two answers of a row can differ: in the first, the list makes ed2 the default, yet the
// applications stay in folder order with ed1 first. Where no usable default is named, the first
// application of the list is also the one that opens the type, as in the rows with a cache.
TEST_F(HandlerRulesTest, TheListsTheEntriesAndTheParentsDecide)
{
    const QString plain = u"text/plain;"_s;
    // The MIME database turns the extensions into types. c and h exercise the step up to a parent,
    // text/plain, while gif has no such parent, so a text handler must not be offered for it.
    const Row rows[] = {
        {"a default of the user's list, past one not installed",
         {{u"d1/ed1.desktop"_s, app(plain)},
          {u"d2/ed2.desktop"_s, app(plain)},
          {u"config/mimeapps.list"_s, u"[Default Applications]\ntext/plain=gone.desktop;ed2.desktop;\n"_s}},
         u"txt"_s, u"d2/ed2.desktop"_s, {u"d1/ed1.desktop"_s, u"d2/ed2.desktop"_s}},
        {"a default of the system's list",
         {{u"d1/ed1.desktop"_s, app(plain)},
          {u"d2/ed2.desktop"_s, app(plain)},
          {u"etc/mimeapps.list"_s, u"[Default Applications]\ntext/plain=ed2.desktop;\n"_s}},
         u"txt"_s, u"d2/ed2.desktop"_s, {u"d1/ed1.desktop"_s, u"d2/ed2.desktop"_s}},
        {"the desktop's own list before the plain one",
         {{u"d1/ed1.desktop"_s, app(plain)},
          {u"d2/ed2.desktop"_s, app(plain)},
          {u"config/mimeapps.list"_s, u"[Default Applications]\ntext/plain=ed1.desktop;\n"_s},
          {u"config/gnome-mimeapps.list"_s, u"[Default Applications]\ntext/plain=ed2.desktop;\n"_s}},
         u"txt"_s, u"d2/ed2.desktop"_s, {u"d1/ed1.desktop"_s, u"d2/ed2.desktop"_s}, u"X-Test:GNOME"_s},
        {"only an added association",
         {{u"d1/viewer.desktop"_s, app(u"image/png;"_s)},
          {u"config/mimeapps.list"_s, u"[Added Associations]\nimage/gif=viewer.desktop;\n"_s}},
         u"gif"_s, u"d1/viewer.desktop"_s, {u"d1/viewer.desktop"_s}},
        {"declared by one entry of the second data folder",
         {{u"d2/gifview.desktop"_s, app(u"image/gif;"_s)}},
         u"gif"_s, u"d2/gifview.desktop"_s, {u"d2/gifview.desktop"_s}},
        {"declared in two data folders, each folder in its cache's order",
         {{u"d1/zed.desktop"_s, app(plain)},
          {u"d2/aaa.desktop"_s, app(plain)},
          {u"d2/ed2.desktop"_s, app(plain)},
          {u"d2/mimeinfo.cache"_s, u"[MIME Cache]\ntext/plain=ed2.desktop;aaa.desktop;\n"_s}},
         u"txt"_s, u"d1/zed.desktop"_s, {u"d1/zed.desktop"_s, u"d2/ed2.desktop"_s, u"d2/aaa.desktop"_s}},
        {"a cache's lines for the type and its alias, in the cache's order",
         {{u"d1/ed.desktop"_s, app(u"text/x-csrc;"_s)},
          {u"d1/vi.desktop"_s, app(u"text/x-c;"_s)},
          {u"d1/mimeinfo.cache"_s, u"[MIME Cache]\ntext/x-c=vi.desktop;\ntext/x-csrc=ed.desktop;\n"_s}},
         u"c"_s, u"d1/vi.desktop"_s, {u"d1/vi.desktop"_s, u"d1/ed.desktop"_s}},
        {"the user's entry of an id stands for the system's",
         {{u"home/ed2.desktop"_s, app(u"image/png;"_s)}, {u"d2/ed2.desktop"_s, app(plain)}},
         u"txt"_s, QString(), {}},
        {"removed by a list, also where a later list adds it",
         {{u"d1/ed1.desktop"_s, app(plain)},
          {u"d2/ed2.desktop"_s, app(plain)},
          {u"config/mimeapps.list"_s, u"[Removed Associations]\ntext/plain=ed1.desktop;\n"_s},
          {u"etc/mimeapps.list"_s, u"[Added Associations]\ntext/plain=ed1.desktop;\n"_s}},
         u"txt"_s, u"d2/ed2.desktop"_s, {u"d2/ed2.desktop"_s}},
        {"hidden entries and entries that cannot run open nothing",
         {{u"d1/ed1.desktop"_s, app(plain, u"Hidden=true\n"_s)},
          {u"d2/ed1.desktop"_s, app(plain)},
          {u"d1/ed3.desktop"_s, app(plain, u"TryExec=no-such-program-anywhere\n"_s)},
          {u"d1/ed4.desktop"_s, u"[Desktop Entry]\nType=Application\nName=No program\nMimeType=text/plain;\n"_s},
          {u"d2/ed2.desktop"_s, app(plain, u"TryExec=sh\n"_s)},
          {u"config/mimeapps.list"_s, u"[Default Applications]\ntext/plain=ed1.desktop;ed3.desktop;\n"_s}},
         u"txt"_s, u"d2/ed2.desktop"_s, {u"d2/ed2.desktop"_s}},
        {"entries whose program is not found open nothing",
         {{u"d1/gone.desktop"_s, app(plain, {}, u"no-such-program-anywhere %f"_s)},
          {u"d1/moved.desktop"_s, app(plain, {}, u"'/no/such folder/program' %f"_s)},
          {u"d1/folder.desktop"_s, app(plain, {}, u"/tmp %f"_s)},
          {u"d1/broken.desktop"_s, app(plain, {}, u"sh -c 'unclosed %f"_s)},
          {u"d2/quoted.desktop"_s, app(plain, {}, u"'/bin/sh' -c 'exit 0' %f"_s)},
          {u"config/mimeapps.list"_s,
           u"[Default Applications]\ntext/plain=gone.desktop;moved.desktop;folder.desktop;broken.desktop;quoted.desktop;\n"_s}},
         u"txt"_s, u"d2/quoted.desktop"_s, {u"d2/quoted.desktop"_s}},
        {"of a key repeated in a list's group, the last line counts",
         {{u"d1/ed1.desktop"_s, app(plain)},
          {u"d2/ed2.desktop"_s, app(plain)},
          {u"config/mimeapps.list"_s,
           u"[Default Applications]\ntext/plain=ed2.desktop;\n[Added Associations]\n[Default Applications]\n"
           "text/plain=ed1.desktop;\n"_s}},
         u"txt"_s, u"d1/ed1.desktop"_s, {u"d1/ed1.desktop"_s, u"d2/ed2.desktop"_s}},
        {"a list the desktop does not read counts for nothing: a byte-order mark, a line that is no key",
         {{u"d1/ed1.desktop"_s, app(plain)},
          {u"d2/ed2.desktop"_s, app(plain)},
          {u"config/mimeapps.list"_s, u"\uFEFF[Default Applications]\ntext/plain=ed2.desktop;\n[Removed Associations]\n"
                                      "text/plain=ed1.desktop;\n"_s},
          {u"etc/mimeapps.list"_s, u"[Default Applications]\ntext/plain=ed2.desktop;\nnot a key\n"_s}},
         u"txt"_s, u"d1/ed1.desktop"_s, {u"d1/ed1.desktop"_s, u"d2/ed2.desktop"_s}},
        {"an entry the desktop does not read opens nothing",
         {{u"d1/bom.desktop"_s, u"\uFEFF"_s + app(plain)}, {u"d2/ed2.desktop"_s, app(plain)}},
         u"txt"_s, u"d2/ed2.desktop"_s, {u"d2/ed2.desktop"_s}},
        {"the type's own handler before its parent's default",
         {{u"d1/ed1.desktop"_s, app(plain)},
          {u"d2/ed2.desktop"_s, app(u"text/x-csrc;"_s)},
          {u"config/mimeapps.list"_s, u"[Default Applications]\ntext/plain=ed1.desktop;\n"_s}},
         u"c"_s, u"d2/ed2.desktop"_s, {u"d2/ed2.desktop"_s, u"d1/ed1.desktop"_s}},
        {"a parent's handler when nothing handles the type",
         {{u"d1/ed1.desktop"_s, app(plain)}}, u"h"_s, u"d1/ed1.desktop"_s, {u"d1/ed1.desktop"_s}},
        {"nothing opens it; a byte-stream handler is no handler",
         {{u"d1/hex.desktop"_s, app(u"application/octet-stream;"_s)}, {u"d1/ed1.desktop"_s, app(plain)}},
         u"gif"_s, QString(), {}},
    };
    for (const Row &row : rows)
        check(row);
}

} // namespace
