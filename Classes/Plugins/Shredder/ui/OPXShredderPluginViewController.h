#pragma once
// The secure file shredder: three screens in a stack — home ("ShredderMain"),
// list ("ShredderItemsList") and progress ("ShredderProgress") — and the
// routing between them. Every change of screen after the first is recorded
// as a screen view. The sidebar badge follows the list's checked size; the
// tool shows itself busy from a run's start until no removal is in flight.
// The screens are made when the tool is first shown (home) and when first
// needed (list, progress), so the tool costs no screen at start-up; the
// screen accessors are null until the tool is loaded. Main thread.

#include "Classes/Plugins/Shredder/ui/OPXShredderPluginHomeViewController.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginListViewController.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginProgressViewController.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

class QStackedWidget;

class OPXShredderPluginViewController : public OPXPluginViewController,
                                        public OPXShredderPluginHomeViewControllerDelegate,
                                        public OPXShredderPluginListViewControllerDelegate,
                                        public OPXShredderPluginProgressViewControllerDelegate {
    Q_OBJECT

public:
    explicit OPXShredderPluginViewController(QWidget *parent = nullptr);

    static int domain() { return 1; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;

    void present(const QString &identifier, bool track = true);

    OPXShredderPluginHomeViewController *homeViewController() const { return m_home; }
    // Made on first use, once the tool is loaded.
    OPXShredderPluginListViewController *listViewController() const;
    OPXShredderPluginProgressViewController *progressViewController() const;
    QStackedWidget *tabView() const { return m_tabView; }

    void shredderPluginHomeViewControllerDidSelectPaths(OPXShredderPluginHomeViewController *,
                                                        const QStringList &paths) override;
    void shredderPluginListViewControllerDidSelectPaths(OPXShredderPluginListViewController *,
                                                        const QStringList &paths) override;
    void shredderPluginListViewControllerDidUpdatePotentialSize(OPXShredderPluginListViewController *,
                                                                quint64 size) override;
    void shredderPluginListViewControllerDidFinish(OPXShredderPluginListViewController *) override;
    void shredderPluginProgressViewControllerDidStart(OPXShredderPluginProgressViewController *) override;
    void shredderPluginProgressViewControllerDidStop(OPXShredderPluginProgressViewController *) override;
    void shredderPluginProgressViewControllerDidFinish(OPXShredderPluginProgressViewController *) override;
    void shredderPluginProgressViewControllerDidLeaveItemAtPath(OPXShredderPluginProgressViewController *,
                                                                const QString &path, const QString &why) override;
    void shredderPluginProgressViewControllerDidRemoveItemAtPath(OPXShredderPluginProgressViewController *,
                                                                 const QString &path) override;

protected:
    void loadView() override;

private:
    QStackedWidget *m_tabView = nullptr;
    OPXShredderPluginHomeViewController *m_home = nullptr;
    mutable OPXShredderPluginListViewController *m_list = nullptr;
    mutable OPXShredderPluginProgressViewController *m_progress = nullptr;
};
