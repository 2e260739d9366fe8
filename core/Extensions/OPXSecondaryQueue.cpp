#include "core/Extensions/OPXSecondaryQueue.h"

#include "Platform/Foundation/OperationQueue.h"

tw::OperationQueue &secondaryQueue()
{
    // Never destroyed: operations may still be running while the process exits.
    static tw::OperationQueue *queue = new tw::OperationQueue();
    return *queue;
}
