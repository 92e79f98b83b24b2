// The boot module.
