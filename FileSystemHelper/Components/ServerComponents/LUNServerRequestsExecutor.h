#pragma once
// Turns helper requests into calls of the helper's operations. Every request
// goes through a fixed table of the twelve operations the protocol names;
// nothing is looked up by name beyond that table.
//
//  - every message is answered: one without a known request type, a
//    selector or a readable argument array, one with a selector outside the
//    table, or one with arguments of the wrong number or kind, with an error;
//  - otherwise the operation runs on its target and the request is answered
//    at most once, on the peer it came from, whenever the operation calls its
//    completion (from any thread). A target that never calls it leaves the
//    request unanswered.
//
// executeRequestForEvent runs on the listener's thread and only parses and
// enqueues; the targets do their work on their own queues.

#include "Platform/XPC/XPCConnection.h"

class LUNServerRequestsExecutor {
public:
    // True when the event was a message (and so was dispatched or answered).
    bool executeRequestForEvent(const tw::xpc::Event &event);
};
