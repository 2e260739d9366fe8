/*
 * Passes on the processor name that the platform's hardware layer reports.
 */
#include "Common/LUNCPU.h"

#include "Platform/Hardware/ProcessorInfo.h"

std::optional<QString> LUNCPU::name()
{
    return tw::processorName();
}
