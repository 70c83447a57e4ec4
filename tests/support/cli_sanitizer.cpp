// Linked into the command in sanitizer builds only: a leak inside a library the command uses that
// is not ours to fix. Every leak in our code is still reported.
extern "C" const char* __lsan_default_suppressions();  // NOLINT: the sanitizer's hook

extern "C" const char* __lsan_default_suppressions() {
  // libcue 2.2.1 loses the sheet it was building whenever the text does not parse, so a folder
  // with a broken .cue sheet beside an image would end the command under LeakSanitizer.
  return "leak:libcue.so\n";
}
