/*
 * Keeps one finished analysis and hands it out as the C API's record. Set takes over a result and
 * works out its span in milliseconds; Fill then builds a full record and copies as much as the
 * caller has room for.
 */
#include "control/analysis_record.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace zdx {

void SAnalysisRecord::Set(SAnalysisResult&& found, int32_t nBegin) {
  result = std::move(found);
  bValid = true;
  nBeginMs = nBegin;
  // 441000 frames at 44100 Hz make 10000 ms, so a span begun at 5000 ends at 15000. Without a rate
  // the span is empty, and an end past the 32-bit range is held at its maximum.
  const int64_t nSpanMs = result.nRate > 0 ? result.nFrames * 1000 / result.nRate : 0;
  nEndMs = static_cast<int32_t>(std::min<int64_t>(nBegin + nSpanMs, INT32_MAX));
}

bool SAnalysisRecord::Fill(zdx_analysis& record) const {
  // Every version of the record holds at least the fields up to the spectrum.
  constexpr size_t kOldest = offsetof(zdx_analysis, spectrum_db) + sizeof(record.spectrum_db);
  if (!bValid || record.size < kOldest) return false;
  const SBandVerdict& verdict = result.verdict;
  const SSpectrogram& spectrogram = result.spectrogram;
  zdx_analysis full{};
  full.size = record.size;
  full.samples_per_sec = result.nRate;
  full.channels = static_cast<int16_t>(result.nChannels);
  full.begin_ms = nBeginMs;
  full.end_ms = nEndMs;
  full.silent = verdict.bSilent ? 1 : 0;
  full.bandwidth_hz = verdict.nBandwidthHz;
  full.lossy_likely = verdict.bLossyLikely ? 1 : 0;
  full.cutoff_hz = verdict.nCutoffHz;
  full.lossy_bitrate_kbps = verdict.nBitrateKbps;
  full.lossy_codec = verdict.pszCodec;
  full.shelf_db = verdict.fShelfDb;
  full.columns = spectrogram.nColumns;
  full.rows = spectrogram.nRows;
  full.max_hz = spectrogram.fMaxHz;
  // This pointer and the spectrum's hold only until the next Set replaces the arrays.
  full.spectrogram_db = spectrogram.db.data();
  full.spectrum_bins = static_cast<int32_t>(result.spectrumDb.size());
  full.bin_hz = result.fBinHz;
  full.spectrum_db = result.spectrumDb.data();
  std::memcpy(&record, &full, std::min<size_t>(record.size, sizeof full));
  return true;
}

}  // namespace zdx
