// Anchor of the core library while it has no other source.
