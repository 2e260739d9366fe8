#include "OPXLeftoverRemovingOperation.h"

#include "Platform/Foundation/Dispatch.h"


#include <algorithm>

const QString OPXLeftoverRemovingOperation::kUserInfoPathKey = QStringLiteral("path");

OPXLeftoverRemovingOperation::OPXLeftoverRemovingOperation()
{
    // Every request is answered through a wrapper that holds the operation
    // (sendRequests), so `this` is alive whenever this handler runs.
    setRemovingHandler([this](const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo) {
        pathDidFinish(url, error, userInfo);
    });
}

OPXLeftoverRemovingOperation::~OPXLeftoverRemovingOperation() = default;

OPXLeftoverRemovingOperation::Plan OPXLeftoverRemovingOperation::makePlan(
    const QList<OPXQuickCleanupItem::Ptr> &checked)
{
    Plan plan;
    for (const OPXQuickCleanupItem::Ptr &candidate : checked) {
        // Only leftover items carry paths; anything else is left alone.
        auto item = std::dynamic_pointer_cast<OPXLeftoverItem>(candidate);
        if (!item)
            continue;
        plan.items.append(item);
        QStringList paths = item->items().values();
        std::sort(paths.begin(), paths.end());
        for (const QString &path : std::as_const(paths)) {
            auto holders = plan.holders.find(path);
            if (holders == plan.holders.end()) {
                plan.paths.append(path);
                plan.holders.insert(path, {item});
            } else {
                holders->append(item);
            }
        }
    }
    return plan;
}

void OPXLeftoverRemovingOperation::main()
{
    Plan plan = makePlan(checkedItems());
    beginProgress(plan.paths.size());

    auto self = std::static_pointer_cast<OPXLeftoverRemovingOperation>(shared_from_this());
    tw::dispatch::mainAsync([self, plan = std::move(plan)]() mutable {
        self->m_plan = std::move(plan);
        // Each item's outcome is what this removal's answers say of it.
        for (const OPXLeftoverItem::Ptr &item : std::as_const(self->m_plan.items))
            item->setRemovalOutcome(std::nullopt);
        for (const OPXLeftoverItem::Ptr &item : std::as_const(self->m_plan.items)) {
            if (item->items().isEmpty())
                self->finishItem(item);
        }
        if (self->m_plan.paths.isEmpty())
            self->completeRemoval();
        else
            self->sendRequests();
    });

    waitForCompletion();
}

void OPXLeftoverRemovingOperation::sendRequests()
{
    const OPXRemovalRequests::Completion answer = requestAnswer();
    // Copied: an answer given at once may change the plan's item lists.
    const QStringList paths = m_plan.paths;
    for (const QString &path : paths) {
        // When two items hold the path, the later one carries the request.
        const OPXLeftoverItem::Ptr item = m_plan.holders.value(path).last();
        const QVariantMap userInfo{{kUserInfoItemKey, OPXQuickCleanupItem::toVariant(item)},
                                   {kUserInfoPathKey, path}};
        // Without a unit for a backup the path stays where it is.
        sendRemoval(QUrl::fromLocalFile(path), answer, userInfo, item->listedEntryFor(path));
    }
}

void OPXLeftoverRemovingOperation::pathDidFinish(const QUrl &url, const tw::OptionalError &error,
                                                 const QVariantMap &userInfo)
{
    const bool last = countAnswer();

    QString path = userInfo.value(kUserInfoPathKey).toString();
    if (path.isEmpty())
        path = url.toLocalFile();
    if (error)
        logRemovalFailure(path, *error);

    // The answer takes the path out of every item holding it, failed or not;
    // what went of it and what the helper says stayed join the item's
    // outcome, so that an item of which one path went and another failed is
    // counted for what went.
    const QList<OPXLeftoverItem::Ptr> holders = m_plan.holders.value(path);
    for (const OPXLeftoverItem::Ptr &item : holders) {
        joinPathOutcome(*item, pathOutcome(userInfo, error.has_value(), item->pathSize(path)));
        QSet<QString> remaining = item->items();
        remaining.remove(path);
        item->setItems(remaining);
        if (error && !m_firstErrors.contains(item.get()))
            m_firstErrors.insert(item.get(), *error);
        if (remaining.isEmpty())
            finishItem(item);
    }
    if (last)
        completeRemoval();
}

void OPXLeftoverRemovingOperation::finishItem(const OPXLeftoverItem::Ptr &item)
{
    if (m_finished.contains(item.get()))
        return;
    m_finished.insert(item.get());
    tw::OptionalError error;
    if (auto found = m_firstErrors.constFind(item.get()); found != m_firstErrors.cend())
        error = *found;
    if (DidRemoveHandler handler = didRemoveHandler())
        handler(item, error);
}
