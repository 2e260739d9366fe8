// The user's trash folders: the freedesktop trash of the home (files/ with
// info/) and ~/.Trash, the per-volume forms, and an entry's info file.

#include "Platform/LaunchServices/Trash.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFileInfo>

#include <unistd.h>

using tw::test::TreeBuilder;

namespace {

// Reduces the folders to their files paths, in order, so that a whole list can be compared at
// once.
QStringList filesFolders(const QList<tw::TrashFolder> &folders)
{
    QStringList result;
    for (const tw::TrashFolder &folder : folders)
        result << folder.files;
    return result;
}

class TrashTest : public tw::test::TempEnvironmentTest {};

} // namespace

TEST_F(TrashTest, HomeTrashIsTheDesktopTrashAndTheMacTrash)
{
    TreeBuilder home(env().home());
    // Neither exists yet.
    EXPECT_TRUE(tw::userTrashFolders().isEmpty());

    // Creating these entries also creates the folders around them, which is what makes both
    // trashes appear. The checks below rely on the order: the desktop trash first, then ~/.Trash.
    home.file(QStringLiteral(".local/share/Trash/files/report.pdf"), "pdf");
    home.file(QStringLiteral(".local/share/Trash/info/report.pdf.trashinfo"), "[Trash Info]\n");
    home.file(QStringLiteral(".Trash/old.key"), "key");
    const QList<tw::TrashFolder> folders = tw::userTrashFolders();
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].files, env().homePath(QStringLiteral(".local/share/Trash/files")));
    EXPECT_EQ(folders[0].info, env().homePath(QStringLiteral(".local/share/Trash/info")));
    EXPECT_EQ(folders[1].files, env().homePath(QStringLiteral(".Trash")));
    // ~/.Trash keeps its entries directly and has no info files, which an empty info path
    // expresses.
    EXPECT_TRUE(folders[1].info.isEmpty());

    // XDG_DATA_HOME moves the desktop trash; a relative value is ignored.
    home.dir(QStringLiteral("data/Trash/files"));
    qputenv("XDG_DATA_HOME", env().homePath(QStringLiteral("data")).toLocal8Bit());
    EXPECT_EQ(tw::userTrashFolders().first().files, env().homePath(QStringLiteral("data/Trash/files")));
    qputenv("XDG_DATA_HOME", "data");
    EXPECT_EQ(tw::userTrashFolders().first().files, env().homePath(QStringLiteral(".local/share/Trash/files")));
    // The variable belongs to the whole process, so it is removed again to keep it out of later
    // tests.
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(TrashTest, LinkedTrashFoldersAreNeverTaken)
{
    TreeBuilder home(env().home());
    // The links' target is a real folder with a files folder inside, so it would pass as a trash
    // if links were followed.
    home.dir(QStringLiteral("elsewhere/files"));
    home.dir(QStringLiteral(".local/share"));
    home.symlink(QStringLiteral(".local/share/Trash"), env().homePath(QStringLiteral("elsewhere")));
    home.symlink(QStringLiteral(".Trash"), env().homePath(QStringLiteral("elsewhere")));
    EXPECT_TRUE(tw::userTrashFolders().isEmpty());
}

TEST_F(TrashTest, OtherVolumesOfferBothTrashForms)
{
    TreeBuilder root(env().root());
    // Per-volume trashes carry the numeric user id. For user 1000 they are .Trash-1000, with files
    // and info inside, and .Trashes/1000, which holds the entries directly.
    const QString uid = QString::number(::getuid());
    root.dir(QStringLiteral("Volumes/Archive/.Trash-%1/files").arg(uid));
    root.dir(QStringLiteral("Volumes/Archive/.Trash-%1/info").arg(uid));
    root.dir(QStringLiteral("Volumes/Backup/.Trashes/%1").arg(uid));
    // Other has only the folders of a different user id, and Planted has the right name but as a
    // link to a folder elsewhere. Neither may be listed.
    root.dir(QStringLiteral("Volumes/Other/.Trash-99999/files"));
    root.dir(QStringLiteral("Volumes/Other/.Trashes/99999"));
    root.dir(QStringLiteral("Elsewhere/files"));
    root.symlink(QStringLiteral("Volumes/Planted/.Trash-%1").arg(uid), env().rootPath(QStringLiteral("Elsewhere")));

    const QList<tw::TrashFolder> volumes = tw::volumeTrashFolders();
    // Comparing the whole list shows that nothing extra got in, and it also fixes the order,
    // Archive before Backup.
    EXPECT_EQ(filesFolders(volumes),
              (QStringList{env().rootPath(QStringLiteral("Volumes/Archive/.Trash-%1/files").arg(uid)),
                           env().rootPath(QStringLiteral("Volumes/Backup/.Trashes/%1").arg(uid))}));
    // Stops the test here on a wrong size, because the lines below index into the list.
    ASSERT_EQ(volumes.size(), 2);
    EXPECT_EQ(volumes[0].info, env().rootPath(QStringLiteral("Volumes/Archive/.Trash-%1/info").arg(uid)));
    EXPECT_TRUE(volumes[1].info.isEmpty());
}

TEST_F(TrashTest, AnEntryLeavesWithItsInfoFile)
{
    TreeBuilder home(env().home());
    const QString entry = home.file(QStringLiteral(".local/share/Trash/files/report.pdf"), "pdf");
    const QString info = home.file(QStringLiteral(".local/share/Trash/info/report.pdf.trashinfo"), "[Trash Info]\n");
    const QString bare = home.file(QStringLiteral(".local/share/Trash/files/no-info.txt"), "x");
    const QString mac = home.file(QStringLiteral(".Trash/old.key"), "key");
    const QString elsewhere = home.file(QStringLiteral("Documents/files/note.txt"), "x");

    // The info file lies in the info folder beside files and adds a suffix to the entry's full
    // name: files/report.pdf belongs to info/report.pdf.trashinfo.
    EXPECT_EQ(tw::trashInfoPathForEntry(entry), info);
    EXPECT_TRUE(tw::trashInfoPathForEntry(mac).isEmpty());
    // A parent folder named files is not enough: this one is not inside a trash, so there is no
    // info path.
    EXPECT_TRUE(tw::trashInfoPathForEntry(elsewhere).isEmpty());

    EXPECT_TRUE(tw::removeTrashInfoForEntry(entry));
    EXPECT_FALSE(QFileInfo::exists(info));
    EXPECT_TRUE(QFileInfo::exists(entry)); // the entry itself is the remover's job
    // An entry without an info file, and one of ~/.Trash, have nothing to take along.
    EXPECT_TRUE(tw::removeTrashInfoForEntry(bare));
    // Having nothing to remove counts as success, so a caller need not find out first which kind
    // of trash an entry is in.
    EXPECT_TRUE(tw::removeTrashInfoForEntry(mac));
}
