// Quick Cleanup to File Backups in the application as the delegate builds it,
// against the real root helper on a temporary root: the shared store, the
// shared file manager and the registry's own tools. Quick Cleanup cleans with
// restore points, File Backups lists them and restores one; a quit asked for
// while the restore runs gets the application's question first.

#include "TestPaths.h"
#include "tests/core/HelperClientTestSupport.h"
#include "tests/core/QuickCleanupTestSupport.h"
#include "tests/helper/HelperFixture.h"

#include "Classes/AppDelegate/OPXCrashReporter.h"
#include "Classes/AppDelegate/ui/OPXAppDelegate.h"
#include "Classes/AppDelegate/ui/OPXDefaultAppServices.h"
#include "Classes/Plugins/FileBackups/ui/QVFileBackupsPlugin.h"
#include "Classes/Plugins/FileBackups/ui/QVFileBackupsTableModel.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupHomeViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupResultsViewController.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Desktop/UserNotifications.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/OPXConstants.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/MainWindow/OPXMainWindow.h"
#include "core/ui/Plugins/QVPluginManager.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTableView>
#include <QThread>

#include <functional>
#include <utility>

using namespace tw::test;

namespace {

const QString kCaches = QStringLiteral("55xx00xx55");
const QString kLogs = QStringLiteral("66xx00xx66");
const QString kQuitQuestion = QStringLiteral("Tidewell is currently performing optimizations.");

class NoCrashReporter : public OPXCrashReporter {
public:
    bool start(const QString &) override { return true; }
};

// The running application's services, less what reaches outside the test:
// the log file, signal handlers, the hardware, the first-launch and reminder
// windows, the in-product-message server, and the end of the event loop.
class FlowServices : public OPXDefaultAppServices {
public:
    explicit FlowServices(bool *terminated) : m_terminated(terminated) {}
    void setupLogging() override {}
    OPXCrashReporter &crashReporter() override { return m_crashReporter; }
    bool deviceHasBattery() override { return false; }
    bool isFirstLaunch() override { return false; }
    bool showsReminderWindow() override { return false; }
    void checkForIPM() override {}
    void terminateApplication() override { *m_terminated = true; }

private:
    bool *m_terminated;
    NoCrashReporter m_crashReporter;
};

// The application's own removal requests, with a gate: the first file request
// goes through at once, the later ones wait until the test opens the gate, so
// a test can act while a removal is certainly under way.
class GatedRemovalRequests : public OPXRemovalRequests {
public:
    GatedRemovalRequests()
        : m_standard(OPXRemovalRequests::current())
    {
        OPXRemovalRequests::setCurrent(this);
    }
    ~GatedRemovalRequests() override { OPXRemovalRequests::setCurrent(nullptr); }

    std::shared_ptr<QVFilesBackupUnit> createBackupUnit(const OPXQuickCleanupPlugin &cleaner) override
    {
        return m_standard.createBackupUnit(cleaner);
    }
    std::shared_ptr<QVFilesBackupUnit> createBackupUnitForOwner(const QVBackupOwner &owner) override
    {
        return m_standard.createBackupUnitForOwner(owner);
    }
    void completeBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &unit) override
    {
        m_standard.completeBackupUnit(unit);
    }
    void saveBackupIndex() override { m_standard.saveBackupIndex(); }
    QDateTime creationDate(const std::shared_ptr<QVFilesBackupUnit> &unit) const override
    {
        return m_standard.creationDate(unit);
    }
    void removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo) override
    {
        pass([=, this] { m_standard.removeFile(url, completion, userInfo); });
    }
    void moveIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url, Completion completion,
                        const QVariantMap &userInfo) override
    {
        pass([=, this] { m_standard.moveIntoBackup(unit, url, completion, userInfo); });
    }
    void removeListed(const QUrl &url, const std::optional<tw::ListedEntry> &listed, Completion completion,
                      const QVariantMap &userInfo) override
    {
        pass([=, this] { m_standard.removeListed(url, listed, completion, userInfo); });
    }
    void moveListedIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url,
                              const std::optional<tw::ListedEntry> &listed, Completion completion,
                              const QVariantMap &userInfo) override
    {
        pass([=, this] { m_standard.moveListedIntoBackup(unit, url, listed, completion, userInfo); });
    }

    // Sends every held request; later ones go through at once.
    void open()
    {
        m_open = true;
        const QList<std::function<void()>> held = std::exchange(m_held, {});
        for (const auto &request : held)
            request();
    }
    qsizetype heldCount() const { return m_held.size(); }

