// The shredder engine: the order of its item-state tests over fake volume
// facts, the cancellation mapping, and removals through the real helper on a
// temporary root (progress, completions, isExecuting, cancel-all, a helper
// that dies, and the whole tool end to end).

#include "TestPaths.h"
#include "tests/core/HelperClientTestSupport.h"
#include "tests/helper/HelperFixture.h"
#include "tests/support/TreeBuilder.h"

#include "Classes/Plugins/Shredder/OPXShredderEngine.h"
#include "Classes/Plugins/Shredder/OPXShredderPluginPreferences.h"
#include "Classes/Plugins/Shredder/ui/OPXSecureLevelPopUpButton.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginViewController.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"

#include <QFileInfo>
#include <QSet>
#include <QUuid>

using namespace tw::test;

namespace {

LUNShredderEnginePreferences rulesProtecting(const QString &folder, const QString &base)
{
    const QString path = base + QStringLiteral("/rules.plist");
    EXPECT_TRUE(tw::writePropertyListFile(
        path, QVariantMap{{QStringLiteral("ProtectedPrefixesForRootDirectory"), QVariantList{folder}}},
        tw::PropertyListFormat::Xml));
    return LUNShredderEnginePreferences(path);
}

class FakeFactsEngine : public OPXShredderEngine {
public:
    using OPXShredderEngine::OPXShredderEngine;
    bool isVolumeReadOnly(const QString &path) const override { return readOnly.contains(path); }
    bool isItemAtPathStoredOnSSD(const QString &path) const override
    {
        ++solidStateQueries;
        return solidState.contains(path);
    }
    QSet<QString> readOnly;
    QSet<QString> solidState;
    mutable int solidStateQueries = 0;
};

} // namespace

class ShredderEngineStateTest : public TempEnvironmentTest {};

TEST_F(ShredderEngineStateTest, ReadOnlyThenSolidStateThenProtected)
{
    TreeBuilder tree(env().base());
    const QString guarded = tree.dir(QStringLiteral("guarded"));
    FakeFactsEngine engine(rulesProtecting(guarded, env().base()));
    const QString readOnlyAndProtected = tree.file(QStringLiteral("guarded/ro"));
    const QString solidAndProtected = tree.file(QStringLiteral("guarded/ssd"));
    const QString onlyProtected = tree.file(QStringLiteral("guarded/plain"));
    const QString ordinary = tree.file(QStringLiteral("free/plain"));
    engine.readOnly = {readOnlyAndProtected};
    engine.solidState = {solidAndProtected};

    struct Row { QString path; quint64 state; };
    const Row rows[] = {
        {readOnlyAndProtected, OPXShredderEngine::ItemStateReadOnly},
        {solidAndProtected, OPXShredderEngine::ItemStateSSD},
        {onlyProtected, OPXShredderEngine::ItemStateProtected},
        {ordinary, OPXShredderEngine::ItemStateNormal},
        {env().base() + QStringLiteral("/free/missing"), OPXShredderEngine::ItemStateNormal},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(engine.stateForItemAtPath(row.path), row.state);
    }
}

TEST_F(ShredderEngineStateTest, OneBatchLooksAtEachDeviceOnce)
{
    TreeBuilder tree(env().base());
    FakeFactsEngine engine{LUNShredderEnginePreferences(QString())};
    QStringList paths;
    for (int i = 0; i < 200; ++i)
        paths.append(tree.file(QStringLiteral("many/%1").arg(i)));
    const QList<quint64> states = engine.stateForItemsAtPaths(paths);
    EXPECT_EQ(states.size(), paths.size());
    EXPECT_EQ(engine.solidStateQueries, 1);
    EXPECT_EQ(states.count(OPXShredderEngine::ItemStateNormal), paths.size());
}

