// Anchor of the helper's library while it has no other source.
