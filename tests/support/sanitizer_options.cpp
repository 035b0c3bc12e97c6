// Options that every test program gives the sanitizers it is built with.

// libcrypto is not built with the thread sanitizer, so the atomic counts by which it shares its objects between threads
// are hidden from it: the thread that drops the last reference to such an object seems to race with every thread that
// locked the object before, whenever the two differ.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is the sanitizer's own.
extern "C" const char* __tsan_default_suppressions() { return "race:CRYPTO_THREAD_lock_free\n"; }
