#pragma once
// The check every removal runs before it sends anything to the root helper:
// may this copy use the helper, is the helper installed in the bundled
// version and running, and does it serve the file manager's connection (one
// read-only request through it)? The answer comes once, on the main thread:
// no error when the helper can be used, otherwise the reason, ready to be
// shown: what happened and what to do.
//
// The real check installs (or starts again) the helper when needed, which
// may ask for an administrator's consent, on a worker thread, so it never
// blocks the main thread. Tests replace it with setCheck() and put it back
// with an empty one.
//
// A removal's answers may still fail on the connection after a good check
// (the helper ended or closed the connection meanwhile): isConnectionFailure
// tells those apart from an item's own failure, and explained() gives the
// text a tool ends its run with.

#include "Platform/Foundation/Error.h"

#include <functional>

namespace OPXHelperCheck {

using Done = std::function<void(const tw::OptionalError &error)>;
using Check = std::function<void(Done done)>;

// Runs the check (the replacement when one is set).
void run(Done done);

// Replaces the check for the whole process; an empty one restores the real check.
void setCheck(Check check);

// The error came from the connection to the helper (none, refused, closed,
// the helper not running), not from the operation on an item.
bool isConnectionFailure(const tw::OptionalError &error);

// Such an error as the user reads it: what happened and what to do. Domain,
// code and user-info are kept; any other error is returned as it is.
tw::Error explained(const tw::Error &error);

// Keeps in `first` the first connection failure among a run's answers,
// explained; other errors leave it as it is.
void noteConnectionFailure(tw::OptionalError &first, const tw::OptionalError &error);

} // namespace OPXHelperCheck
