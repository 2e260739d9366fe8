#pragma once
// The application uninstaller. The screen name carries the selected tab's identifier; until the tabs exist that is the applications tab.
// Identity and an empty view for now; the tool's screens replace the view.

#include "core/ui/Plugins/OPXPluginViewController.h"

class QVZuriZodarezerazPlugin : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit QVZuriZodarezerazPlugin(QWidget *parent = nullptr);

    static int domain() { return 2; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
};
