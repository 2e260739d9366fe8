#pragma once
// Who makes a restore point: a tool or a cleaner, by its identifier, its
// localised name and the name of its icon image. Tools and cleaners fill it
// from their own identity, so the backup store needs no widget class.

#include <QString>

struct QVBackupOwner {
    QString identifier;
    QString name;
    QString iconName;
};
