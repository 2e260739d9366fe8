#pragma once
// Shared pieces of the Quick Cleanup engine tests: a fixture with a fresh
// macOS-shaped home, its own defaults domain and preferences facade, pacing
// off; a recorder of the cleaners' notifications; scriptable removal requests.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXQuickCleanupOperation.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXRemovalRequests.h"
#include "Platform/Foundation/ListedEntry.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QTest>
#include <QUuid>

#include <cerrno>
#include <functional>
#include <memory>

namespace tw::test {

// Returns as soon as the condition holds; the default bound is generous, so
// that a loaded two-core machine running a Debug build with sanitizers still
// gets there (a scan of a few thousand files can take over ten seconds).
inline bool waitFor(const std::function<bool()> &condition, int milliseconds = 60000)
{
    return QTest::qWaitFor(condition, milliseconds);
}

class QuickCleanupTest : public TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // The application makes the shared current progress at start-up; until
        // then the first progress made would take its place.
        LUNProgress::currentProgress();
        OPXQuickCleanupOperation::setPacingEnabled(false);
        m_defaults = std::make_unique<tw::UserDefaults>(
            QStringLiteral("test.quickcleanup.") + QUuid::createUuid().toString(QUuid::Id128));
        OPXQuickCleanupPreferences::setDefaults(m_defaults.get());
        m_preferences = std::make_unique<QVPellamyPreferencesController>(*m_defaults);
        OPXQuickCleanupPlugin::setPreferencesController(m_preferences.get());
    }
    void TearDown() override
    {
        // Let queued main-thread work of the test run before its objects go.
        QCoreApplication::processEvents();
        OPXQuickCleanupPlugin::setPreferencesController(nullptr);
        OPXQuickCleanupPreferences::setDefaults(nullptr);
        OPXRemovalRequests::setCurrent(nullptr);
        m_preferences.reset();
        m_defaults.reset();
        OPXQuickCleanupOperation::setPacingEnabled(true);
        TempEnvironmentTest::TearDown();
    }

    tw::UserDefaults &defaults() { return *m_defaults; }
    QVPellamyPreferencesController &preferences() { return *m_preferences; }
    TreeBuilder home() { return TreeBuilder(env().home()); }

private:
    std::unique_ptr<tw::UserDefaults> m_defaults;
    std::unique_ptr<QVPellamyPreferencesController> m_preferences;
};

// Every Quick Cleanup notification posted while it lives, in order.
class NotificationRecorder : public QObject {
public:
    struct Entry {
        QString name;
        QObject *object;
        QVariantMap userInfo;
    };

    NotificationRecorder()
    {
        for (const QString &name : {OPXQuickCleanupPlugin::kPluginDidStartNotification,
                                    OPXQuickCleanupPlugin::kPluginDidStopNotification,
                                    OPXQuickCleanupPlugin::kPluginDidAddItemNotification,
                                    OPXQuickCleanupPlugin::kPluginDidRemoveItemNotification}) {
            tw::NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const tw::Notification &n) {
                entries.append({n.name, n.object, n.userInfo});
            });
        }
    }
    ~NotificationRecorder() override { tw::NotificationCenter::defaultCenter().removeObserver(this); }

    QStringList names(QObject *object = nullptr) const
    {
        QStringList result;
        for (const Entry &entry : entries) {
            if (!object || entry.object == object)
                result.append(entry.name);
        }
        return result;
    }
    int count(const QString &name, QObject *object = nullptr) const { return names(object).count(name); }

    QList<Entry> entries;
};

// Removal requests that answer as the test says: immediately or on demand,
// with an error for chosen paths. Restore points are tokens that no code
// dereferences.
class FakeRemovalRequests : public OPXRemovalRequests {
public:
    struct Request {
        QString kind; // "remove" or "backup"
        QUrl url;
        Completion completion;
        QVariantMap userInfo;
    };

    FakeRemovalRequests() { OPXRemovalRequests::setCurrent(this); }
    ~FakeRemovalRequests() override { OPXRemovalRequests::setCurrent(nullptr); }

    std::shared_ptr<QVFilesBackupUnit> createBackupUnit(const OPXQuickCleanupPlugin &cleaner) override
    {
        unitOwners.append(cleaner.identifier());
        auto token = std::make_shared<int>(unitOwners.size());
        tokens.append(token);
        return std::shared_ptr<QVFilesBackupUnit>(token, reinterpret_cast<QVFilesBackupUnit *>(token.get()));
    }
    void completeBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &) override { ++completedUnits; }
    void noteLeftInPlace(const std::shared_ptr<QVFilesBackupUnit> &, const QString &original) override
    {
        leftInPlace.append(original);
    }
    void saveBackupIndex() override { ++indexSaves; }
    void removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo) override
    {
        take({QStringLiteral("remove"), url, std::move(completion), userInfo});
    }
    void moveIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &, const QUrl &url, Completion completion,
                        const QVariantMap &userInfo) override
    {
        take({QStringLiteral("backup"), url, std::move(completion), userInfo});
    }
    QDateTime creationDate(const std::shared_ptr<QVFilesBackupUnit> &unit) const override
    {
        return unit ? unitDate : QDateTime();
    }

    // Answers the held request at `index` (in order of arrival).
    void answer(int index)
    {
        Request request = held.at(index);
        reply(request);
    }

    bool holdAnswers = false;
    QSet<QString> failingPaths;
    // What the remover answers it left of a path, as the helper does: an
    // item left whole (refused) also answers with its "stays" error.
    QHash<QString, tw::RemovalOutcome> outcomes;
    // The error a failing path gets; by default the item's own failure.
    tw::Error failure{QStringLiteral("LUNXPCErrorDomain"), -123456, QStringLiteral("Permission denied")};
    QDateTime unitDate = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);

    QList<Request> requests;
    QList<Request> held;
    QStringList unitOwners;
    int completedUnits = 0;
    QStringList leftInPlace;
    int indexSaves = 0;

private:
    void take(Request request)
    {
        requests.append(request);
        if (holdAnswers)
            held.append(request);
        else
            reply(request);
    }
    void reply(const Request &request)
    {
        tw::OptionalError error;
        const QString path = request.url.toLocalFile();
        if (failingPaths.contains(path))
            error = failure;
        QVariantMap userInfo = request.userInfo;
        if (const auto outcome = outcomes.constFind(path); outcome != outcomes.constEnd()) {
            userInfo.insert(tw::RemovalOutcome::kReplyKey, outcome->toMap());
            if (outcome->refused)
                error = tw::Error(tw::kPOSIXErrorDomain, ESTALE,
                                  QStringLiteral("%1 stays whole, for what it holds: %2.").arg(path, outcome->keptDescription()));
        }
        request.completion(request.url, error, userInfo);
    }

    QList<std::shared_ptr<int>> tokens;
};

} // namespace tw::test