private:
    void pass(std::function<void()> request)
    {
        if (m_open || !m_sentFirst) {
            m_sentFirst = true;
            request();
        } else {
            m_held.append(std::move(request));
        }
    }

    OPXRemovalRequests &m_standard;
    bool m_sentFirst = false;
    bool m_open = false;
    QList<std::function<void()>> m_held;
};

class QuickCleanupToFileBackupsFlow : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        if (IsSkipped())
            return;
        // The application's own bundle: its helper is the one installed, its
        // identifier names the settings domain the shared store uses.
        tw::Bundle::setMainBundlePath(bundleCarryingHelper());
        OPXQuickCleanupOperation::setPacingEnabled(false);
        tw::UserNotificationCenter::setDefaultCenter(&m_notifications);
        OPXAlertPresenter::clearAnswers();
        OPXAlertPresenter::setObserver([this](OPXAlert *alert) { m_alerts.append(alert->messageText()); });

        tw::UserDefaults &defaults = tw::UserDefaults::standard();
        defaults.setObject(QStringLiteral("MenuApplicationEnabled"), false);
        QVariantMap enabled;
        for (const QString &cleaner : {kOPXBrokenPreferencesCleanerIdentifier, kOPXLeftoverItemsCleanerIdentifier,
                                       kOPXLeftoverLoginItemsCleanerIdentifier, kOPXBinariesCleanerIdentifier,
                                       kOPXLanguagesCleanerIdentifier, kOPXJunkFilesCleanerIdentifier,
                                       kOPXiOSPhotoCacheCleanerIdentifier})
            enabled.insert(cleaner, 0);
        enabled.insert(kCaches, 1);
        enabled.insert(kLogs, 1);
        defaults.setObject(OPXQuickCleanupManager::kEnabledCleanersKey, enabled);

        TreeBuilder home(env().home());
        TreeBuilder root(env().root());
        const auto add = [this](QMap<QString, QByteArray> &files, const QString &path, const QByteArray &contents) {
            files.insert(path, contents);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
            file.write(contents);
        };
        home.dir(QStringLiteral("Library/Caches/com.example.editor/fsCachedData"));
        home.dir(QStringLiteral("Library/Caches/com.example.viewer"));
        home.dir(QStringLiteral("Library/Logs"));
        root.dir(QStringLiteral("Library/Logs"));
        add(m_cacheFiles, home.path(QStringLiteral("Library/Caches/com.example.editor/Cache.db")), QByteArray(3000, 'c'));
        add(m_cacheFiles, home.path(QStringLiteral("Library/Caches/com.example.editor/fsCachedData/a b")), "blob");
        add(m_cacheFiles, home.path(QStringLiteral("Library/Caches/com.example.viewer/index")), QByteArray(996, 'v'));
        add(m_logFiles, home.path(QStringLiteral("Library/Logs/editor.log")), "user log");
        add(m_logFiles, root.path(QStringLiteral("Library/Logs/install.log")), "system log");

        m_delegate = std::make_unique<OPXAppDelegate>(std::make_unique<FlowServices>(&m_terminated));
        m_delegate->launch();
        ASSERT_TRUE(m_delegate->mainWindow()->isVisible());
    }

    void TearDown() override
    {
        QCoreApplication::processEvents();
        m_delegate.reset();
        OPXAlertPresenter::setObserver({});
        OPXAlertPresenter::clearAnswers();
        tw::UserNotificationCenter::setDefaultCenter(nullptr);
        OPXQuickCleanupOperation::setPacingEnabled(true);
        tw::Bundle::setMainBundlePath(QString());
        HelperProcessTest::TearDown();
    }

    template <class Tool>
    Tool *tool(const QString &identifier) const
    {
        return qobject_cast<Tool *>(m_delegate->pluginManager()->pluginWithIdentifier(identifier));
    }
    OPXQuickCleanupPluginViewController *quickCleanup() const
    {
        return tool<OPXQuickCleanupPluginViewController>(kOPXQuickCleanupPluginIdentifier);
    }
    QVFileBackupsPlugin *fileBackups() const { return tool<QVFileBackupsPlugin>(QVFileBackupsPlugin::kIdentifier); }

    // Opens Quick Cleanup, scans, and clicks "Clean Now" on the results.
    void scanAndClean()
    {
        m_delegate->selectPluginViewWithIdentifier(kOPXQuickCleanupPluginIdentifier);
        OPXQuickCleanupPluginViewController *qc = quickCleanup();
        ASSERT_NE(qc, nullptr);
        auto *home = qobject_cast<OPXQuickCleanupHomeViewController *>(qc->currentScreen());
        ASSERT_NE(home, nullptr);
        home->scanButton()->click();
        OPXQuickCleanupResultsViewController *results = nullptr;
        ASSERT_TRUE(waitFor([&] {
            results = qobject_cast<OPXQuickCleanupResultsViewController *>(qc->currentScreen());
            return results != nullptr;
        }, 120000));
        ASSERT_EQ(qc->QCManager()->itemsCount(), 4u);
        // The results screen switches every restore-capable cleaner to backing up.
        for (OPXQuickCleanupPlugin *cleaner : qc->QCManager()->enabledPlugins())
            EXPECT_TRUE(cleaner->doesBackup()) << cleaner->identifier().toStdString();
        results->removeButtonBottom()->click();
    }

    void waitForCleaningToEnd()
    {
        OPXQuickCleanupPluginViewController *qc = quickCleanup();
        ASSERT_TRUE(waitFor([&] {
            return m_recorder.count(OPXQuickCleanupPlugin::kPluginDidRemoveItemNotification) == 4 &&
                   !qc->isRemoving();
        }, 120000));
        for (const NotificationRecorder::Entry &entry : m_recorder.entries)
            EXPECT_FALSE(entry.userInfo.contains(OPXQuickCleanupPlugin::kErrorKey)) << entry.name.toStdString();
        for (const QString &path : m_cacheFiles.keys() + m_logFiles.keys())
            EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }

    // The tool's rows as "owner|size" (the arranged order).
    static QStringList listedRows(QVFileBackupsPlugin *backups)
    {
        QStringList rows;
        const QAbstractItemModel *model = backups->tableView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(model->index(row, QVFileBackupsTableModel::NameColumn).data().toString() + QLatin1Char('|') +
                        model->index(row, QVFileBackupsTableModel::SizeColumn).data().toString());
        rows.sort();
        return rows;
    }
    QString ownerName(const QString &cleaner) const
    {
        return quickCleanup()->QCManager()->pluginWithIdentifier(cleaner)->name();
    }
    static QString size(qint64 bytes) { return LUNByteCountFormatter::stringFromByteCount(bytes, 0); }

    void expectContents(const QMap<QString, QByteArray> &files)
    {
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            EXPECT_EQ(readAll(it.key()), it.value()) << it.key().toStdString();
    }

    NotificationRecorder m_recorder;
    tw::FakeUserNotificationCenter m_notifications;
    QStringList m_alerts;
    QMap<QString, QByteArray> m_cacheFiles; // 4000 bytes, two items
    QMap<QString, QByteArray> m_logFiles;   // 18 bytes, one item in the home and one in the system domain
    bool m_terminated = false;
    std::unique_ptr<OPXAppDelegate> m_delegate;
};

} // namespace

