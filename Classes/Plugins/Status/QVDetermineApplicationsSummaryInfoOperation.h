#pragma once
// Counts the user's login items (without those named ignoreLoginItem and the
// status-menu helper's own entry, as the Login Items tool lists them) and the
// installed applications, for the Status screen's applications summary: the
// application bundles below a folder, and the desktop's applications (the XDG
// applications folders' entries of Type=Application that are neither
// NoDisplay nor Hidden, each desktop id once).
//
// An application is a package whose extension is exactly "app" (letter case
// counts); the walk goes into every subfolder, hidden ones included, but
// never into a package, so an application inside another is not counted.
// An unreadable folder counts 0, unreadable login items 0.
//
// Runs on a queue's worker thread. Each answer is handed to the delegate on
// the main thread, and the worker waits until it has been handled (the
// timing hit excepted). The delegate is read on the main thread only:
// setDelegate(nullptr) there, before the delegate goes, is enough to stop
// every later call. Cancelling ends the count after the login items, or
// during the search, which then reports the applications found so far.

#include "Classes/Plugins/Status/ApplicationsSummaryInfoProtocol.h"
#include "Platform/Foundation/Operation.h"

#include <QString>
#include <QStringList>

class QVDetermineApplicationsSummaryInfoOperation : public tw::Operation {
public:
    QVDetermineApplicationsSummaryInfoOperation(QString pathToFolderForSearch, QString ignoreLoginItem);

    // Main thread only.
    void setDelegate(ApplicationsSummaryInfoProtocol *delegate) { m_delegate = delegate; }
    ApplicationsSummaryInfoProtocol *delegate() const { return m_delegate; }

    QString pathToFolderForSearch() const { return m_pathToFolderForSearch; }
    QString ignoreLoginItem() const { return m_ignoreLoginItem; }

    void main() override;

    // The application bundles below the folder; stops early (with what was
    // found) once the operation is cancelled.
    QStringList getInstalledApplicationsInFolder(const QString &folder) const;
    quint64 loginItemsCount() const;
    // The desktop's applications (any thread).
    static quint64 desktopApplicationsCount();

private:
    // Runs `call` with the delegate on the main thread and waits for it.
    template <typename Call>
    void toDelegate(Call call);

    ApplicationsSummaryInfoProtocol *m_delegate = nullptr;
    const QString m_pathToFolderForSearch;
    const QString m_ignoreLoginItem;
};
