// Leaks inside the codec libraries themselves, suppressed by name so that the fuzzers and the
// corpus replays stop only at leaks of ours. Each entry says how to see the leak without us: a
// bare C program built with -fsanitize=address that opens the kept input with the library's own
// call and leaks the same bytes.
//
// Debian builds these libraries without frame pointers, so the default (fast) unwinder stops one
// frame into them: the allocation's second frame is the library itself, which is what the module
// entries match. A function entry (ov_open_callbacks) would need ASAN_OPTIONS
// fast_unwind_on_malloc=0, a slower unwind on every allocation. A leak of ours through these
// libraries (an OggVorbis_File never cleared) still shows: most of it is allocated in libvorbis
// and libogg, which are not suppressed.
extern "C" const char* __lsan_default_suppressions();  // NOLINT: the sanitizer's hook
extern "C" const char* __lsan_default_suppressions() {
  return
      // libvorbisfile 1.3.7 loses 8 bytes it allocates while walking the links of a chained
      // file when a later link is broken and ov_open_callbacks fails: ov_fopen on
      // fuzz/corpus/fuzz_ogg_decoder/regress-vorbisfile-leak-on-failed-open.ogg.
      "leak:libvorbisfile.so\n"
      // libopusfile 0.12 loses the comment header it has parsed when it then refuses the stream
      // for its timestamps (OP_EBADTIMESTAMP): op_open_file on
      // fuzz/corpus/fuzz_opus_decoder/bad_timestamp.opus.
      "leak:libopusfile.so\n"
      // libcue 2.2.1 loses the sheet it was building whenever the text does not parse, a single
      // line break included: cue_parse_string on "FILE\n" returns null and leaks 1208 bytes.
      "leak:libcue.so\n";
}