TEST_F(QuickCleanupToFileBackupsFlow, CleanedItemsComeBackThroughFileBackupsAndQuitAsksMeanwhile)
{
    scanAndClean();
    waitForCleaningToEnd();
    EXPECT_TRUE(m_alerts.isEmpty()) << m_alerts.join(QLatin1Char(';')).toStdString();

    // File Backups lists one restore point per cleaner, with its owner and size.
    m_delegate->selectPluginViewWithIdentifier(QVFileBackupsPlugin::kIdentifier);
    QVFileBackupsPlugin *backups = fileBackups();
    ASSERT_NE(backups, nullptr);
    ASSERT_TRUE(backups->isVisible());
    const QStringList expectedRows{ownerName(kCaches) + QLatin1Char('|') + size(4000),
                                   ownerName(kLogs) + QLatin1Char('|') + size(18)};
    ASSERT_TRUE(waitFor([&] { return listedRows(backups) == expectedRows; }, 60000))
        << listedRows(backups).join(QLatin1Char(';')).toStdString();
    EXPECT_FALSE(backups->restoreButton()->isEnabled());
    EXPECT_FALSE(m_delegate->shouldShowProgreessAlert());

    // Check the caches point and restore it; a quit asked for as soon as the
    // restore has begun gets the question, and Cancel lets it finish.
    QAbstractItemModel *model = backups->tableView()->model();
    int cachesRow = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, QVFileBackupsTableModel::NameColumn).data().toString() == ownerName(kCaches))
            cachesRow = row;
    }
    ASSERT_TRUE(model->setData(model->index(cachesRow, QVFileBackupsTableModel::CheckColumn), Qt::Checked,
                               Qt::CheckStateRole));
    ASSERT_TRUE(backups->restoreButton()->isEnabled());

    bool askedWhileRestoring = false;
    QVFileBackupsOperations *operations = backups->operations();
    QObject::connect(operations, &QVFileBackupsOperations::countChanged, backups, [&](qint64 count, qint64 old) {
        if (count != 1 || old != 0)
            return;
        // On the next turn, once the unit has been handed to the store.
        QMetaObject::invokeMethod(backups, [&] {
            askedWhileRestoring = m_delegate->shouldShowProgreessAlert();
            m_delegate->terminate();
        }, Qt::QueuedConnection);
    });
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);  // "Confirm Undo": OK
    OPXAlertPresenter::pushNextAnswer(OPXAlertSecondButtonReturn); // the quit question: Cancel
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);  // the summary
    QSignalSpy finished(operations, &QVFileBackupsOperations::batchFinished);
    backups->restoreButton()->click();
    ASSERT_TRUE(finished.wait(120000));
    ASSERT_TRUE(waitFor([&] { return m_alerts.size() == 3; }, 60000));
    EXPECT_FALSE(waitFor([&] { return m_alerts.size() > 3; }, 1000)) << "a second summary";

    EXPECT_TRUE(askedWhileRestoring);
    EXPECT_EQ(m_alerts, (QStringList{QStringLiteral("Confirm Undo"), kQuitQuestion, QStringLiteral("Undo Complete")}));
    EXPECT_FALSE(m_terminated);
    EXPECT_EQ(OPXAlertPresenter::queuedAnswerCount(), 0);

    expectContents(m_cacheFiles);
    for (const QString &path : m_logFiles.keys())
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_EQ(listedRows(backups), QStringList{ownerName(kLogs) + QLatin1Char('|') + size(18)});
    EXPECT_EQ(QVFileBackupsStorage::sharedInstance()->backupsList().size(), 1);
    EXPECT_EQ(backups->restoreButton()->text(), QStringLiteral("Restore"));
    EXPECT_FALSE(m_delegate->shouldShowProgreessAlert());
}

