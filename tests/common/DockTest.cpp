/*
 * Checks how LUNDock::addIcon edits the Dock's preference domain, a property list file in the
 * temporary environment. The tests seed that file with writeDock or leave it absent, call addIcon,
 * and then look at the file on disk, so the assertions see what was really stored. The cases cover
 * appending a tile, recognising an app that is already kept, and what happens when the data has an
 * unexpected shape.
 */
#include "Common/LUNDock.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/TempEnvironment.h"

#include <QDir>
#include <QFileInfo>

namespace {

class DockTest : public tw::test::TempEnvironmentTest {
protected:
    QString dockPath() const { return tw::UserDefaults::pathForDomain(LUNDock::kDockDomain); }

    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper:
    // the calling test still goes on.
    void writeDock(const QVariant &domain)
    {
        // The file can only be written once its folder exists; mkpath also succeeds when it is
        // already there.
        QDir().mkpath(QFileInfo(dockPath()).absolutePath());
        ASSERT_TRUE(tw::writePropertyListFile(dockPath(), domain, tw::PropertyListFormat::Binary));
    }

    QVariantList apps() const
    {
        // An absent key or a value of another type converts to an empty list, so a size check
        // fails cleanly instead of crashing.
        return tw::readPropertyListFile(dockPath()).toMap().value(LUNDock::kPersistentAppsKey).toList();
    }

    // The type stays 15 even when a test stores a plain path, so a match has to come from the
    // string itself.
    static QVariantMap tile(const QString &urlString)
    {
        return {{QStringLiteral("tile-data"),
                 QVariantMap{{QStringLiteral("file-data"),
                              QVariantMap{{QStringLiteral("_CFURLString"), urlString},
                                          {QStringLiteral("_CFURLStringType"), 15}}}}}};
    }
};

TEST_F(DockTest, AddsATileAtTheEndOnceWithItsLabel)
{
    writeDock(QVariantMap{{QStringLiteral("persistent-apps"), QVariantList{tile(QStringLiteral("file:///Applications/Mail.app/"))}},
                          {QStringLiteral("orientation"), QStringLiteral("left")}});
    const QString app = env().rootPath(QStringLiteral("Applications/Tidewell.app"));

    LUNDock::addIcon(app);
    LUNDock::addIcon(app); // already kept: nothing changes
    // A trailing slash must not make this a second app: one seeded tile plus one added gives 2
    // after three calls.
    LUNDock::addIcon(app + QLatin1Char('/'));

    const QVariantList list = apps();
    ASSERT_EQ(list.size(), 2);
    const QVariantMap tileData = list.at(1).toMap().value(QStringLiteral("tile-data")).toMap();
    const QVariantMap fileData = tileData.value(QStringLiteral("file-data")).toMap();
    EXPECT_EQ(fileData.value(QStringLiteral("_CFURLString")).toString(), app);
    EXPECT_EQ(fileData.value(QStringLiteral("_CFURLStringType")).toLongLong(), 0);
    EXPECT_EQ(tileData.value(QStringLiteral("file-label")).toString(), QStringLiteral("Tidewell"));
    // The rest of the domain is kept.
    EXPECT_EQ(tw::readPropertyListFile(dockPath()).toMap().value(QStringLiteral("orientation")).toString(),
              QStringLiteral("left"));
}

TEST_F(DockTest, RecognisesExistingTilesByPathOrFileURL)
{
    for (const QString &stored : {QStringLiteral("/Applications/Foo.app"), QStringLiteral("file:///Applications/Foo.app/")}) {
        SCOPED_TRACE(stored.toStdString());
        // Writing the domain anew in each round puts the list back to one tile, so a tile added
        // for the first form cannot hide a failure of the second.
        writeDock(QVariantMap{{QStringLiteral("persistent-apps"), QVariantList{tile(stored)}}});
        LUNDock::addIcon(QStringLiteral("/Applications/Foo.app"));
        EXPECT_EQ(apps().size(), 1);
    }
}

TEST_F(DockTest, AMalformedElementHidesTheExistingTiles)
{
    writeDock(QVariantMap{{QStringLiteral("persistent-apps"),
                           QVariantList{tile(QStringLiteral("/Applications/Foo.app")), QStringLiteral("spacer")}}});
    LUNDock::addIcon(QStringLiteral("/Applications/Foo.app"));
    // Two seeded elements plus one: with a string among the maps, the Foo tile is not matched and
    // Foo is appended again.
    EXPECT_EQ(apps().size(), 3);
}

TEST_F(DockTest, LeavesADomainOfTheWrongShapeAlone)
{
    LUNDock::addIcon(QStringLiteral("/Applications/Foo.app")); // no domain at all
    EXPECT_FALSE(QFileInfo::exists(dockPath()));

    writeDock(QVariantMap{{QStringLiteral("persistent-apps"), QStringLiteral("not an array")}});
    LUNDock::addIcon(QStringLiteral("/Applications/Foo.app"));
    EXPECT_EQ(tw::readPropertyListFile(dockPath()).toMap().value(QStringLiteral("persistent-apps")).toString(),
              QStringLiteral("not an array"));
}

} // namespace
