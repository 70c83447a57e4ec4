// What the input's analysis means for the chosen bit rate, in the words the window shows beside the
// estimate: "content up to 16.2 kHz, looks like a 128 kbit/s MP3 source: 128 kbit/s keeps all of
// it".
#pragma once

#include <QString>
#include <cstdint>

namespace zdx {

// The analysis's findings the note needs.
struct SBandFacts {
  bool bSilent = false;
  int32_t nBandwidthHz = 0;
  bool bLossy = false;  // a lossy encoder's shelf tops the content
  int32_t nLossyKbps = 0;
  QString strLossyCodec;  // "MP3"
  // The lowest constant rate that keeps all of the content; 0 when none does (it reaches past
  // every rate's low-pass).
  int32_t nKeepingKbps = 0;
};

QString BandwidthNote(const SBandFacts& facts, int32_t nKbps);

}  // namespace zdx
