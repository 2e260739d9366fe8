// The session login-items list over autostart entries: order, insertion
// positions, facts read from the entries, and change observation.

#include "Platform/LaunchServices/SessionLoginItems.h"

#include "Platform/LaunchServices/DesktopEntry.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using tw::SessionLoginItems;

// Runs a login-items list against real .desktop files in a temporary environment and checks the
// order, names, resolved paths and exact bytes that result. SetUp makes the list before a test has
// written its entries, so what a test adds later must be picked up from disk. Entries arrive by
// two routes: insertURL() goes through the list, while entry() writes into the autostart folder
// behind its back. Tests that start programs read the written Exec back, split it and run it, so
// they cover the saved item and not just the call that saved it.
class SessionLoginItemsTest : public tw::test::TempEnvironmentTest {
protected:
    // The base class goes first because env() supplies the paths used here. A fatal failure in
    // SetUp makes GoogleTest skip the test body, so tests can use `list` without a null check.
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<tw::test::TreeBuilder>(env().root());
        list = SessionLoginItems::create();
        ASSERT_TRUE(list);
    }

    // The same name gives the same path on a second call; FactsComeFromTheEntry depends on that
    // when it compares resolve() with a fresh app() call.
    QString app(const QString &name) { return tree->dir(QStringLiteral("Applications/") + name); }
    // Keeps the snapshot's order, so comparing the result checks positions as well as contents. It
    // also spares tests from knowing which file name insertURL() picked.
    QStringList names() const
    {
        QStringList result;
        for (const QString &item : list->snapshot())
            result.append(list->displayName(item));
        return result;
    }
    // Bypasses the list, as another program would when it edits the folder. The folder is made
    // first because a new environment may not have it yet.
    QString entry(const QString &file, const QString &text)
    {
        QDir().mkpath(SessionLoginItems::directory());
        const QString path = SessionLoginItems::directory() + QLatin1Char('/') + file;
        tw::test::TreeBuilder(SessionLoginItems::directory()).file(file, text.toUtf8());
        return path;
    }

    // Builds files under the environment's root, for bundles, programs and source entries that are
    // not themselves login items.
    std::unique_ptr<tw::test::TreeBuilder> tree;
    std::unique_ptr<SessionLoginItems> list;
};

// Positions are checked through display names first, then a second list must report the same items
// in the same order.
TEST_F(SessionLoginItemsTest, InsertionPositionsAndTheOrderSurviveReopening)
{
    EXPECT_TRUE(list->snapshot().isEmpty()); // no folder yet
    const auto a = list->insertURL(app(QStringLiteral("A.app")), QStringLiteral("A.app"));
    ASSERT_TRUE(a);
    const auto b = list->insertURL(app(QStringLiteral("B.app")), QStringLiteral("B.app")); // before the first
    ASSERT_TRUE(b);
    // With an item given, the new one lands right after it: [B, A] becomes [B, C, A].
    list->insertURL(app(QStringLiteral("C.app")), QStringLiteral("C.app"), *b);
    // An item that is not in the list counts as no position at all, so D goes to the front: [D, B,
    // C, A]. The insertion must not fail or append.
    list->insertURL(app(QStringLiteral("D.app")), QStringLiteral("D.app"), QStringLiteral("gone.desktop"));
    EXPECT_EQ(names(), (QStringList{u"D.app"_s, u"B.app"_s, u"C.app"_s, u"A.app"_s}));

    // A second list shares no memory with the first, so equal snapshots mean that the order was
    // stored outside the object.
    const auto reopened = SessionLoginItems::create();
    EXPECT_EQ(reopened->snapshot(), list->snapshot());

    // An entry made elsewhere follows the ordered ones; a vanished one drops out.
    entry(QStringLiteral("0-other.desktop"), QStringLiteral("[Desktop Entry]\nName=Other\nExec=/bin/true\n"));
    ASSERT_TRUE(list->remove(*b));
    // The leading 0 would put this file first in a plain sort by file name. Finding Other last
    // shows that the stored order wins and unplaced entries follow it.
    EXPECT_EQ(names(), (QStringList{u"D.app"_s, u"C.app"_s, u"A.app"_s, u"Other"_s}));
}

