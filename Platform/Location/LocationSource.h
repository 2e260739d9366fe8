#pragma once
// A source of the computer's position, one fix at a time.
//
// start() asks for a fix; exactly one of the two callbacks follows, on the
// main thread, unless stop() comes first (after stop() neither is called).
// Call start() and stop() on the main thread. isEnabled() answers whether a
// fix can be asked for at all (the service is there and not denied).
//
// The system's source is GeoClue2 on the system bus, whose own agent asks
// the user for permission; tests install a fake with setShared().

#include <functional>
#include <memory>

namespace tw {

class LocationSource {
public:
    using Fix = std::function<void(double latitude, double longitude)>;
    using Failure = std::function<void()>;

    virtual ~LocationSource();

    virtual bool isEnabled() const = 0;
    virtual void start(Fix fix, Failure failure) = 0;
    virtual void stop() = 0;

    // A new source for one location operation.
    static std::shared_ptr<LocationSource> create();
    // Makes create() answer `factory`'s sources; nullptr restores GeoClue2.
    static void setFactory(std::function<std::shared_ptr<LocationSource>()> factory);
};

// GeoClue2 over the system bus.
class GeoClueLocationSource : public LocationSource {
public:
    GeoClueLocationSource();
    ~GeoClueLocationSource() override;

    bool isEnabled() const override;
    void start(Fix fix, Failure failure) override;
    void stop() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tw
