// Leaks that LeakSanitizer finds in the desktop libraries under Qt: caches the font configuration
// and the session bus keep for the life of the process. They are not ours to fix; every leak in
// our code is still reported.
extern "C" const char* __lsan_default_suppressions();  // NOLINT: the sanitizer's hook

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
