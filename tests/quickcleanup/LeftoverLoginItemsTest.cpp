// The leftover login items scan over fixture job folders of the system root
// and the home folder.
#include "Classes/Plugins/QuickCleanup/Leftovers/OPXLeftoverLoginItemsOperation.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>

namespace {

using tw::test::TreeBuilder;

// The unnamed namespace gives the struct internal linkage, so the Collector in
// LeftoverItemsTest.cpp does not clash with it when both are linked into one program.
struct Collector : OPXQuickCleanupOperationDelegate {
    QList<OPXQuickCleanupItem::Ptr> items;
    void quickCleanupOperationDidFindItem(OPXQuickCleanupOperation *, const OPXQuickCleanupItem::Ptr &item) override
    {
        items.append(item);
    }
};

class LeftoverLoginItemsTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // PATH belongs to the whole process and a test below replaces it. The old value is kept so
        // that TearDown() can put it back for the tests that follow.
        oldPath = qgetenv("PATH");
        root = std::make_unique<TreeBuilder>(env().root());
        home = std::make_unique<TreeBuilder>(env().home());
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        TempEnvironmentTest::TearDown();
    }

    // Contents may be any property list value, not just a dictionary, so that a malformed job can
    // be written as well. The tests create the job folders before calling this. A failed write
    // leaves the helper, but the test goes on.
    void job(TreeBuilder &tree, const QString &relative, const QVariant &contents)
    {
        ASSERT_TRUE(tw::writePropertyListFile(tree.path(relative), contents, tw::PropertyListFormat::Xml));
    }

    QByteArray oldPath;
    std::unique_ptr<TreeBuilder> root;
    std::unique_ptr<TreeBuilder> home;
};

TEST_F(LeftoverLoginItemsTest, ReportsJobsWhoseProgramIsGone)
{
    const QString present = QStringLiteral("/Applications/Here.app/Contents/MacOS/Here");
    const QString missing = QStringLiteral("/Applications/Gone.app/Contents/MacOS/Gone");
    // The job names its program from the system root, "/Applications/...", while the builder wants
    // a path relative to its folder. mid(1) drops the leading slash.
    root->file(present.mid(1), "#!/bin/sh\n");
    const QString tool = root->file(QStringLiteral("bin/tw-fixture-tool"), "#!/bin/sh\n");
    // The job names this tool without a folder, so it is looked up as a command and needs the
    // execute bit.
    QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
    // PATH is reduced to the fixture's bin folder, so whether a bare name is found does not depend
    // on the machine running the test.
    qputenv("PATH", env().rootPath(QStringLiteral("bin")).toLocal8Bit());
    // The builder returns the full path, so the user's job names its program by its real place in
    // the home folder and not by a path below the system root.
    const QString userProgram = home->file(QStringLiteral("Library/Application Support/Agent/agent"), "x");

    const QString agents = QStringLiteral("Library/LaunchAgents/");
    root->dir(agents);
    root->dir(QStringLiteral("Library/LaunchDaemons"));
    home->dir(agents);
    const QVariantList missingArguments{missing, QStringLiteral("--flag")};
    // Both keys name the missing program, so nothing is left to run and the job is reported.
    job(*root, agents + QStringLiteral("missing.plist"),
        QVariantMap{{QStringLiteral("Program"), missing}, {QStringLiteral("ProgramArguments"), missingArguments}});
    // One working key is enough: Program is gone here, but the first argument exists. The next job
    // has it the other way round, and neither may be reported.
    job(*root, agents + QStringLiteral("arguments-present.plist"),
        QVariantMap{{QStringLiteral("Program"), missing}, {QStringLiteral("ProgramArguments"), QVariantList{present}}});
    job(*root, QStringLiteral("Library/LaunchDaemons/program-present.plist"),
        QVariantMap{{QStringLiteral("Program"), present}, {QStringLiteral("ProgramArguments"), missingArguments}});
    job(*root, agents + QStringLiteral("bare-on-path.plist"),
        QVariantMap{{QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("tw-fixture-tool")}}});
    job(*root, agents + QStringLiteral("bare-missing.plist"),
        QVariantMap{{QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("tw-no-such-tool")}}});
    // The array names a program that exists, yet the job is reported, because the top level has to
    // be a dictionary for a program to be found in it.
    job(*root, agents + QStringLiteral("array.plist"), QVariantList{present});
    job(*root, agents + QStringLiteral("no-program.plist"), QVariantMap{{QStringLiteral("Label"), QStringLiteral("x")}});
    // The extension counts in any case, so this is a job and is reported. The text file after it
    // has the same contents but is no job at all.
    job(*root, agents + QStringLiteral("UPPER.PLIST"), QVariantMap{{QStringLiteral("Program"), missing}});
    job(*root, agents + QStringLiteral("other.txt"), QVariantMap{{QStringLiteral("Program"), missing}});
    job(*home, agents + QStringLiteral("user.plist"), QVariantMap{{QStringLiteral("Program"), userProgram}});

    OPXQuickCleanupOperation::setPacingEnabled(false);
    auto operation = std::make_shared<OPXLeftoverLoginItemsOperation>();
    const LUNProgress::Ptr progress = LUNProgress::progress();
    Collector collector;
    operation->setDelegate(&collector);
    operation->setProgress(progress);
    operation->start();
    // Items posted to this thread reach the collector here, so the list is not read before this
    // call.
    QCoreApplication::sendPostedEvents();

    QMap<QString, OPXQuickCleanupItem::Ptr> found;
    for (const auto &item : std::as_const(collector.items))
        found.insert(item->name(), item);
    // The map sorts by character code, which puts the capitals of UPPER.PLIST before the
    // lower-case names.
    EXPECT_EQ(found.keys(), (QStringList{QStringLiteral("UPPER.PLIST"), QStringLiteral("array.plist"),
                                         QStringLiteral("bare-missing.plist"), QStringLiteral("missing.plist"),
                                         QStringLiteral("no-program.plist")}));
    const auto item = found.value(QStringLiteral("missing.plist"));
    ASSERT_TRUE(item);
    // Unlike application leftovers, a broken job is offered already checked.
    EXPECT_EQ(item->checkState(), OPXQuickCleanupItem::Checked);
    EXPECT_EQ(item->path(), env().rootPath(agents + QStringLiteral("missing.plist")));
    // The size is that of the job's own plist; the program it names is gone and adds nothing.
    EXPECT_EQ(qint64(item->size()), QFileInfo(item->path()).size());
    // The progress counts the jobs looked at, not those reported: eight property lists in the
    // system root's two folders and one in the home folder. other.txt is not among them.
    EXPECT_EQ(progress->totalUnitCount(), 9);
    EXPECT_EQ(progress->completedUnitCount(), 9);
}

