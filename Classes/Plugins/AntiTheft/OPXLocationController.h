#pragma once
// One-shot location operations for the anti-theft registration.
//
// OPXLocationController::create() answers a live operation
// (OPXCoreLocationController) when isGPSEnabled(), else a plain one, which
// always answers (-1, -1), the stand-in for "no location". Add either to an
// operation queue; once it has finished, locationCoordinates() holds the
// result.
//
// The live operation asks its tw::LocationSource for one fix on the main
// thread and waits on its worker thread, 0.3 s at a time, until the fix, a
// failure (-1, -1) or a cancel has ended it. Cancelled before it starts, it
// ends at once without touching the source. Coordinates are read and
// written atomically.

#include "Platform/Foundation/Operation.h"

#include <memory>
#include <mutex>

namespace tw {
class LocationSource;
}

struct QVLocationCoordinates {
    double latitude = -1;
    double longitude = -1;
};

class QVLocationDelegate {
public:
    virtual ~QVLocationDelegate() = default;
    virtual QVLocationCoordinates locationCoordinates() const = 0;
};

class OPXLocationController : public tw::Operation, public QVLocationDelegate {
public:
    OPXLocationController();

    static std::shared_ptr<OPXLocationController> create();
    // True when the location service is there and not denied.
    static bool isGPSEnabled();

    void main() override;
    QVLocationCoordinates locationCoordinates() const override;

protected:
    void setLocationCoordinates(QVLocationCoordinates coordinates);

private:
    mutable std::mutex m_mutex;
    QVLocationCoordinates m_coordinates;
};

class OPXCoreLocationController : public OPXLocationController {
public:
    explicit OPXCoreLocationController(std::shared_ptr<tw::LocationSource> source);
    ~OPXCoreLocationController() override;

    void main() override;
    // Whether the source was ever asked for a fix.
    bool sourceStarted() const { return m_sourceStarted.load(); }

private:
    void finishOperation();

    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::atomic<bool> m_sourceStarted{false};
};
