#pragma once
// A header with a third line of information and the design's fonts.

#include "core/ui/Controls/OPXHeaderView.h"

class OPXDetailedHeaderView : public OPXHeaderView {
    Q_OBJECT
public:
    explicit OPXDetailedHeaderView(const QSize &size, QWidget *parent = nullptr);

    LUNAccentTextField *infoLabel() const { return infoLabelField(); }
    QString info() const;
    void setInfo(const QString &info);
};
