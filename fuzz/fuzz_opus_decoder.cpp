// Ogg Opus decoder on arbitrary bytes: open, ask the length, decode everything into a sink that
// takes the samples.
#include <cstddef>
#include <cstdint>

#include "decoders/dec_opus.h"
#include "formats/sniff.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_run.h"

// libopusfile 0.12 loses the comment header it has parsed when it then refuses the stream for its
// timestamps (op_open fails with OP_EBADTIMESTAMP, corpus file bad_timestamp.opus): the library's
// leak, not ours, and it would stop the fuzzer at the first such input.
extern "C" const char* __lsan_default_suppressions();  // NOLINT: the sanitizer's hook
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libopusfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  // The recogniser sees the same bytes first, as the format table will.
  zdx::SniffOggOpus(zdx::SniffHeadOfBytes({pData, nSize}));
  FuzzFile file(pData, nSize, ".opus");
  if (!file.Ok()) return 0;
  zdx::fuzz::DecodeToEnd(new zdx::CDecOpus(file.Path()));
  return 0;
}
