// Suppressions the sanitizer builds of the window program apply by themselves, whoever starts
// it (the tests, the service): GTK and the font libraries keep process-long caches that the
// leak checker would report at exit, and they are not built with ThreadSanitizer, which
// therefore cannot see how they synchronise their own worker threads (pango runs fontconfig's
// initialisation on a thread of its own). Our own code is never suppressed. The runtimes look
// these hooks up by name; in a build without sanitizers nothing calls them.

extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libfreetype.so\n"
         "leak:libX11.so\n"
         "leak:libatk-1.0.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libepoxy.so\n";
}

extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:libfontconfig.so.1\n"
         "race:libfontconfig.so.1\n"
         "race:libpango-1.0.so.0\n"
         "race:libpangoft2-1.0.so.0\n"
         "race:libglib-2.0.so.0\n"
         "race:libgio-2.0.so.0\n"
         "race:libgtk-3.so.0\n"
         "race:libgdk-3.so.0\n";
}
