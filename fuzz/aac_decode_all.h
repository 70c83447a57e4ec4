// Opens a file with the AAC decoder and runs it to its end with unread outputs (a buffer without
// readers always has room), as a conversion would.
#pragma once

#include "core/buffer.h"
#include "decoders/dec_aac.h"

inline void DecodeAllAac(const char* pszPath) {
  zdx::CDecAac decoder(pszPath);
  decoder.GetDuration();
  if (!decoder.Open()) return;
  zdx::SRingBuffer left(zdx::kBufferSamples), right(zdx::kBufferSamples);
  decoder.m_pOut0 = &left;
  decoder.m_pOut1 = &right;
  decoder.Reset();
  left.Reset();
  right.Reset();
  left.m_nState = right.m_nState = zdx::STATE_LIVE;
  // Every pass decodes a frame or moves one; the bound only turns a hang into a finding.
  for (long i = 0; i < 10000000 && decoder.m_nState != zdx::STATE_FINISHED; ++i) decoder.Run();
  if (decoder.m_nState != zdx::STATE_FINISHED) __builtin_trap();
  decoder.GetProgress();
}
