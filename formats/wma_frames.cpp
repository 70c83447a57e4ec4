#include "formats/wma_frames.h"

#include <algorithm>

#include "core/byte_order.h"

namespace zdx {

bool SWmaFrameCounter::Begin(int nVersion, int32_t nRate, const uint8_t* pExtra, size_t nExtra) {
  *this = SWmaFrameCounter{};
  if ((nVersion != 1 && nVersion != 2) || nRate <= 0 || nRate > 48000) return false;
  // The flags word sits after the version's own setup fields.
  const size_t nFlagsAt = nVersion == 1 ? 2 : 4;
  if (!pExtra || nExtra < nFlagsAt + 2) return false;
  bSuperframes = (LoadLe16(pExtra + nFlagsAt) & 0x0002) != 0;
  // The frame grows with the rate: 512 samples up to 16 kHz, 1024 up to 22.05 kHz (and up to 32
  // kHz in version 1), 2048 above.
  if (nRate <= 16000)
    nFrameSamples = 512;
  else if (nRate <= 22050 || (nRate <= 32000 && nVersion == 1))
    nFrameSamples = 1024;
  else
    nFrameSamples = 2048;
  return true;
}

int64_t SWmaFrameCounter::SamplesOf(const uint8_t* pPacket, size_t nBytes) {
  if (nBytes == 0 || !pPacket) return 0;
  // The low four bits of a superframe's first byte count the frames it finishes.
  int64_t nFrames = bSuperframes ? pPacket[0] & 0x0F : 1;
  if (bFirst) nFrames = std::max<int64_t>(nFrames - 1, 0);
  bFirst = false;
  return nFrames * nFrameSamples;
}

}  // namespace zdx
