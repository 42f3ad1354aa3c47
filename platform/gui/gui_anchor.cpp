// Keeps the GUI layer a valid library while it has no other source.