TEST_F(LeftoverLoginItemsTest, ProgramValuesOfTheWrongShapeDoNotWork)
{
    const QString present = root->file(QStringLiteral("usr/libexec/tool"), "x");
    // The file was made below the fixture's root but is asked for without that prefix, so the
    // check has to map absolute paths onto the system root itself.
    EXPECT_TRUE(OPXLeftoverLoginItemsOperation::checkProgramValue(QStringLiteral("/usr/libexec/tool")));
    EXPECT_TRUE(OPXLeftoverLoginItemsOperation::checkProgramArgumentsValue(
        QVariantList{QStringLiteral("/usr/libexec/tool")}));

    // Each value has to count as no program, without an error. In the third, the first element is
    // a number and a valid path follows: the first element alone decides, and later ones are mere
    // arguments.
    const QVariant wrong[] = {
        QVariant(),
        QVariant(QVariantList{}),
        QVariant(QVariantList{qint64(5), QStringLiteral("/usr/libexec/tool")}),
        QVariant(QStringLiteral("/usr/libexec/tool")), // a string where an array belongs
        QVariant(QVariantList{QString()}),
    };
    for (const QVariant &value : wrong) {
        // typeName() is null for an invalid QVariant, as in the first entry, and the trace needs a
        // real string.
        SCOPED_TRACE(value.typeName() ? value.typeName() : "invalid");
        EXPECT_FALSE(OPXLeftoverLoginItemsOperation::checkProgramArgumentsValue(value));
    }
    // The mirror of the string among the wrong values above: an array where a single path belongs,
    // even though the path in it exists.
    EXPECT_FALSE(OPXLeftoverLoginItemsOperation::checkProgramValue(QVariantList{QStringLiteral("/usr/libexec/tool")}));
    EXPECT_FALSE(OPXLeftoverLoginItemsOperation::checkProgramValue(QString()));
}

TEST_F(LeftoverLoginItemsTest, UnreadableJobsAreSkippedNotBroken)
{
    const QString daemons = QStringLiteral("Library/LaunchDaemons/");
    // A folder and a dangling link under a job's name say nothing of a program.
    root->dir(daemons + QStringLiteral("folder.plist"));
    // The target is never created, so the folder lists a name ending in .plist that cannot be
    // opened.
    root->symlink(daemons + QStringLiteral("dangling.plist"), env().rootPath(QStringLiteral("nowhere.plist")));
    // The one job that can be read and whose program is missing. It shows that the scan goes on
    // past the entries it skips.
    job(*root, daemons + QStringLiteral("gone.plist"),
        QVariantMap{{QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("/Applications/Gone.app/x")}}});
    // A job written as the system sees it, its program under the system root.
    root->file(QStringLiteral("Library/PrivilegedHelperTools/com.example.helper"), "x");
    // This job must stay out of the result. If its path were looked up as written and not below
    // the fixture's root, the helper would be missing and the job reported.
    job(*root, daemons + QStringLiteral("com.example.helper.plist"),
        QVariantMap{{QStringLiteral("ProgramArguments"),
                     QVariantList{QStringLiteral("/Library/PrivilegedHelperTools/com.example.helper")}}});

    OPXQuickCleanupOperation::setPacingEnabled(false);
    auto operation = std::make_shared<OPXLeftoverLoginItemsOperation>();
    Collector collector;
    operation->setDelegate(&collector);
    operation->setProgress(LUNProgress::progress());
    operation->start();
    QCoreApplication::sendPostedEvents();

    QStringList names;
    for (const auto &item : std::as_const(collector.items))
        names << item->name();
    // A list and not a map, so a job reported twice would show here too.
    EXPECT_EQ(names, QStringList{QStringLiteral("gone.plist")});
}

} // namespace
