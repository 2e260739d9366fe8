#include "Sources/Greeting.h"

// What the program prints.
const char *greeting()
{
    return "Hello from the run project";
}
