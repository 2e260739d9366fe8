#pragma once
// The broken preferences scan: preference files of ~/Library/Preferences that
// do not read as a dictionary or that the property-list checker rejects. Both
// tests run for every file whose extension is "plist" (in any letter case);
// other entries are only counted. A file of size 0 is never reported, nor is
// a well-formed list that the reader refuses only for a bound of its own
// (nesting depth, size): that is a limit of ours, not a fault of the file.
// Each broken file is reported as one marked item (its name and file size).
//
// Without a checker (tw::PropertyListChecker::isAvailable() false), only the
// dictionary test decides. The scan looks for cancellation before each file.
//
// Threads: created on the main thread, run on a worker thread.

#include "Classes/Plugins/QuickCleanup/Operations/OPXQuickCleanupOperation.h"

#include <QMutex>
#include <QUrl>

class OPXBrokenPreferencesOperation : public OPXQuickCleanupOperation {
public:
    OPXBrokenPreferencesOperation();
    ~OPXBrokenPreferencesOperation() override;

    // The folder whose entries are examined; ~/Library/Preferences.
    QUrl preferencesURL() const;
    void setPreferencesURL(const QUrl &url);

    // Whether the property-list checker accepts the file (accepted when no
    // checker is installed).
    bool checkURL(const QUrl &url);

protected:
    void run() override;

private:
    mutable QMutex m_mutex;
    QMutex m_checkMutex; // one check at a time
    QUrl m_preferencesURL;
};
