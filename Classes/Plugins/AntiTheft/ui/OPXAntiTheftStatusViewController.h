#pragma once
// The Status screen's anti-theft box: the tool's name, a status word
// ("Analyzing", "Active", "Is Not Active" or "Offline") with its picture, and
// a Manage button that opens the tool. It follows the three notifications of
// the tool ("…ServerIsReachable…", "…NotReachable…",
// "antiTheftIsActiveStatusWasChanged"); without a registered anti-theft tool
// only the offline report changes it. The Status screen never shows it.
// Main thread.

#include "core/ui/Boxed/OPXBaseSummaryViewController.h"

#include <functional>

class QPushButton;
class QVAntiTheftPlugin;

class OPXAntiTheftStatusViewController : public OPXBaseSummaryViewController {
    Q_OBJECT

public:
    using ToolLookup = std::function<QVAntiTheftPlugin *()>;
    using ToolSelector = std::function<void(const QString &identifier)>;

    explicit OPXAntiTheftStatusViewController(QWidget *parent = nullptr);
    ~OPXAntiTheftStatusViewController() override;

    void setToolLookup(ToolLookup lookup) { m_lookup = std::move(lookup); }
    void setToolSelector(ToolSelector selector) { m_select = std::move(selector); }

    void updateAntiTheftStatus(bool active);
    void setOfflineAntiTheftStatus();
    void setCurrentAntiTheftStatus();
    void updateInterfaceAntiTheftStatusElements();
    void manageAntiTheftAction();

    void layout() override;
    double maxWidth() const override;
    double maxWidthForTheStatus() const;

    int internetConnectionIsReachable() const { return m_reachable; }
    QLabel *antiTheftStatusLabelValue() const { return m_statusValue; }
    // The picture's name: "antitheft_active" or "antitheft_disabled" (empty at first).
    QString pictureName() const { return m_pictureName; }

private:
    void setPicture(const QString &name);

    ToolLookup m_lookup;
    ToolSelector m_select;
    QLabel *m_iconView;
    QLabel *m_title;
    QLabel *m_statusLabel;
    QLabel *m_statusValue;
    QPushButton *m_manage;
    QString m_pictureName;
    int m_reachable = 1;
};
