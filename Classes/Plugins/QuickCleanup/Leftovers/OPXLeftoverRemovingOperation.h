#pragma once
// The removal of leftover items: every path of every checked OPXLeftoverItem
// is removed (or moved into the backup unit) by a request of its own, all
// sent at once; an item is finished once each of its paths has been answered,
// whether the answer was a success or a failure, and then goes to
// didRemoveHandler (with the first error among its answers, if any).
//
// The progress counts paths. A path held by several items is sent once and
// counted once; its answer takes it out of every item holding it, so every
// item still finishes and the removal ends. Without any path the removal
// finishes at once.
//
// Threads: the routine waits on a worker thread; requests are sent and
// answered on the main thread, where the handlers run.

#include "Classes/Plugins/QuickCleanup/OPXLeftoverItem.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"

#include <QHash>
#include <QStringList>

class OPXLeftoverRemovingOperation : public OPXBaseRemovingOperation {
public:
    // The user-info key of the path a request removes ("path"); the item
    // travels under kUserInfoItemKey.
    static const QString kUserInfoPathKey;

    OPXLeftoverRemovingOperation();
    ~OPXLeftoverRemovingOperation() override;

    void main() override;

private:
    struct Plan {
        QStringList paths;                                   // each once, in table order
        QHash<QString, QList<OPXLeftoverItem::Ptr>> holders; // path → the items holding it
        QList<OPXLeftoverItem::Ptr> items;                   // the checked leftover items
    };
    static Plan makePlan(const QList<OPXQuickCleanupItem::Ptr> &checked);

    void sendRequests();
    void pathDidFinish(const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo);
    void finishItem(const OPXLeftoverItem::Ptr &item);

    // Main thread only, after main() has made the plan.
    Plan m_plan;
    QHash<const OPXLeftoverItem *, tw::Error> m_firstErrors;
    QSet<const OPXLeftoverItem *> m_finished;
};
