#pragma once
// The shredder's progress screen: one removal per item, all sent at once;
// each row shows its percentage and then its result; the header sums up the
// run; one button reads "Stop All" while removals are in flight and
// "Continue" once none is. Items start with the sizes the list screen
// measured, so what was removed counts even when it is not measured again.
// An item the helper removed but could not wholly overwrite (its success
// carries a note: files with another name) reads "Removed" with the note as
// its reason; it is neither counted nor sized among the items shredded, and
// the run then completes "with issue(s)". So does an item that was a link,
// of which only the link went, and one whose file system keeps what was
// written elsewhere than its data.
// Main thread.

#include "Classes/Plugins/Shredder/OPXShredderArrayController.h"
#include "Platform/Foundation/Error.h"

#include <QHash>
#include <QVariantMap>
#include <QWidget>

class OPXColoredButton;
class OPXPluginHeaderView;
class OPXShredderPluginProgressViewController;
class OPXShredderPluginTableView;
class OPXShredderTableModel;

class OPXShredderPluginProgressViewControllerDelegate {
public:
    virtual ~OPXShredderPluginProgressViewControllerDelegate() = default;
    virtual void shredderPluginProgressViewControllerDidStart(OPXShredderPluginProgressViewController *) = 0;
    virtual void shredderPluginProgressViewControllerDidStop(OPXShredderPluginProgressViewController *) = 0;
    virtual void shredderPluginProgressViewControllerDidFinish(OPXShredderPluginProgressViewController *) = 0;
    virtual void shredderPluginProgressViewControllerDidRemoveItemAtPath(OPXShredderPluginProgressViewController *,
                                                                         const QString &path) = 0;
    // The item at `path` was left whole: it is not what the list showed any
    // more (`why` says how).
    virtual void shredderPluginProgressViewControllerDidLeaveItemAtPath(OPXShredderPluginProgressViewController *,
                                                                        const QString &path, const QString &why)
    {
        Q_UNUSED(path);
        Q_UNUSED(why);
    }
};

class OPXShredderPluginProgressViewController : public QWidget {
    Q_OBJECT
public:
    explicit OPXShredderPluginProgressViewController(QWidget *parent = nullptr);

    void setDelegate(OPXShredderPluginProgressViewControllerDelegate *delegate) { m_delegate = delegate; }

    // `knownSizes`: sizes already measured, by path; `listed`: what the list
    // showed of each path, which each removal then takes only while it is
    // still that entry (a path without one is taken as it stands).
    void startWithPaths(const QStringList &paths, quint64 secureLevel, const QHash<QString, quint64> &knownSizes = {},
                        const QHash<QString, tw::ListedEntry> &listed = {});

    static quint64 stateForError(const tw::OptionalError &error);
    QString infoMessage() const;
    QString moreInfoMessage() const;
    QString controlButtonTitle() const;
    void updateView();
    void controlAction();

    quint64 processedSize() const { return m_processedSize; }
    quint64 secureLevel() const { return m_secureLevel; }
    bool isCancelled() const { return m_cancelled; }

    OPXShredderArrayController *arrayController() const { return m_arrayController; }
    OPXPluginHeaderView *titleView() const { return m_titleView; }
    OPXColoredButton *controlButton() const { return m_controlButton; }
    OPXShredderPluginTableView *tableView() const { return m_tableView; }

private:
    void setPaths(const QStringList &paths, const QHash<QString, quint64> &knownSizes,
                  const QHash<QString, tw::ListedEntry> &listed);
    void start();
    void processItem(const OPXShredderArrayController::ShredderItem &item);
    void updateItemWithPath(const QString &path, double progress);
    void handleCompletion(const QString &path, const tw::OptionalError &error, const QVariantMap &userInfo);
    void layoutControls();

    OPXShredderPluginProgressViewControllerDelegate *m_delegate = nullptr;
    OPXShredderArrayController *m_arrayController;
    OPXPluginHeaderView *m_titleView;
    OPXShredderTableModel *m_model;
    OPXShredderPluginTableView *m_tableView;
    OPXColoredButton *m_controlButton;
    quint64 m_processedSize = 0;      // of the items shredded whole and of what went of the others
    quint64 m_partlyShreddedFiles = 0; // entries shredded of items left in part
    quint64 m_secureLevel = 0;
    bool m_cancelled = false;
    tw::OptionalError m_helperFailure; // the run's first answer that failed on the helper's connection
    // Runs are numbered so that replies of an earlier run change nothing.
    quint64 m_run = 0;
    // The run's rows by path (a path may stand more than once), so that
    // each progress reply finds its row at once.
    QHash<QString, QList<OPXShredderArrayController::ShredderItem>> m_rowsByPath;
};
