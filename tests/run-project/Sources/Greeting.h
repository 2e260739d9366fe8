/*
 * Declares the program's one text, a static string callers must not free.
 */
#pragma once

const char *greeting();
