/*
 * Turns the kept result of a job into what a caller can read: a sentence about the damage and a
 * flat record. Both turn frame counts into milliseconds through FramesToMs, at the rate they are
 * given. Fill points at strDamage and strLeftovers rather than building them, so they must be set
 * before it runs.
 */
#include "control/outcome.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zdx {
namespace {

// Multiplies before dividing, in 64 bits, so parts of a second survive: 3456 frames at 44100 Hz
// give 78 ms. An unknown rate or an empty count gives 0, and a longer time stops at INT32_MAX.
int32_t FramesToMs(int64_t nFrames, int32_t nRate) {
  if (nRate <= 0 || nFrames <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(nFrames * 1000 / nRate, INT32_MAX));
}

// m:ss.d, the way the command shows a position.
std::string Clock(int32_t nMs) {
  // Tenths are cut, not rounded: 18950 ms is 189 tenths, shown as 0:18.9.
  char text[32];
  const int32_t nTenths = nMs / 100;
  std::snprintf(text, sizeof text, "%d:%02d.%d", nTenths / 600, nTenths / 10 % 60, nTenths % 10);
  return text;
}

std::string Seconds(int32_t nMs) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", nMs / 1000.0);
  return text;
}

}  // namespace

std::string DescribeDamage(const SDamage& damage, int32_t nRate) {
  std::string strText;
  const auto Add = [&strText](const std::string& strPart) {
    strText += (strText.empty() ? "" : "; ") + strPart;
  };
  // A bare stream or an Ogg stream without its last page says only that more was to follow.
  if (damage.bEndedEarly)
    Add("ends at " + Clock(FramesToMs(damage.nEndFrame, nRate)) +
        (damage.nPromisedFrames > 0 ? " of " + Clock(FramesToMs(damage.nPromisedFrames, nRate))
                                    : std::string()) +
        " (truncated)");
  const std::string strSilence = Seconds(FramesToMs(damage.nSilenceFrames, nRate));
  // Silence that stands in for lost units is named in their phrase, so it is not reported twice.
  if (damage.nUnitsLost > 0) {
    const std::string strUnits =
        std::to_string(damage.nUnitsLost) + (damage.nUnitsLost == 1 ? " frame" : " frames");
    if (damage.nSilenceFrames > 0)
      Add(strUnits + " (" + strSilence + ") replaced by silence");
    else
      Add(strUnits + " lost");
  } else if (damage.nSilenceFrames > 0) {
    Add(strSilence + " missing, replaced by silence");
  }
  if (damage.bMd5Mismatch) Add("the audio differs from its MD5 signature");
  return strText;
}

bool SJobOutcome::Fill(zdx_outcome& record) const {
  // Every version of the record holds at least the fields up to error_text.
  constexpr size_t kOldest = offsetof(zdx_outcome, error_text) + sizeof(record.error_text);
  if (record.size < kOldest) return false;
  zdx_outcome full{};
  full.size = record.size;
  full.result = nResult;
  full.output = nOutput;
  full.error_code = ErrorNumber(error.code);
  full.error_text = nResult == ZDX_RESULT_FAILED ? error.Told().c_str() : "";
  full.damaged = damage.Any() ? 1 : 0;
  full.units_lost = damage.nUnitsLost;
  full.silence_ms = FramesToMs(damage.nSilenceFrames, nRate);
  full.ended_early = damage.bEndedEarly ? 1 : 0;
  full.ended_at_ms = damage.bEndedEarly ? FramesToMs(damage.nEndFrame, nRate) : 0;
  full.promised_ms = damage.bEndedEarly ? FramesToMs(damage.nPromisedFrames, nRate) : 0;
  full.md5_mismatch = damage.bMd5Mismatch ? 1 : 0;
  full.damage_text = strDamage.c_str();
  full.leftovers_removed = static_cast<int32_t>(leftovers.size());
  full.leftovers = strLeftovers.c_str();
  // A shorter record gets just the leading fields that fit, and the bytes of a longer one beyond
  // ours stay as they were.
  std::memcpy(&record, &full, std::min<size_t>(record.size, sizeof full));
  return true;
}

}  // namespace zdx
