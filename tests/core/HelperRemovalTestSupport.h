#pragma once
// A test that removes through the real root helper on its temporary root and
// home, as the application does: the helper started and installed, a client
// connected to it, a backup store of the test's own and the application's
// removal requests over both, installed as the current ones; the helper check
// passes at once. Tests add their tool's own settings in SetUp.
//
// Also the changes every removing tool is run through: a folder of the user's
// moved into a listed folder after the scan (MovedInFolder), and requests that
// hold a step until the moment the first one goes to the helper
// (RequestsWithStep).

#include "TestPaths.h"
#include "tests/core/HelperClientTestSupport.h"
#include "tests/helper/DiskSnapshot.h"
#include "tests/helper/HelperFixture.h"
#include "tests/support/TreeBuilder.h"

#include "Classes/Plugins/QuickCleanup/Operations/OPXStandardRemovalRequests.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace tw::test {

class HelperRemovalTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        // The application makes the shared current progress at start-up; until
        // then the first progress made would take its place.
        LUNProgress::currentProgress();
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.removal.")
                                                        + QUuid::createUuid().toString(QUuid::Id128));
        // Skipped (the helper out of reach): the settings are all the
        // fixtures built on this one take from it while setting up.
        if (IsSkipped())
            return;
        m_files.setApplicationBundlePath(bundleCarryingHelper());
        ASSERT_TRUE(connectClient(m_files).installed);
        m_storage = std::make_unique<QVFileBackupsStorage>(*m_defaults, &m_files);
        m_backups = std::make_unique<QVFileBackupsManager>(m_storage.get());
        m_requests = std::make_unique<OPXStandardRemovalRequests>(m_backups.get(), &m_files);
        OPXRemovalRequests::setCurrent(m_requests.get());
        OPXHelperCheck::setCheck([](OPXHelperCheck::Done done) { done(std::nullopt); });
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        OPXHelperCheck::setCheck({});
        OPXRemovalRequests::setCurrent(nullptr);
        m_requests.reset();
        m_backups.reset();
        m_storage.reset();
        m_defaults.reset();
        HelperProcessTest::TearDown();
    }

    std::unique_ptr<tw::UserDefaults> m_defaults;
    OPXFileManager m_files;
    std::unique_ptr<QVFileBackupsStorage> m_storage;
    std::unique_ptr<QVFileBackupsManager> m_backups;
    std::unique_ptr<OPXStandardRemovalRequests> m_requests;
};

// How the closing texts name an entry that stayed because the scan's listing
// of its folder did not hold it: "made since the scan" or "moved in since the
// scan" (`made`: after the scan) where the file system keeps birth times, else
// "not in the list".
inline QString keptUnlistedText(const QString &path, bool made)
{
    std::optional<qint64> born;
    tw::EntryIdentity::at(AT_FDCWD, QFile::encodeName(path).constData(), born);
    const QString reason = !born ? QStringLiteral("not in the list")
                           : made ? QStringLiteral("made since the scan")
                                  : QStringLiteral("moved in since the scan");
    return QStringLiteral("“%1” (%2)").arg(path, reason);
}

// A folder of the user's with two documents written long before the scan
// (30,000 and 37,000 bytes, last changed a year ago), made beside the listed
// folders before the scan and moved into one of them after it: a move keeps
// every time the files had. A remover must leave it as it is, named.
class MovedInFolder {
public:
    static constexpr quint64 kBytes = 67'000;

    // Makes the folder at `aside`, which must lie on the volume it will move
    // to; remembers what stands there.
    explicit MovedInFolder(const QString &aside) : m_aside(aside)
    {
        TreeBuilder folder(aside);
        const timespec yearAgo{QDateTime::currentSecsSinceEpoch() - 365 * 24 * 3600, 0};
        const timespec times[2] = {yearAgo, yearAgo};
        for (const auto &[name, size] : {std::pair{"draft.doc", 30'000}, std::pair{"notes.doc", 37'000}})
            EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder.fileOfSize(QString::fromLatin1(name), size, 'd'))
                                                .constData(), times, 0), 0);
        m_before = diskSnapshot(aside);
    }

    // Moves it into `folder` under its own name; answers its path there.
    QString moveInto(const QString &folder)
    {
        m_path = folder + QLatin1Char('/') + QFileInfo(m_aside).fileName();
        EXPECT_TRUE(QDir().rename(m_aside, m_path)) << qPrintable(m_path);
        return m_path;
    }
    QString path() const { return m_path; }
    // Whether it stands where it was moved to exactly as it was made: every
    // entry the same inode, size and contents, nothing taken or added.
    bool isIntact() const { return !m_path.isEmpty() && diskSnapshot(m_path) == m_before; }
    // How the closing texts name it (keptUnlistedText).
    QString keptText() const { return keptUnlistedText(m_path, false); }

private:
    QString m_aside;
    QString m_path;
    std::map<std::string, std::string> m_before;
};

// Removal requests that pass everything on to `next` (the current ones when
// made), running `step` once, just before the first request that removes or
// moves an item is passed on: a change made there comes after everything a
// tool decides before it asks the helper.
class RequestsWithStep : public OPXRemovalRequests {
public:
    explicit RequestsWithStep(std::function<void()> step, OPXRemovalRequests &next = OPXRemovalRequests::current())
        : m_next(next), m_step(std::move(step))
    {
    }

    std::shared_ptr<QVFilesBackupUnit> createBackupUnit(const OPXQuickCleanupPlugin &cleaner) override
    {
        return m_next.createBackupUnit(cleaner);
    }
    std::shared_ptr<QVFilesBackupUnit> createBackupUnitForOwner(const QVBackupOwner &owner) override
    {
        return m_next.createBackupUnitForOwner(owner);
    }
    void completeBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &unit) override { m_next.completeBackupUnit(unit); }
    void saveBackupIndex() override { m_next.saveBackupIndex(); }
    void removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo) override
    {
        runStep();
        m_next.removeFile(url, std::move(completion), userInfo);
    }
    void moveIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url, Completion completion,
                        const QVariantMap &userInfo) override
    {
        runStep();
        m_next.moveIntoBackup(unit, url, std::move(completion), userInfo);
    }
    void removeListed(const QUrl &url, const std::optional<tw::ListedEntry> &listed, Completion completion,
                      const QVariantMap &userInfo) override
    {
        runStep();
        m_next.removeListed(url, listed, std::move(completion), userInfo);
    }
    void moveListedIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url,
                              const std::optional<tw::ListedEntry> &listed, Completion completion,
                              const QVariantMap &userInfo) override
    {
        runStep();
        m_next.moveListedIntoBackup(unit, url, listed, std::move(completion), userInfo);
    }
    void noteLeftInPlace(const std::shared_ptr<QVFilesBackupUnit> &unit, const QString &original) override
    {
        m_next.noteLeftInPlace(unit, original);
    }
    QDateTime creationDate(const std::shared_ptr<QVFilesBackupUnit> &unit) const override
    {
        return m_next.creationDate(unit);
    }

private:
    void runStep()
    {
        if (auto step = std::exchange(m_step, {}))
            step();
    }

    OPXRemovalRequests &m_next;
    std::function<void()> m_step;
};

} // namespace tw::test
