// A small library for the library tests: loaded at run time, one exported function.
extern "C" [[gnu::visibility("default")]] int skerryTestAdd(int a, int b) { return a + b; }
