/*
 * Gets one location fix by letting a worker thread wait for a source that lives on the main
 * thread. main() queues the start of the source there and sleeps on a condition; a fix, a failure
 * or a cancel ends in finishOperation(), which wakes the worker and queues the stop. Both threads
 * hold the Shared block, so it stays valid when the operation is destroyed first.
 */
#include "Classes/Plugins/AntiTheft/OPXLocationController.h"

#include "Platform/Foundation/Dispatch.h"
#include "Platform/Location/LocationSource.h"

#include <chrono>
#include <condition_variable>

OPXLocationController::OPXLocationController() = default;

std::shared_ptr<OPXLocationController> OPXLocationController::create()
{
    std::shared_ptr<tw::LocationSource> source = tw::LocationSource::create();
    if (source && source->isEnabled())
        return std::make_shared<OPXCoreLocationController>(std::move(source));
    return std::make_shared<OPXLocationController>();
}

bool OPXLocationController::isGPSEnabled()
{
    const std::shared_ptr<tw::LocationSource> source = tw::LocationSource::create();
    return source && source->isEnabled();
}

void OPXLocationController::main()
{
    setLocationCoordinates({-1, -1});
}

QVLocationCoordinates OPXLocationController::locationCoordinates() const
{
    std::lock_guard lock(m_mutex);
    return m_coordinates;
}

void OPXLocationController::setLocationCoordinates(QVLocationCoordinates coordinates)
{
    std::lock_guard lock(m_mutex);
    m_coordinates = coordinates;
}

// What the worker and the main thread share; it outlives either side.
struct OPXCoreLocationController::Shared {
    std::shared_ptr<tw::LocationSource> source; // touched on the main thread only
    std::mutex mutex;
    std::condition_variable condition;
    // Guarded by the mutex and never set back, so an operation object serves for one run.
    bool done = false;
};

OPXCoreLocationController::OPXCoreLocationController(std::shared_ptr<tw::LocationSource> source)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->source = std::move(source);
}

OPXCoreLocationController::~OPXCoreLocationController()
{
    // The source is released on the main thread.
    if (m_shared->source)
        tw::dispatch::mainAsync([shared = m_shared] { shared->source.reset(); });
}

void OPXCoreLocationController::main()
{
    setLocationCoordinates({-1, -1});
    // The queued blocks hold the operation weakly: a result that arrives after its end of life is
    // dropped. This needs an object owned by a shared_ptr, as create() makes it.
    std::weak_ptr<Operation> self = weak_from_this();
    m_sourceStarted = true;
    tw::dispatch::mainAsync([shared = m_shared, self] {
        auto operation = std::static_pointer_cast<OPXCoreLocationController>(self.lock());
        if (!operation || !shared->source)
            return;
        {
            // A cancel may have ended the operation while this block was queued; the source is
            // then not started.
            std::lock_guard lock(shared->mutex);
            if (shared->done)
                return;
        }
        shared->source->start(
            [self](double latitude, double longitude) {
                if (auto op = std::static_pointer_cast<OPXCoreLocationController>(self.lock())) {
                    // The coordinates are stored before the operation finishes, so the woken
                    // worker finds the result in place.
                    op->setLocationCoordinates({latitude, longitude});
                    op->finishOperation();
                }
            },
            [self] {
                if (auto op = std::static_pointer_cast<OPXCoreLocationController>(self.lock())) {
                    op->setLocationCoordinates({-1, -1});
                    op->finishOperation();
                }
            });
    });
    std::unique_lock lock(m_shared->mutex);
    while (!m_shared->done) {
        // The loop looks for a cancel itself after each wait, so one is noticed after about 0.3 s
        // at the latest.
        m_shared->condition.wait_for(lock, std::chrono::milliseconds(300));
        if (isCancelled() && !m_shared->done) {
            // finishOperation() takes the same mutex, which is not recursive; holding it here
            // would deadlock.
            lock.unlock();
            finishOperation();
            lock.lock();
        }
    }
}

void OPXCoreLocationController::finishOperation()
{
    {
        std::lock_guard lock(m_shared->mutex);
        // A fix and a cancel can both get here; the first one does the work and the second
        // returns.
        if (m_shared->done)
            return;
        m_shared->done = true;
    }
    m_shared->condition.notify_all();
    tw::dispatch::mainAsync([shared = m_shared] {
        if (shared->source)
            shared->source->stop();
    });
}
