/*
 * Implements the C functions that turn loudness meters into gain records and store an album's gain
 * in a file's tags. A host reads each track's handle, combines the handles into one album record,
 * then passes that record to the writer for each file. The two reading functions report failure by
 * their return value alone, while the writer also sets the last error.
 */
#include "control/album_gain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "jobs/output_formats.h"
#include "tags/gain_tags.h"
#include "tags/tags.h"
#include "zendrafix/zendrafix.h"

namespace {

void FillGain(double fLufs, double fPeak, zdx_gain& gain) {
  zdx_gain full{};
  // The caller's own size is carried over, because the copy below overwrites that field too.
  full.size = gain.size;
  full.lufs = fLufs;
  full.peak = fPeak;
  // The gain is the distance to the reference: audio 3 LU louder than it gets -3 dB. Silence can
  // have no finite loudness, so its gain is 0 rather than infinite.
  full.gain_db = std::isfinite(fLufs) ? zdx::kReplayGainLufs - fLufs : 0.0;
  std::memcpy(&gain, &full, std::min<size_t>(gain.size, sizeof full));
}

}  // namespace

extern "C" {

void zdx_loudness_free(zdx_loudness* loudness) {
  delete loudness;
}

int zdx_loudness_get(const zdx_loudness* loudness, zdx_gain* track) {
  if (!loudness || !loudness->pMeter || !track || track->size < sizeof(uint32_t) + sizeof(double))
    return 0;
  const zdx::SLoudness result = loudness->pMeter->Result();
  FillGain(result.fIntegratedLufs, result.fSamplePeak, *track);
  return 1;
}

int zdx_album_gain(const zdx_loudness* const* tracks, int32_t count, zdx_gain* album) {
  if (!tracks || count <= 0 || !album || album->size < sizeof(uint32_t) + sizeof(double)) return 0;
  // Borrowed pointers: the track handles must stay alive until this call returns.
  std::vector<const zdx::CLoudnessMeter*> meters;
  double fPeak = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    // Tracks without a meter are skipped; the call fails only when none is left.
    if (!tracks[i] || !tracks[i]->pMeter) continue;
    meters.push_back(tracks[i]->pMeter.get());
    fPeak = std::max(fPeak, tracks[i]->pMeter->Result().fSamplePeak);
  }
  if (meters.empty()) return 0;
  FillGain(zdx::CLoudnessMeter::CombinedLufs(meters), fPeak, *album);
  return 1;
}

int zdx_write_album_gain(const char* path, const char* format, const zdx_gain* album) {
  const zdx::SOutputRow* pRow = format ? zdx::FindOutputRow(format) : nullptr;
  // The whole record is required here, since its loudness and peak are read.
  if (!path || !pRow || !album || album->size < sizeof(zdx_gain)) {
    zdx::SetLastErrorCode(zdx::EError::kEncodingParameters);
    return 0;
  }
  // A format without tags counts as success and the file is not touched.
  if (pRow->tags == zdx::ETagContainer::kNone) {
    zdx::SetLastErrorCode(zdx::EError::kOk);
    return 1;
  }
  zdx::STags tags;
  std::string strWarning;
  std::string strError;
  // The existing tags are read first so that the gain is added to them before the set is written
  // back.
  if (!zdx::ReadTags(path, pRow->tags, tags, &strWarning) ||
      !zdx::SetGainTags(tags, album->lufs, album->peak, true, pRow->tags)) {
    zdx::SetLastErrorCode(zdx::EError::kWrite, "\n" + std::string(path));
    return 0;
  }
  zdx::STagOptions options;
  options.container = pRow->tags;
  if (zdx::WriteTags(path, tags, options, &strError) != zdx::ETagWrite::kWritten) {
    zdx::SetLastErrorCode(zdx::EError::kWrite, "\n" + strError);
    return 0;
  }
  zdx::SetLastErrorCode(zdx::EError::kOk);
  return 1;
}

}  // extern "C"
