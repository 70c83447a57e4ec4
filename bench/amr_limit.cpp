// The floor under an AMR conversion: opencore-amr alone, coding 8000 Hz mono 16-bit PCM (raw,
// little-endian) read with one fread per frame into the storage format. No resampler, no block
// framework, no float samples; what a conversion costs above this is ours.
// Usage: zdx_amr_limit INPUT.s16 OUTPUT.amr [MODE]   (mode 0..7, default 7 = 12.2 kbit/s)
#include <opencore-amrnb/interf_enc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/amr_frames.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s INPUT.s16 OUTPUT.amr [MODE]\n", argv[0]);
    return 2;
  }
  const int nMode = argc > 3 ? std::atoi(argv[3]) : zdx::kAmrMaxMode;
  std::FILE* pIn = std::fopen(argv[1], "rb");
  std::FILE* pOut = std::fopen(argv[2], "wb");
  if (!pIn || !pOut || nMode < 0 || nMode > zdx::kAmrMaxMode) {
    std::fprintf(stderr, "%s: cannot open the files or bad mode\n", argv[0]);
    return 1;
  }
  void* pState = Encoder_Interface_init(0);
  std::fwrite(zdx::kAmrMagic, 1, std::strlen(zdx::kAmrMagic), pOut);
  short speech[160];
  unsigned char frame[64];
  size_t nRead = 0;
  while ((nRead = std::fread(speech, sizeof(short), 160, pIn)) > 0) {
    if (nRead < 160) std::memset(speech + nRead, 0, (160 - nRead) * sizeof(short));
    const int nBytes = Encoder_Interface_Encode(pState, static_cast<Mode>(nMode), speech, frame, 0);
    if (nBytes > 0) std::fwrite(frame, 1, static_cast<size_t>(nBytes), pOut);
  }
  Encoder_Interface_exit(pState);
  std::fclose(pIn);
  return std::fclose(pOut) == 0 ? 0 : 1;
}
