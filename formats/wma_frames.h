// Windows Media Audio 1 and 2 packets: how many samples each decodes to, told from the packet's
// first byte and the codec's setup alone, so a stream's decoded length is known without decoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zdx {

struct SWmaFrameCounter {
  int32_t nFrameSamples = 0;  // samples per channel of one frame
  bool bSuperframes = false;  // the bit reservoir is on: a packet is a superframe of several
  bool bFirst = true;         // no packet counted yet

  // Of WMA version 1 or 2 at this rate, with the codec's extra setup bytes from the container.
  // False for a setup that cannot be read (the caller then has no exact length).
  bool Begin(int nVersion, int32_t nRate, const uint8_t* pExtra, size_t nExtra);
  // The samples per channel the packet decodes to. The first packet gives one frame less: a
  // superframe's first frame ends in the next one's bit reservoir, and a lone frame only
  // primes the overlap of the next.
  int64_t SamplesOf(const uint8_t* pPacket, size_t nBytes);
};

}  // namespace zdx