// Covers a bare command, a missing program, unparsable text, a switched-off entry and a bundle,
// each in its own file so that one bad entry can be seen not to spoil the others.
TEST_F(SessionLoginItemsTest, FactsComeFromTheEntry)
{
    const QString bin = tree->file(QStringLiteral("bin/tool"), "#!/bin/sh\n");
    // A search of PATH passes over files without the execute bit, so `tool` would not resolve
    // without this.
    QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // PATH belongs to the whole process, so the old value is put back at the end. The checks in
    // between are EXPECTs, which do not return early and so cannot skip that step.
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", env().rootPath(QStringLiteral("bin")).toLocal8Bit());

    entry(QStringLiteral("bare.desktop"), QStringLiteral("[Desktop Entry]\nName=Bare\nExec=tool --flag\nIcon=utilities-terminal\n"));
    entry(QStringLiteral("missing.desktop"), QStringLiteral("[Desktop Entry]\nName=Gone\nExec=\"/nowhere/x\"\n"));
    entry(QStringLiteral("broken.desktop"), QStringLiteral("not a desktop entry at all"));
    entry(QStringLiteral("off.desktop"), QStringLiteral("[Desktop Entry]\nName=Off\nExec=/bin/true\nHidden=true\n"));
    // Exec=x names nothing in the narrowed PATH, so a successful resolve() must come from the
    // bundle path key.
    entry(QStringLiteral("bundle.desktop"),
          QStringLiteral("[Desktop Entry]\nName=Bundle\nExec=x\nX-Tidewell-BundlePath=") + app(QStringLiteral("My App.app"))
              + QStringLiteral("\nX-Tidewell-Hide=true\n"));

    // Hidden=true takes off.desktop out of the list, whereas X-Tidewell-Hide=true leaves
    // bundle.desktop in it and only sets isHidden(). The broken entry stays listed too, under its
    // file name and with the generic icon.
    EXPECT_EQ(list->snapshot(),
              (QStringList{u"bare.desktop"_s, u"broken.desktop"_s, u"bundle.desktop"_s, u"missing.desktop"_s}));
    EXPECT_EQ(list->resolve(QStringLiteral("bare.desktop")), bin);
    EXPECT_EQ(list->iconName(QStringLiteral("bare.desktop")), QStringLiteral("utilities-terminal"));
    EXPECT_FALSE(list->resolve(QStringLiteral("missing.desktop")));
    EXPECT_EQ(list->displayName(QStringLiteral("broken.desktop")), QStringLiteral("broken.desktop"));
    EXPECT_FALSE(list->resolve(QStringLiteral("broken.desktop")));
    EXPECT_EQ(list->iconName(QStringLiteral("broken.desktop")), SessionLoginItems::kGenericIcon);
    EXPECT_EQ(list->resolve(QStringLiteral("bundle.desktop")), app(QStringLiteral("My App.app")));
    EXPECT_TRUE(list->isHidden(QStringLiteral("bundle.desktop")));

    EXPECT_TRUE(list->setHidden(QStringLiteral("bare.desktop"), true));
    EXPECT_TRUE(list->isHidden(QStringLiteral("bare.desktop")));
    EXPECT_TRUE(list->setHidden(QStringLiteral("bundle.desktop"), false));
    EXPECT_FALSE(list->isHidden(QStringLiteral("bundle.desktop")));
    // Asked again after the other item was changed: writing one entry's flag must leave the flag
    // of another alone.
    EXPECT_TRUE(list->isHidden(QStringLiteral("bare.desktop")));
    qputenv("PATH", oldPath);
}

