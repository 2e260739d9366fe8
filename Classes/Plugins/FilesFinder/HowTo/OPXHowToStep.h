#pragma once
// One step of a built-in preset's "How it works" list: its row (from 0), its
// text and whether it is the last step. A plain value.

#include <QMetaType>
#include <QString>

struct OPXHowToStep {
    quint64 index = 0;
    QString stepDescription;
    bool isLast = false;

    bool operator==(const OPXHowToStep &other) const = default;
};
Q_DECLARE_METATYPE(OPXHowToStep)
