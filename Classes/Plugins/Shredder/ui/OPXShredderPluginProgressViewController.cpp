/*
 * Runs a batch of removals and shows how it goes. startWithPaths() clears the totals of the last
 * run, builds a row per path and hands each row to the shared engine; replies come back to
 * updateItemWithPath() while a removal is under way and to handleCompletion() when it ends.
 * Replies carry a path, not a row, so both look the row up in m_rowsByPath. The header and button
 * texts are worked out from the engine and the rows on demand, so updateView() has to run again
 * after a start, a final reply or a cancel.
 */
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginProgressViewController.h"

#include "Classes/Plugins/Shredder/OPXShredderEngine.h"
#include "Classes/Plugins/Shredder/OPXShredderFormat.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginTableView.h"
#include "Common/LUNByteCountFormatter.h"
#include "Common/LUNUtil.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/XPC/LUNHelperProtocol.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QString loc(const char *key)
{
    return tw::localizedString(QString::fromUtf8(key));
}

void trackInteraction(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

} // namespace

// m_model is built from m_arrayController, so the controller must stay declared before it in the
// class: members are initialised in the order of their declarations, not of this list.
OPXShredderPluginProgressViewController::OPXShredderPluginProgressViewController(QWidget *parent)
    : QWidget(parent),
      m_arrayController(new OPXShredderArrayController(this)),
      m_titleView(new OPXPluginHeaderView(QSize(600, OPXPluginHeaderView::kHeight), this)),
      m_model(new OPXShredderTableModel(m_arrayController,
                                        {QStringLiteral("Icon"), QStringLiteral("Title"), QStringLiteral("Path"),
                                         QStringLiteral("Size"), QStringLiteral("Progress"), QStringLiteral("Reason")},
                                        this)),
      m_tableView(new OPXShredderPluginTableView(this)),
      m_controlButton(new OPXColoredButton(this))
{
    m_titleView->setLogoNamed(QStringLiteral("ShredderPluginLogo"));
    m_controlButton->makePurple();
    m_titleView->setTitle(loc("Shredder"));
    m_tableView->setShredderModel(m_model);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_controlButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->addWidget(m_titleView);
    layout->addWidget(m_tableView, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(m_controlButton, &QAbstractButton::clicked, this, &OPXShredderPluginProgressViewController::controlAction);
    // Measuring leaves "Continue" on the button, so updateView() must come second to put the right
    // title back.
    layoutControls();
    updateView();
}

void OPXShredderPluginProgressViewController::layoutControls()
{
    // Wide enough for either title, so it never changes size.
    int widest = 0;
    for (const char *title : {"Stop All", "Continue"}) {
        m_controlButton->setText(loc(title));
        m_controlButton->sizeToFit();
        widest = qMax(widest, m_controlButton->sizeHint().width());
    }
    m_controlButton->setMinimumWidth(widest);
}

void OPXShredderPluginProgressViewController::startWithPaths(const QStringList &paths, quint64 secureLevel,
                                                             const QHash<QString, quint64> &knownSizes,
                                                             const QHash<QString, tw::ListedEntry> &listed)
{
    m_cancelled = false;
    m_helperFailure.reset();
    m_processedSize = 0;
    m_partlyShreddedFiles = 0;
    // Must change before start(): processItem() copies the number into its callbacks, and a late
    // reply of run 1 is dropped once this reads 2.
    ++m_run;
    setPaths(paths, knownSizes, listed);
    // Set before start(), since processItem() reads it for each request.
    m_secureLevel = secureLevel;
    start();
}

void OPXShredderPluginProgressViewController::setPaths(const QStringList &paths,
                                                       const QHash<QString, quint64> &knownSizes,
                                                       const QHash<QString, tw::ListedEntry> &listed)
{
    m_arrayController->removeAllItems();
    m_rowsByPath.clear();
    QList<OPXArrayController::Item> items;
    for (const QString &path : paths) {
        auto item = OPXShredderTableItem::itemWithPath(path, false);
        // A path nobody measured gets size 0: the table shows it as "--" and it adds nothing to
        // the total of bytes shredded.
        item->setSize(knownSizes.value(path, 0));
        const auto shown = listed.constFind(path);
        item->setListedEntry(shown == listed.constEnd() ? std::nullopt : std::optional<tw::ListedEntry>(*shown));
        items.append(item);
        // The map and the controller refer to the same items, so a state set through the map shows
        // in the table after a refresh.
        m_rowsByPath[path].append(item);
    }
    m_arrayController->addItems(items);
}

void OPXShredderPluginProgressViewController::start()
{
    // Told before the first request goes out, so that a stop can't reach the delegate ahead of the
    // start.
    if (m_delegate)
        m_delegate->shredderPluginProgressViewControllerDidStart(this);
    for (const OPXArrayController::Item &row : m_arrayController->arrangedObjects()) {
        if (const auto item = OPXShredderArrayController::shredderItem(row))
            processItem(item);
    }
    // Only after the requests are handed over, because the texts depend on whether the engine is
    // executing.
    updateView();
}

void OPXShredderPluginProgressViewController::processItem(const OPXShredderArrayController::ShredderItem &item)
{
    // The engine may answer after this widget is gone; the guarded pointer then reads null and the
    // reply is dropped. A plain `this` in the callbacks would dangle.
    QPointer<OPXShredderPluginProgressViewController> self(this);
    const quint64 run = m_run;
    OPXShredderEngine::sharedEngine()->removeItemAtPath(
        item->path(), m_secureLevel,
        [self, run](const QString &path, double progress) {
            if (self && self->m_run == run)
                self->updateItemWithPath(path, progress);
        },
        [self, run](const QString &path, const tw::OptionalError &error, const QVariantMap &userInfo) {
            if (self && self->m_run == run)
                self->handleCompletion(path, error, userInfo);
        },
        item->listedEntry());
}

void OPXShredderPluginProgressViewController::updateItemWithPath(const QString &path, double progress)
{
    for (const auto &item : m_rowsByPath.value(path)) {
        // Only a row without a result takes the percentage, and only the first such row: with a
        // path listed twice, the second row waits until the first is settled.
        if (item->state() == OPXShredderTableItem::StateNone) {
            item->setProgress(progress);
            break;
        }
    }
    m_model->refresh();
}

void OPXShredderPluginProgressViewController::handleCompletion(const QString &path, const tw::OptionalError &error,
                                                               const QVariantMap &userInfo)
{
    // The same path may stand twice in a run; each reply settles the first
    // row still open.
    OPXShredderArrayController::ShredderItem item;
    // With two rows for one path, the first reply settles row 1 and the second, finding row 1 no
    // longer open, settles row 2. If no row is open, `item` stays null: the row steps are skipped,
    // but the delegate and the end of the run are still seen to.
    for (const auto &row : m_rowsByPath.value(path)) {
        if (row->state() == OPXShredderTableItem::StateNone) {
            item = row;
            break;
        }
    }
    if (item) {
        item->setState(stateForError(error));
        // A row that only read "Failed" would not say why: the helper's own
        // words (or what the broken connection means) go beside it.
        if (item->state() == OPXShredderTableItem::StateFailed) {
            // `error` is set here, as stateForError() gives StateFailed for nothing else.
            item->setReasonValue(OPXHelperCheck::explained(*error).localizedDescription);
            // Left, whole or in part, as not what the list showed: not to be
            // taken again unless the user checks it again.
            const auto outcome = tw::RemovalOutcome::fromReply(userInfo);
            // What went of it counts among what was shredded.
            if (outcome && outcome->removedCount > 0) {
                // If 3 entries of 12000 bytes in all went before the removal failed, the total
                // grows by 12000 and the count by 3, while the row itself stays failed.
                m_processedSize += outcome->removedBytes;
                m_partlyShreddedFiles += quint64(outcome->removedCount);
            }
            if (outcome && (outcome->refused || outcome->keptAnything()) && m_delegate)
                m_delegate->shredderPluginProgressViewControllerDidLeaveItemAtPath(this, path, item->reasonValue());
        }
        // Gone, but what another name shows was not overwritten.
        const QString note = userInfo.value(LUNHelperProtocol::kNoteKey).toString();
        if (!error && !note.isEmpty()) {
            // Replaces the StateCompleted set above, and has to do so before the size is added
            // below: only a row still completed adds its size.
            item->setState(OPXShredderTableItem::StateRemoved);
            item->setReasonValue(note);
        }
    }
    OPXHelperCheck::noteConnectionFailure(m_helperFailure, error);
    if (!error) {
        if (item && item->state() == OPXShredderTableItem::StateCompleted)
            m_processedSize += item->size();
        // Sent for a row marked StateRemoved as well: the item is gone either way, so the list
        // must drop it.
        if (m_delegate)
            m_delegate->shredderPluginProgressViewControllerDidRemoveItemAtPath(this, path);
    }
    // The engine is shared, so the end is when it has nothing left in flight, not when the rows
    // here are all settled. Read once, so that the stop and the alert below agree.
    const bool ended = !OPXShredderEngine::sharedEngine()->isExecuting();
    if (ended && m_delegate)
        m_delegate->shredderPluginProgressViewControllerDidStop(this);
    updateView();
    // Rows that only read "Failed" would not say that the helper was the
    // cause, nor what to do.
    if (ended && m_helperFailure) {
        const QString reason = m_helperFailure->localizedDescription;
        // Cleared before the alert goes up, so that another reply that finds the engine idle does
        // not raise it a second time.
        m_helperFailure.reset();
        QVAlertFactory::alertForMainAppWindowWithTitle(QStringLiteral("Shredder could not remove the items"), reason);
    }
}

quint64 OPXShredderPluginProgressViewController::stateForError(const tw::OptionalError &error)
{
    if (!error)
        return OPXShredderTableItem::StateCompleted;
    // Code 2 is how a canceled removal is told from a failed one. Such a row gets no reason,
    // raises no "issue(s)" message and is not reported to the delegate as left.
    if (error->code == 2)
        return OPXShredderTableItem::StateCanceled;
    return OPXShredderTableItem::StateFailed;
}

QString OPXShredderPluginProgressViewController::infoMessage() const
{
    if (OPXShredderEngine::sharedEngine()->isExecuting())
        return loc("Secure deletion in progress\u2026");
    // The order of these checks decides: a canceled run reads "canceled" even if some rows failed,
    // and the flag holds until the next startWithPaths().
    if (m_cancelled)
        return loc("Secure deletion was canceled");
    if (m_arrayController->containsFailedItems()
        || !m_arrayController->itemsWithState(OPXShredderTableItem::StateRemoved).isEmpty())
        return loc("Secure deletion completed with issue(s)");
    return loc("Secure deletion completed");
}

QString OPXShredderPluginProgressViewController::moreInfoMessage() const
{
    const int count = m_arrayController->totalItemsCount();
    // The plural form follows the total, not the number shredded: with 3 of 5 done, the form for 5
    // is filled with "3", "5" and the size.
    const QString format = LUNUtil::pluralizedString(QStringLiteral("Shredder.Progress.MoreInfo"), quint64(count));
    QString text = OPXShredderFormat(format, {QString::number(m_arrayController->successItemsCount()), QString::number(count),
                                              LUNByteCountFormatter::stringFromByteCount(qint64(m_processedSize), 0)});
    // Appended with nothing in between, so any space or punctuation before it has to come from the
    // localised string.
    if (m_partlyShreddedFiles != 0)
        text += OPXShredderFormat(LUNUtil::pluralizedString(QStringLiteral("Shredder.Progress.InPart"), m_partlyShreddedFiles),
                                  {QString::number(m_partlyShreddedFiles)});
    return text;
}

QString OPXShredderPluginProgressViewController::controlButtonTitle() const
{
    // Returns the untranslated key; updateView() localises it, unlike infoMessage(), whose text is
    // ready to show.
    return OPXShredderEngine::sharedEngine()->isExecuting() ? QStringLiteral("Stop All") : QStringLiteral("Continue");
}

void OPXShredderPluginProgressViewController::updateView()
{
    m_titleView->setSubtitle(infoMessage());
    m_titleView->setInfo(moreInfoMessage());
    m_controlButton->setText(tw::localizedString(controlButtonTitle()));
    m_model->refresh();
}

void OPXShredderPluginProgressViewController::controlAction()
{
    // Goes by the title on the button rather than by the engine, so a click does what the user
    // read. The two titles must therefore differ in every translation.
    if (m_controlButton->text() == loc("Stop All")) {
        trackInteraction(QStringLiteral("shredderProgressStopAllShreddingButton"));
        // Set before cancelAll(), so that a view update made while the engine cancels already sees
        // it.
        m_cancelled = true;
        OPXShredderEngine::sharedEngine()->cancelAll();
    } else {
        trackInteraction(QStringLiteral("shredderResultsContinueButton"));
        if (m_delegate)
            m_delegate->shredderPluginProgressViewControllerDidFinish(this);
    }
    updateView();
}
