#pragma once
// The file-backups tool. Its identifier belongs to this class alone.
// Identity and an empty view for now; the tool's screens replace the view.

#include "core/ui/Plugins/OPXPluginViewController.h"

class QVFileBackupsPlugin : public OPXPluginViewController {
    Q_OBJECT

public:
    static inline const QString kIdentifier = QStringLiteral("1616xx00xx1616");

    explicit QVFileBackupsPlugin(QWidget *parent = nullptr);

    static int domain() { return 2; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
};