TEST(ShredderEngineErrorTest, OnlyTheCancellationTextIsMapped)
{
    const tw::Error cancelled(LUNHelperProtocol::kXPCErrorDomain, LUNHelperProtocol::kXPCErrorCode,
                              QStringLiteral("The operation was canceled"));
    const tw::OptionalError mapped = OPXShredderEngine::mappedError(cancelled);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->domain, QStringLiteral("LUNSRMWrapper"));
    EXPECT_EQ(mapped->code, 2);
    EXPECT_EQ(mapped->localizedDescription, QStringLiteral("The operation was canceled"));

    const tw::Error failed(LUNHelperProtocol::kXPCErrorDomain, LUNHelperProtocol::kXPCErrorCode,
                           QStringLiteral("Unable to remove"));
    EXPECT_EQ(OPXShredderEngine::mappedError(failed)->domain, LUNHelperProtocol::kXPCErrorDomain);
    EXPECT_EQ(OPXShredderEngine::mappedError(failed)->code, LUNHelperProtocol::kXPCErrorCode);
    EXPECT_FALSE(OPXShredderEngine::mappedError(std::nullopt));
}

// --- Through the real helper ---------------------------------------------------

namespace {

struct RemovalRecord {
    QList<double> progress;
    int completions = 0;
    tw::OptionalError error;
    bool progressAfterCompletion = false;
};

} // namespace

class ShredderEngineHelperTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        m_engine = std::make_unique<OPXShredderEngine>(LUNShredderEnginePreferences(QString()));
        m_engine->setApplicationBundlePath(bundleCarryingHelper());
        ASSERT_TRUE(connectClient(*m_engine).installed);
    }
    void TearDown() override
    {
        m_engine.reset();
        HelperProcessTest::TearDown();
    }

    std::shared_ptr<RemovalRecord> shred(const QString &path, quint64 level)
    {
        auto record = std::make_shared<RemovalRecord>();
        m_engine->removeItemAtPath(
            path, level,
            [record, path](const QString &reported, double progress) {
                EXPECT_EQ(reported, path);
                if (record->completions)
                    record->progressAfterCompletion = true;
                record->progress.append(progress);
            },
            [record, path](const QString &reported, const tw::OptionalError &error, const QVariantMap &) {
                EXPECT_EQ(reported, path);
                ++record->completions;
                record->error = error;
            });
        return record;
    }

    static bool allDone(const QList<std::shared_ptr<RemovalRecord>> &records)
    {
        for (const auto &record : records) {
            if (record->completions == 0)
                return false;
        }
        return true;
    }

    std::unique_ptr<OPXShredderEngine> m_engine;
};

TEST_F(ShredderEngineHelperTest, TwoFilesShreddedWithProgress)
{
    TreeBuilder tree(env().base());
    const QString first = tree.fileOfSize(QStringLiteral("data/first.bin"), 4 << 20);
    const QString second = tree.fileOfSize(QStringLiteral("data/second.bin"), 4 << 20);
    EXPECT_FALSE(m_engine->isExecuting());
    const QList<std::shared_ptr<RemovalRecord>> records{shred(first, 1), shred(second, 1)};
    EXPECT_TRUE(m_engine->isExecuting());
    const QStringList executing = m_engine->executingPaths();
    EXPECT_EQ(QSet<QString>(executing.begin(), executing.end()), (QSet<QString>{first, second}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone(records); }, 120000));
    EXPECT_FALSE(m_engine->isExecuting());
    for (const auto &record : records) {
        EXPECT_EQ(record->completions, 1);
        EXPECT_FALSE(record->error) << qPrintable(record->error->localizedDescription);
        for (double value : record->progress) {
            EXPECT_GE(value, 0.0);
            EXPECT_LE(value, 1.0);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
    // No late progress once the completions ran.
    QTest::qWait(700);
    EXPECT_FALSE(records[0]->progressAfterCompletion || records[1]->progressAfterCompletion);
}

TEST_F(ShredderEngineHelperTest, OnePathSentTwiceStaysExecutingUntilBothReplies)
{
    TreeBuilder tree(env().base());
    const QString path = tree.fileOfSize(QStringLiteral("data/twice.bin"), 1 << 20);
    const auto first = shred(path, 0);
    const auto second = shred(path, 0);
    EXPECT_EQ(m_engine->executingPaths(), QStringList{path});
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->completions + second->completions >= 1; }, 60000));
    if (first->completions + second->completions == 1) {
        EXPECT_TRUE(m_engine->isExecuting());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->completions && second->completions; }, 60000));
    EXPECT_FALSE(m_engine->isExecuting());
    EXPECT_EQ(first->completions + second->completions, 2);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ShredderEngineHelperTest, CancelAllEndsEveryRemovalAsCancelled)
{
    TreeBuilder tree(env().base());
    QList<std::shared_ptr<RemovalRecord>> records;
    for (int i = 0; i < 6; ++i)
        records.append(shred(tree.fileOfSize(QStringLiteral("data/big%1.bin").arg(i), 16 << 20), 2));
    // Let the helper start the first ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !records[0]->progress.isEmpty(); }, 20000));
    m_engine->cancelAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone(records); }, 60000));
    EXPECT_FALSE(m_engine->isExecuting());
    for (const auto &record : records) {
        EXPECT_EQ(record->completions, 1);
        ASSERT_TRUE(record->error);
        EXPECT_EQ(record->error->domain, QStringLiteral("LUNSRMWrapper"));
        EXPECT_EQ(record->error->code, 2);
    }
    QTest::qWait(700);
    for (const auto &record : records)
        EXPECT_FALSE(record->progressAfterCompletion);
    // Cancelling with nothing in flight changes nothing.
    m_engine->cancelAll();
    EXPECT_FALSE(m_engine->isExecuting());
}

