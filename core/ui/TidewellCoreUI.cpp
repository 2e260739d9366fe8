// Anchor of the core's widget library.
