/*
 * Prints the greeting, to which puts() adds the newline, and exits with 0.
 */
#include "Sources/Greeting.h"

#include <cstdio>

int main()
{
    std::puts(greeting());
    return 0;
}