// Hiding an item changes that one line of the user's entry: their comments,
// other keys and escapes stay as written, also in the file a link leads to
// (the link stays).
TEST_F(SessionLoginItemsTest, HidingChangesOnlyItsLineOfTheUsersEntry)
{
    // The text has no hide key and ends in a newline, so the first change can only add a line. In
    // the file the last value reads `kept\;as written`, an escape that parsing and writing the
    // entry afresh could alter.
    const QByteArray text = "# started at login since 2019\n"
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Alpha\n"
                            "# keep it quiet\n"
                            "Exec=/bin/true --quiet\n"
                            "X-Mine=kept\\;as written\n";
    const QString dotfile = env().homePath(u"dotfiles/alpha.desktop"_s);
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link" : "a plain file");
        const QString path = SessionLoginItems::directory() + u"/alpha.desktop"_s;
        // Clears what the previous round left, since QFile::link() fails when the name is taken.
        // On a link this removes the link and not the file it leads to.
        QFile::remove(path);
        if (throughLink) {
            tw::test::TreeBuilder(QFileInfo(dotfile).absolutePath()).file(u"alpha.desktop"_s, text);
            ASSERT_TRUE(QFile::link(dotfile, path));
        } else {
            entry(u"alpha.desktop"_s, QString::fromUtf8(text));
        }
        const QString file = throughLink ? dotfile : path;

        ASSERT_TRUE(list->setHidden(u"alpha.desktop"_s, true));
        EXPECT_EQ(tw::test::readAll(file), text + "X-Tidewell-Hide=true\n");
        // Showing the item again changes the value on the existing line; a second X-Tidewell-Hide
        // line would break the byte comparison.
        ASSERT_TRUE(list->setHidden(u"alpha.desktop"_s, false));
        EXPECT_EQ(tw::test::readAll(file), text + "X-Tidewell-Hide=false\n");
        // Saving by renaming a new file over the path would turn the link into a plain file, which
        // the contents alone would not reveal.
        EXPECT_EQ(QFileInfo(path).isSymLink(), throughLink);
    }
}

TEST_F(SessionLoginItemsTest, AddingNeverOverwritesAndRemovingTakesOnlyPlainEntryNames)
{
    // Takes the name that adding Mail.app would naturally use, so the insertion has to choose
    // another and leave this entry as it is.
    const QString existing = entry(QStringLiteral("Mail.desktop"), QStringLiteral("[Desktop Entry]\nName=Mine\nExec=/bin/true\n"));
    const auto added = list->insertURL(app(QStringLiteral("Mail.app")), QStringLiteral("Mail.app"));
    ASSERT_TRUE(added);
    EXPECT_NE(*added, QStringLiteral("Mail.desktop"));
    EXPECT_EQ(list->displayName(QStringLiteral("Mail.desktop")), QStringLiteral("Mine"));

    // Quotes, blanks and per-cent signs in a bundle path survive the round trip.
    const QString odd = app(QStringLiteral("It's 100% \"odd\".app"));
    // Blanks, quotes and per-cent signs all have a meaning in an Exec line, so a path written
    // there without escaping would come back split or changed.
    const auto oddItem = list->insertURL(odd, QStringLiteral("odd.app"));
    ASSERT_TRUE(oddItem);
    EXPECT_EQ(list->resolve(*oddItem), odd);

    const QString outside = tree->file(QStringLiteral("victim.desktop"), "x");
    // Item names are file names within the autostart folder. One with a path separator, or `..`
    // itself, is refused, and the file outside must still exist afterwards.
    EXPECT_FALSE(list->remove(QStringLiteral("../../root/victim.desktop")));
    EXPECT_FALSE(list->remove(QStringLiteral("..")));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(list->remove(QStringLiteral("Mail.desktop")));
    EXPECT_FALSE(QFile::exists(existing));
}