// The File Backups screen reads the backup index again when it is first
// shown. Shown while the cleaners are still moving items into their restore
// points, the points being filled stay listed with their folders, and
// restoring them afterwards brings every item back.
TEST_F(QuickCleanupToFileBackupsFlow, FileBackupsOpenedWhileCleaningKeepsThePointsBeingFilled)
{
    // The first item goes into its restore point; the others wait at the gate
    // until File Backups has been opened.
    GatedRemovalRequests gate;
    QObject watcher;
    int leftWhenOpened = -1;
    qsizetype heldWhenOpened = -1;
    tw::NotificationCenter::defaultCenter().addObserver(
        &watcher, OPXQuickCleanupPlugin::kPluginDidRemoveItemNotification, nullptr, [&](const tw::Notification &) {
            if (leftWhenOpened >= 0)
                return;
            ASSERT_EQ(QThread::currentThread(), qApp->thread());
            leftWhenOpened = 0;
            for (const QString &path : m_cacheFiles.keys() + m_logFiles.keys())
                leftWhenOpened += QFileInfo::exists(path) ? 1 : 0;
            heldWhenOpened = gate.heldCount();
            m_delegate->selectPluginViewWithIdentifier(QVFileBackupsPlugin::kIdentifier);
            // The rest of the removal goes on once this notice has been handled.
            QMetaObject::invokeMethod(qApp, [&gate] { gate.open(); }, Qt::QueuedConnection);
        });
    scanAndClean();
    waitForCleaningToEnd();
    tw::NotificationCenter::defaultCenter().removeObserver(&watcher);
    // Opened after the first item went and while the others were waiting.
    EXPECT_GE(heldWhenOpened, 1);
    ASSERT_GT(leftWhenOpened, 0);

    QVFileBackupsPlugin *backups = fileBackups();
    ASSERT_TRUE(backups->isVisible());
    const QStringList expectedRows{ownerName(kCaches) + QLatin1Char('|') + size(4000),
                                   ownerName(kLogs) + QLatin1Char('|') + size(18)};
    ASSERT_TRUE(waitFor([&] { return listedRows(backups) == expectedRows; }, 60000))
        << listedRows(backups).join(QLatin1Char(';')).toStdString();

    QAbstractItemModel *model = backups->tableView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        ASSERT_TRUE(model->setData(model->index(row, QVFileBackupsTableModel::CheckColumn), Qt::Checked,
                                   Qt::CheckStateRole));
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn); // "Confirm Undo": OK
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn); // the summary
    QSignalSpy finished(backups->operations(), &QVFileBackupsOperations::batchFinished);
    backups->restoreButton()->click();
    ASSERT_TRUE(finished.wait(120000));
    ASSERT_TRUE(waitFor([&] { return m_alerts.size() == 2; }, 60000));
    EXPECT_EQ(m_alerts.last(), QStringLiteral("Undo Complete"));
    expectContents(m_cacheFiles);
    expectContents(m_logFiles);
    EXPECT_TRUE(QVFileBackupsStorage::sharedInstance()->backupsList().isEmpty());
}
