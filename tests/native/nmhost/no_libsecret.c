// Stands in for libsecret-1.so.0 on a machine where the installed one is unusable:
// it loads, but offers none of the library's functions.
int tornvale_not_libsecret(void);
int tornvale_not_libsecret(void) { return 0; }
