// Linked into every test program: leaks of libraries the tests use but do not own. The leak
// checker also leaves out what these allocations hold.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions()
{
    // Qt 5.15's offscreen platform never frees its screen; font look-up keeps a cache for the
    // life of the process; a line edit's clear button leaves its fade animation behind.
    return "leak:libqoffscreen.so\n"
           "leak:libfontconfig.so\n"
           "leak:QPropertyAnimation::QPropertyAnimation\n";
}
#endif
