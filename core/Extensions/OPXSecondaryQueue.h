#pragma once
// The process's shared background queue: scans and removals of the tools
// run on it. Created on first use with the default settings (no name, one
// operation per processor core) and kept for the life of the process.

namespace tw {
class OperationQueue;
}

tw::OperationQueue &secondaryQueue();
