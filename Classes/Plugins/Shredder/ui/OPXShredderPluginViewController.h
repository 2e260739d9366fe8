#pragma once
// The secure file shredder.
// Identity and an empty view for now; the tool's screens replace the view.

#include "core/ui/Plugins/OPXPluginViewController.h"

class OPXShredderPluginViewController : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit OPXShredderPluginViewController(QWidget *parent = nullptr);

    static int domain() { return 1; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
};