TEST_F(ShredderEngineHelperTest, HelperDeathEndsOpenRemovalsWithTheConnectionError)
{
    TreeBuilder tree(env().base());
    const auto record = shred(tree.fileOfSize(QStringLiteral("data/big.bin"), 32 << 20), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !record->progress.isEmpty(); }, 20000));
    stopHelper();
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->completions > 0; }, 20000));
    EXPECT_EQ(record->completions, 1);
    ASSERT_TRUE(record->error);
    EXPECT_EQ(record->error->domain, LUNHelperProtocol::kXPCErrorDomain);
    EXPECT_FALSE(m_engine->isExecuting());
}

// The whole tool through the real helper: two files chosen, shredded at
// "Recommended", the list emptied and the run summed up.
TEST_F(ShredderEngineHelperTest, ToolShredsThroughTheHelper)
{
    auto defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.shredder.e2e.")
                                                       + QUuid::createUuid().toString(QUuid::Id128));
    OPXShredderPluginPreferences::setDefaults(defaults.get());
    OPXShredderPluginPreferences::preferences().setShouldPrompt(false);
    OPXShredderEngine::setSharedEngine(m_engine.get());
    {
        TreeBuilder tree(env().base());
        const QStringList paths{tree.fileOfSize(QStringLiteral("data/a.bin"), 256 << 10),
                                tree.fileOfSize(QStringLiteral("data/b.bin"), 128 << 10)};
        OPXShredderPluginViewController tool;
        tool.loadViewIfNeeded();
        tool.homeViewController()->handleOpenPanelPaths(paths);
        auto *list = tool.listViewController();
        list->secureLevelButton()->setCurrentIndex(1);
        list->secureLevelChanged(1);
        list->shredButtonAction();
        // The helper check answers first (on a worker, then through the connection).
        ASSERT_TRUE(QTest::qWaitFor([&] { return tool.screenName() == QStringLiteral("ShredderProgress"); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.isScanning(); }, 120000));
        auto *progress = tool.progressViewController();
        EXPECT_EQ(progress->arrayController()->successItemsCount(), 2);
        EXPECT_EQ(progress->titleView()->subtitle(), QStringLiteral("Secure deletion completed"));
        EXPECT_FALSE(list->containsPotentialItemsToProcess());
        for (const QString &path : paths)
            EXPECT_FALSE(QFileInfo::exists(path));
        progress->controlAction();
        EXPECT_EQ(tool.screenName(), QStringLiteral("ShredderMain"));
    }
    OPXShredderEngine::setSharedEngine(nullptr);
    OPXShredderPluginPreferences::setDefaults(nullptr);
}
