// libwrenfold.so is made of the static layer archives; this file only gives
// the shared library target a source of its own.
