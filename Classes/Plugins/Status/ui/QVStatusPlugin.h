#pragma once
// The Status dashboard.
// Identity and an empty view for now; the tool's screens replace the view.

#include "core/ui/Plugins/OPXPluginViewController.h"

class QVStatusPlugin : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit QVStatusPlugin(QWidget *parent = nullptr);

    static int domain() { return 0; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
};
