#pragma once
// What the applications count tells the box that started it. Every call
// arrives on the main thread.

#include <QtGlobal>

class ApplicationsSummaryInfoProtocol {
public:
    virtual ~ApplicationsSummaryInfoProtocol() = default;

    // A count begins.
    virtual void determineApplicationsSummaryInfoOperationWillStart() = 0;
    // The number of login items.
    virtual void updateSummaryInstalledAndStartUpApplicationsCountInfo(quint64 count) = 0;
    // The number of installed applications.
    virtual void updateSummaryInstalledApplicationsCountInfo(quint64 count) = 0;
    // The count ended without being cancelled.
    virtual void determineApplicationsSummaryInfoOperationDidFinish() = 0;
};
