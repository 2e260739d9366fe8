#pragma once
// The files finder.
// Identity and an empty view for now; the tool's screens replace the view.

#include "core/ui/Plugins/OPXPluginViewController.h"

class QVFilesFinderPlugin : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit QVFilesFinderPlugin(QWidget *parent = nullptr);

    static int domain() { return 2; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
};
