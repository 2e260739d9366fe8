#pragma once
// Base class of every tool in the main window's sidebar. The shell knows a
// tool only through this class: its identity (identifier, name, icon, group),
// its observable state (scanning, removing, total size) and a fixed set of
// hooks called at fixed moments (initialize, appear/disappear, command-line
// arguments, settings save, scan).
//
// Main thread only. The registry (QVPluginManager) creates and owns every
// tool; a tool's view is the widget itself. Every tool is created at start-up
// but its screens are not: a tool builds them in loadView(), which runs once,
// when the tool is first shown (or when its own code first needs them and
// calls loadViewIfNeeded()). So a start shows its first window without
// building the screens of the tools nobody has opened yet. Every call of setScanning,
// setRemoving, setTotalSize and setItemsSize emits its change signal, also
// when the value stays the same, so the sidebar row is reloaded each time.
//
// The sidebar group is a class-level fact: each tool class declares
//   static int domain();
// (0 status, 1 security, 2 fast cleaning, 3 optimisation, 4 laptop group,
// which no tool uses). The base answers 0.

#include <QDateTime>
#include <QIcon>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "core/Plugins/OPXPluginInfo.h"

class QVPluginManager;

// Screens that record a view of themselves: every tool and some screens and
// windows of its own.
class OPXScreenTracking {
public:
    virtual ~OPXScreenTracking() = default;
    virtual void track() = 0;
    // Empty when the screen has no name to record.
    virtual QString screenName() const = 0;
};

class OPXPluginViewController : public QWidget, public OPXPluginInfo, public OPXScreenTracking {
    Q_OBJECT
    Q_PROPERTY(bool scanning READ isScanning WRITE setScanning NOTIFY scanningChanged)
    Q_PROPERTY(bool removing READ isRemoving WRITE setRemoving NOTIFY removingChanged)
    Q_PROPERTY(quint64 itemsSize READ itemsSize WRITE setItemsSize NOTIFY totalSizeChanged)

public:
    explicit OPXPluginViewController(QWidget *parent = nullptr);
    ~OPXPluginViewController() override;

    static int domain() { return 0; }

    // Identity; the base answers "" / "" / no icon / no screen name.
    QString identifier() const override;
    QString name() const override;
    // The image name behind icon().
    QString iconName() const override;
    // The iconName() image from the bundle's resources, else the desktop
    // theme's icon for it (the platform layer's table); null when neither.
    virtual QIcon icon() const;
    QString screenName() const override;
    // Records a screen view of screenName() (nothing when it is empty).
    void track() override;

    // Builds the tool's screens unless they are built already. The shell
    // calls it before a tool first appears; showing the tool (its first
    // polish) calls it too.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }

    // Hooks the shell calls.
    virtual void initialize();
    virtual void pluginsViewDidAppear();
    virtual void pluginsViewDidDisappear();
    // The whole process argument list, program path first.
    virtual void handleCommandLineArguments(const QStringList &arguments);
    virtual void savePluginSettings();
    // Base: stamps lastScanDate with now. An override stamps the date only
    // when it calls the base class.
    virtual void scan();

    // Hooks a tool calls on itself.
    virtual void stopScan();
    virtual void scanDidStart();
    virtual void scanDidFinish();

    // Sidebar badge: totalSize as bytes, 0 when there is none.
    virtual quint64 itemsSize() const;
    void setItemsSize(quint64 size);
    virtual quint64 itemsCount() const;

    bool isFirstScan() const;
    void firstScanOnSelectPlugin();

    std::optional<quint64> totalSize() const { return m_totalSize; }
    void setTotalSize(std::optional<quint64> size);
    bool isScanning() const { return m_scanning; }
    void setScanning(bool scanning);
    bool isRemoving() const { return m_removing; }
    void setRemoving(bool removing);
    QDateTime lastScanDate() const { return m_lastScanDate; }

    QVPluginManager *pluginManager() const { return m_pluginManager; }
    void setPluginManager(QVPluginManager *manager) { m_pluginManager = manager; }

    // Spinner for the tool's sidebar row: hidden unless animating.
    QProgressBar *cellProgressIndicator() const { return m_cellProgressIndicator; }

signals:
    void scanningChanged(bool scanning);
    void removingChanged(bool removing);
    void totalSizeChanged();

protected:
    // Localised text of a string-table key.
    static QString localized(const QString &key);

    // Makes the tool's screens; called once, by loadViewIfNeeded(). The
    // base makes none.
    virtual void loadView();
    bool event(QEvent *event) override;

private:
    std::optional<quint64> m_totalSize;
    bool m_scanning = false;
    bool m_removing = false;
    bool m_viewLoaded = false;
    bool m_loadingView = false;
    QDateTime m_lastScanDate;
    QVPluginManager *m_pluginManager = nullptr;
    QPointer<QProgressBar> m_cellProgressIndicator;
};
