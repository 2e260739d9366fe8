#pragma once
// How the main application starts the self-uninstaller: its bundle's
// executable with "-b" <build id> "-r" <last scan result>, as an argument
// vector (no shell). Pure logic.

#include <QString>
#include <QStringList>

struct OPXUninstallerLaunch {
    QString program;
    QStringList arguments;
    bool isValid() const { return !program.isEmpty(); }
};

// `executablePath` is the uninstaller bundle's executable; empty gives an
// invalid launch (nothing to start).
OPXUninstallerLaunch OPXMakeUninstallerLaunch(const QString &executablePath, const QString &buildID,
                                              quint64 lastScanResult);
