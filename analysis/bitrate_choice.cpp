#include "analysis/bitrate_choice.h"

#include <span>

#include "formats/lossy_cutoffs.h"

namespace zdx {
namespace {

// How far the measured bandwidth may lie above a rate's low-pass for the rate to keep it.
constexpr int32_t kToleranceHz = 300;

}  // namespace

SMp3RateChoice ChooseMp3Bitrate(const SBandVerdict& verdict, int32_t nSourceKbps) {
  const std::span<const SLossyCutoff> rows = LossyCutoffs(ELossyCodec::kMp3);
  SMp3RateChoice choice;
  if (verdict.bSilent) {
    choice.nKbps = rows.front().nKbps;
    choice.reason = EBitrateReason::kSilent;
  } else {
    choice.nKbps = rows.back().nKbps;
    choice.reason = EBitrateReason::kFullBand;
    for (const SLossyCutoff& row : rows) {
      if (row.nCutoffHz + kToleranceHz >= verdict.nBandwidthHz) {
        choice.nKbps = row.nKbps;
        choice.reason = EBitrateReason::kKeepsBandwidth;
        break;
      }
    }
  }
  if (nSourceKbps > 0 && choice.nKbps > nSourceKbps) {
    // The highest rate the source's own rate pays for.
    choice.nKbps = rows.front().nKbps;
    for (const SLossyCutoff& row : rows)
      if (row.nKbps <= nSourceKbps) choice.nKbps = row.nKbps;
    choice.reason = EBitrateReason::kSourceRate;
  }
  choice.nLowpassHz = Mp3EncoderLowpassHz(choice.nKbps);
  return choice;
}

}  // namespace zdx