// At login an added desktop entry starts its own program, with the
// arguments of its Exec as for a start without files; an added program
// starts itself. Each item is started here as the session would.
TEST_F(SessionLoginItemsTest, AnAddedEntryOrProgramStartsItsOwnProgram)
{
    // The program writes its arguments beside itself; its folder's name has a blank.
    const QString program = tree->file(u"Apps/my tools/greet"_s, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString clock = tree->file(
        u"Apps/clock.desktop"_s,
        (u"[Desktop Entry]\nType=Application\nName=Clock\nIcon=clock-face\nTryExec="_s + program + u"\nExec=\""_s + program
         + u"\" --zone \"Europe/Paris\" %U --title=%c 100%% %i %f\n"_s)
            .toUtf8());
    // An entry marked executable is still an entry, not a program.
    QFile::setPermissions(clock, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Acts as the session would: reads the saved entry, splits its Exec, turns `%%` into `%`, runs
    // the result and returns the arguments the program recorded.
    const auto start = [&](const QString &item) {
        const auto written = tw::DesktopEntry::read(list->entryPath(item));
        EXPECT_TRUE(written);
        const auto argv = tw::DesktopEntry::splitExec(written ? written->value(u"Exec"_s) : QString());
        EXPECT_TRUE(argv && !argv->isEmpty());
        // ASSERT macros return void and cannot be used in a lambda that returns a value, so a
        // failed read gives a marker list that matches no expected result.
        if (!argv || argv->isEmpty())
            return QStringList{u"not started"_s};
        QStringList arguments;
        for (QString argument : *argv) {
            // Escaped pairs are taken out before looking for a per-cent sign: `100%%` becomes
            // `100` and passes, while a leftover `%U` is caught.
            EXPECT_FALSE(QString(argument).remove(u"%%"_s).contains(u'%')) << "a field code is left";
            arguments.append(argument.replace(u"%%"_s, u"%"_s));
        }
        // Without this, the arguments of an earlier start could be read as those of a program that
        // never ran.
        QFile::remove(program + u".args"_s);
        EXPECT_EQ(QProcess::execute(arguments.first(), arguments.mid(1)), 0);
        return QString::fromUtf8(tw::test::readAll(program + u".args"_s)).split(u'\n', Qt::SkipEmptyParts);
    };

    const auto fromEntry = list->insertURL(clock, QStringLiteral("Clock"));
    ASSERT_TRUE(fromEntry);
    // Codes are settled when the item is added: %U and %f vanish, %c becomes the name, and %i
    // becomes two arguments, --icon and clock-face. `100%%` is saved still escaped and becomes
    // `100%` at the start.
    EXPECT_EQ(start(*fromEntry),
              (QStringList{u"--zone"_s, u"Europe/Paris"_s, u"--title=Clock"_s, u"100%"_s, u"--icon"_s, u"clock-face"_s}));
    const auto written = tw::DesktopEntry::read(list->entryPath(*fromEntry));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value(u"TryExec"_s), program);
    EXPECT_EQ(written->value(u"Icon"_s), u"clock-face"_s);
    EXPECT_EQ(list->displayName(*fromEntry), u"Clock"_s);
    // The item resolves to the entry that was added, not to the program that entry starts.
    EXPECT_EQ(list->resolve(*fromEntry), clock);

    const auto fromProgram = list->insertURL(program, QStringLiteral("greet"));
    ASSERT_TRUE(fromProgram);
    // With no arguments the script's printf still writes one newline; skipping empty parts turns
    // that into an empty list.
    EXPECT_EQ(start(*fromProgram), QStringList{});
    EXPECT_EQ(list->resolve(*fromProgram), program);

    // An entry that names no program to start is not added.
    const QString none = tree->file(u"Apps/none.desktop"_s, "[Desktop Entry]\nType=Application\nName=None\n");
    EXPECT_FALSE(list->insertURL(none, QStringLiteral("None")));
    // The refused entry must leave nothing behind, so just the two earlier items are counted.
    EXPECT_EQ(list->snapshot().size(), 2);
}

// An added entry's login item gives its program the arguments the entry's
// own Exec gives, whatever quoting the entry used (the format's double
// quotes, the single quotes and backslashes every launcher takes too, '%%'
// and field codes). The written item is read back here, and run by gio and
// dex where they are installed; a launcher must run it as it runs the
// original wherever it reads the original as meant.
TEST_F(SessionLoginItemsTest, AnAddedEntryRunsWithTheArgumentsItsOwnExecGives)
{
    // Writes one "[argument]" line per argument beside itself, whole or not at all.
    const QString program = tree->file(
        u"Apps/my tools/argv"_s,
        "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.part\"\nmv \"$0.part\" \"$0.args\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString output = program + u".args"_s;
    // The brackets keep an empty argument visible: its line is `[]`, which is not skipped as empty
    // and gives mid(1, 0), an empty string.
    const auto arguments = [](const QByteArray &text) {
        QStringList list;
        for (const QString &line : QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts))
            list.append(line.mid(1, line.size() - 2));
        return list;
    };
    // What a launcher's start of an entry gives the program; nullopt when
    // the launcher could not start it.
    const auto launch = [&](const QString &launcher, const QStringList &options,
                            const QString &entryPath) -> std::optional<QStringList> {
        // The wait further down looks only for the file's existence, so output of an earlier
        // launch would end it at once with old arguments.
        QFile::remove(output);
        QProcess process;
        process.start(launcher, options + QStringList{entryPath});
        if (!process.waitForFinished(30000)) {
            // A process that never started also ends up here. The second wait lets a killed one
            // finish before the QProcess is destroyed.
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        // Started: the program writes its arguments soon after.
        if (!QTest::qWaitFor([&] { return QFile::exists(output); }, 10000))
            return std::nullopt;
        // The script renames its finished file into place, so once the output exists it is
        // complete and cannot be read half written.
        return arguments(tw::test::readAll(output));
    };
    QString escapedProgram = program;
    escapedProgram.replace(u' ', u"\\ "_s);

    const struct {
        const char *name;
        QString exec; // the unescaped Exec value
        // What the program must receive, without its own path. In the per-cent row the four file
        // codes give nothing and `""` still counts, which leaves four arguments: `100%`, `50%
        // off`, an empty one and `end`.
        QStringList arguments;
    } rows[] = {
        {"single quotes", u"'"_s + program + u"' -c 'echo ran >> \"$HOME/ran.txt\"' %U"_s,
         {u"-c"_s, u"echo ran >> \"$HOME/ran.txt\""_s}},
        {"double quotes with escapes",
         u"\""_s + program + u"\" \"say \\\"hi\\\"\" \"\\$HOME and \\`date\\`\" \"back\\\\slash\" \"it's\""_s,
         {u"say \"hi\""_s, u"$HOME and `date`"_s, u"back\\slash"_s, u"it's"_s}},
        {"backslashes outside quotes", escapedProgram + u" plain\\ blank it\\'s back\\\\slash \\\"q\\\" \\$x"_s,
         {u"plain blank"_s, u"it's"_s, u"back\\slash"_s, u"\"q\""_s, u"$x"_s}},
        {"per-cent signs, file codes and an empty argument",
         u"'"_s + program + u"' 100%% '50%% off' %f %F %u %U \"\" end"_s, {u"100%"_s, u"50% off"_s, QString(), u"end"_s}},
        {"name and icon codes", u"'"_s + program + u"' --name=%c %i"_s, {u"--name=Clock Face"_s, u"--icon"_s, u"clock"_s}},
    };
    // An empty path means the launcher is not installed; its checks are then left out, and the
    // read-back check still covers every row.
    const QString gio = QStandardPaths::findExecutable(u"gio"_s);
    const QString dex = QStandardPaths::findExecutable(u"dex"_s);
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        tw::DesktopEntry original;
        original.setValue(u"Type"_s, u"Application"_s);
        original.setValue(u"Name"_s, u"Clock Face"_s);
        original.setValue(u"Icon"_s, u"clock"_s);
        original.setValue(u"Exec"_s, row.exec);
        // The counter gives each row its own source file, so no row reads or overwrites the entry
        // of another.
        const QString originalPath = tree->path(u"Apps/entry%1.desktop"_s.arg(++n));
        ASSERT_TRUE(original.write(originalPath));
        const auto item = list->insertURL(originalPath, u"Clock Face"_s);
        ASSERT_TRUE(item);
        const QString written = list->entryPath(*item);

        // The written line, read back.
        const auto entry = tw::DesktopEntry::read(written);
        ASSERT_TRUE(entry);
        const auto argv = tw::DesktopEntry::splitExec(entry->value(u"Exec"_s));
        ASSERT_TRUE(argv && !argv->isEmpty()) << entry->value(u"Exec"_s).toStdString();
        QStringList read;
        for (QString argument : *argv)
            read.append(argument.replace(u"%%"_s, u"%"_s));
        // Takes the program off the front, leaving just the arguments for the comparison with the
        // row.
        EXPECT_EQ(read.takeFirst(), program);
        EXPECT_EQ(read, row.arguments) << entry->value(u"Exec"_s).toStdString();

        if (!gio.isEmpty()) {
            EXPECT_EQ(launch(gio, {u"launch"_s}, originalPath), row.arguments) << "gio reads the original so";
            EXPECT_EQ(launch(gio, {u"launch"_s}, written), row.arguments) << entry->value(u"Exec"_s).toStdString();
        }
        // dex is held to the saved item only where it reads the original as the row expects. A
        // failed launch gives nullopt, which never equals the row's list, so it skips the check as
        // well.
        if (!dex.isEmpty() && launch(dex, {}, originalPath) == row.arguments) {
            EXPECT_EQ(launch(dex, {}, written), row.arguments) << entry->value(u"Exec"_s).toStdString();
        }
    }
}

TEST_F(SessionLoginItemsTest, AnUnusableFolderIsNoList)
{
    QDir().mkpath(QFileInfo(SessionLoginItems::directory()).absolutePath());
    // A plain file sits where the folder should be. A missing folder is acceptable, as SetUp
    // shows, but this cannot be used as one and create() gives null.
    tw::test::TreeBuilder(QFileInfo(SessionLoginItems::directory()).absolutePath()).file(QStringLiteral("autostart"), "file");
    EXPECT_FALSE(SessionLoginItems::create());
}

TEST_F(SessionLoginItemsTest, ChangesMadeElsewhereAreReported)
{
    // Observation starts while the user's autostart folder is still missing, so the first entry
    // below tests its creation and the second a change inside it.
    list->startObserving();
    QSignalSpy changed(list.get(), &SessionLoginItems::changed);
    // The folder does not exist yet: its parent is watched until it does.
    entry(QStringLiteral("a.desktop"), QStringLiteral("[Desktop Entry]\nName=A\nExec=/bin/true\n"));
    ASSERT_TRUE(changed.wait(5000));
    changed.clear();
    entry(QStringLiteral("b.desktop"), QStringLiteral("[Desktop Entry]\nName=B\nExec=/bin/true\n"));
    // This write creates no folder, so the signal shows that watching moved on from the parent to
    // the autostart folder itself.
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(list->snapshot().size(), 2);

    // The system's autostart folder is watched too, made or not.
    changed.clear();
    const QString system = env().xdgConfigDir() + u"/autostart"_s;
    // The same two steps for the system's side: c.desktop arrives together with its folder,
    // d.desktop in a folder that is already there.
    tw::test::TreeBuilder(system).file(u"c.desktop"_s, "[Desktop Entry]\nName=C\nExec=/bin/true\n");
    ASSERT_TRUE(changed.wait(5000));
    changed.clear();
    tw::test::TreeBuilder(system).file(u"d.desktop"_s, "[Desktop Entry]\nName=D\nExec=/bin/true\n");
    ASSERT_TRUE(changed.wait(5000));
    // Two user entries and two system entries: the snapshot merges both folders, and none of the
    // four file names hides another.
    EXPECT_EQ(list->snapshot().size(), 4);
}

} // namespace
