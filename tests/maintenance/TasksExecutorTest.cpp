// The executor over fake tasks.
#include "MaintenanceTestSupport.h"

#include "Classes/Plugins/Maintenance/OPXMaintenanceTasksExecutor.h"

#include <gtest/gtest.h>

using tw::test::FakeTask;

namespace {

// What one executeAll() reported: the started identifiers, each task's end with its error, and the
// end of the whole list.
struct Record {
    QStringList starts;
    QList<std::pair<QString, tw::OptionalError>> progress;
    int completions = 0;
    tw::OptionalError error;
};

// Wires the three callbacks to the record. They hold it by reference, so it must outlive the run.
void execute(OPXMaintenanceTasksExecutor &executor, Record &record)
{
    executor.executeAll([&record](const QString &identifier) { record.starts.append(identifier); },
                        [&record](OPXMaintenanceObject *task, const tw::OptionalError &error) {
                            record.progress.append({task->taskIdentifier(), error});
                        },
                        [&record](const tw::OptionalError &error) {
                            ++record.completions;
                            record.error = error;
                        });
}

} // namespace

TEST(TasksExecutorTest, RunsOneAfterAnotherAndReportsTheLastTasksError)
{
    auto first = std::make_shared<FakeTask>(QStringLiteral("a"));
    auto second = std::make_shared<FakeTask>(QStringLiteral("b"));
    auto third = std::make_shared<FakeTask>(QStringLiteral("c"), true); // completes inside its run call
    OPXMaintenanceTasksExecutor executor;
    executor.addTasks({first, second, third});
    Record record;
    execute(executor, record);
    // The first task holds its completion, so the executor has to stop here and wait.
    EXPECT_EQ(record.starts, QStringList{QStringLiteral("a")});
    EXPECT_EQ(second->runs, 0) << "the second task started before the first completed";

    // Ending "a" starts "b" within the same call.
    first->finish();
    // A failed task does not stop the list. "c" starts and completes inside this call, so the
    // whole run is over when it returns.
    second->finish(tw::Error(QStringLiteral("OPXErrorDomain"), 7, QStringLiteral("failed")));
    EXPECT_EQ(record.starts, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    ASSERT_EQ(record.progress.size(), 3);
    EXPECT_FALSE(record.progress[0].second);
    ASSERT_TRUE(record.progress[1].second);
    EXPECT_EQ(record.progress[1].second->code, 7);
    EXPECT_EQ(record.completions, 1);
    // The error of "b" is found in its progress entry only.
    EXPECT_FALSE(record.error) << "the last task succeeded";
    EXPECT_TRUE(executor.tasks().isEmpty());
    EXPECT_FALSE(executor.canceled());
    EXPECT_FALSE(executor.isRunning());
}

TEST(TasksExecutorTest, CancelSkipsTheRemainingTasksWithMinus3000)
{
    auto first = std::make_shared<FakeTask>(QStringLiteral("a"));
    auto second = std::make_shared<FakeTask>(QStringLiteral("b"));
    auto third = std::make_shared<FakeTask>(QStringLiteral("c"));
    OPXMaintenanceTasksExecutor executor;
    executor.addTasks({first, second, third});
    Record record;
    execute(executor, record);
    // Only "a" is running, so its cancel completes it with 3072. "b" and "c" hold no completion:
    // they count the cancel, and the executor then reports them as skipped without running them.
    executor.cancelAllTasks();
    EXPECT_EQ(first->cancels + second->cancels + third->cancels, 3) << "every task of the list is asked";
    EXPECT_EQ(second->runs + third->runs, 0);
    ASSERT_EQ(record.progress.size(), 3);
    EXPECT_EQ(record.progress[0].second->code, 3072);
    for (int i : {1, 2}) {
        EXPECT_EQ(record.progress[i].second->domain, QStringLiteral("OPXErrorDomain"));
        EXPECT_EQ(record.progress[i].second->code, -3000);
        EXPECT_TRUE(record.progress[i].second->localizedDescription.isEmpty());
    }
    ASSERT_EQ(record.completions, 1);
    // The overall error is that of the last entry, -3000, and not the 3072 of the task that was
    // really interrupted.
    EXPECT_EQ(record.error->code, -3000);
    EXPECT_FALSE(executor.canceled());
    EXPECT_TRUE(executor.tasks().isEmpty());
}

TEST(TasksExecutorTest, IdleCancelAndEmptyList)
{
    OPXMaintenanceTasksExecutor executor;
    Record empty;
    // Nothing was added, yet the completion must still come, once and without an error.
    execute(executor, empty);
    EXPECT_EQ(empty.completions, 1) << "an empty list completes at once";
    EXPECT_FALSE(empty.error);

    // A cancel while idle: the next run runs its first task and skips the rest.
    executor.cancelAllTasks();
    EXPECT_TRUE(executor.canceled());
    auto first = std::make_shared<FakeTask>(QStringLiteral("a"), true);
    auto second = std::make_shared<FakeTask>(QStringLiteral("b"), true);
    executor.addTasks({first, second});
    Record record;
    execute(executor, record);
    // Starting a run does not clear the earlier cancel, but it is looked at only once the first
    // task has ended.
    EXPECT_EQ(first->runs, 1);
    EXPECT_EQ(second->runs, 0);
    EXPECT_EQ(record.completions, 1);
    EXPECT_EQ(record.error->code, -3000);
    // The end of the run clears the mark, so a following run would not be cut short.
    EXPECT_FALSE(executor.canceled());
}
