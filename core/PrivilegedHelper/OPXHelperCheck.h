#pragma once
// The check every removal runs before it sends anything to the root helper:
// is the helper installed in the bundled version, and is the file manager's
// connection to it made? The answer comes once, on the main thread: no error
// when the helper can be used, otherwise the reason, ready to be shown.
//
// The real check installs the helper when needed (which may ask for an
// administrator's consent) on a worker thread, so it never blocks the main
// thread. Tests replace it with setCheck() and put it back with an empty one.

#include "Platform/Foundation/Error.h"

#include <functional>

namespace OPXHelperCheck {

using Done = std::function<void(const tw::OptionalError &error)>;
using Check = std::function<void(Done done)>;

// Runs the check (the replacement when one is set).
void run(Done done);

// Replaces the check for the whole process; an empty one restores the real check.
void setCheck(Check check);

} // namespace OPXHelperCheck
