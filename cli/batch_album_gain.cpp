/*
 * Collects the loudness of converted tracks and tags each album's outputs with a common gain.
 * TakeTrackLoudness runs after each conversion, since it needs the measurement and the finished
 * output's tags. WriteAlbumGains runs once all tracks are in, because the gain is worked out from
 * all members together.
 */
#include "cli/batch_album_gain.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "cli/job_outcome.h"

namespace zdx::cli {

bool TakeTrackLoudness(CQuillon& quillon, const std::string& strInput, const std::string& strOutput,
                       const std::string& strFormat, STrackLoudness& track) {
  zdx_loudness* pTaken = quillon.TakeLoudness();
  if (!pTaken) return false;
  // The measurement gets its owner at once, so it is freed even if reading the tags throws; copies
  // of the track share it.
  std::shared_ptr<zdx_loudness> pLoudness(pTaken, zdx_loudness_free);
  track.strInput = strInput;
  track.strOutput = strOutput;
  track.strFormat = strFormat;
  track.strAlbum.clear();
  // The output's own tags: a track of an album image has its album from the sheet.
  CQuillon reader;
  reader.SetInputFile(strOutput);
  std::vector<std::pair<std::string, std::string>> fields;
  if (reader.GetInputTags(fields))
    for (const auto& [strKey, strValue] : fields)
      if (strKey == "ALBUM") track.strAlbum = strValue;
  track.pLoudness = std::move(pLoudness);
  return true;
}

std::string AlbumKey(const STrackLoudness& track) {
  if (track.strAlbum.empty()) return {};
  const std::string strFolder = std::filesystem::path(track.strInput).parent_path().string();
  // The line break keeps folder and album apart: without it "/m/a" with album "bc" and "/m/ab"
  // with album "c" would both give "/m/abc".
  return strFolder + '\n' + track.strAlbum;
}

std::vector<std::string> WriteAlbumGains(const std::vector<STrackLoudness>& tracks,
                                         std::vector<std::string>* pNotes) {
  // The map points into tracks, which must stay unchanged while it is in use. Tracks with an empty
  // key are left out.
  std::map<std::string, std::vector<const STrackLoudness*>> albums;
  for (const STrackLoudness& track : tracks)
    if (std::string strKey = AlbumKey(track); !strKey.empty()) albums[strKey].push_back(&track);
  std::vector<std::string> failures;
  for (const auto& [strKey, members] : albums) {
    std::vector<const zdx_loudness*> measured;
    for (const STrackLoudness* pTrack : members) measured.push_back(pTrack->pLoudness.get());
    zdx_gain album{};
    album.size = sizeof album;
    if (!zdx_album_gain(measured.data(), static_cast<int32_t>(measured.size()), &album)) continue;
    const std::string& strAlbum = members.front()->strAlbum;
    // A value this low, negative infinity included, stands for silence, from which no usable gain
    // follows.
    if (album.lufs < -1e300) {
      if (pNotes) pNotes->push_back("album '" + strAlbum + "' is silent; it has no album gain");
      continue;
    }
    for (const STrackLoudness* pTrack : members) {
      std::error_code error;
      // The time is read before the tags are written, since writing changes it, and is put back
      // only if it could be read.
      const auto time = std::filesystem::last_write_time(pTrack->strOutput, error);
      if (!zdx_write_album_gain(pTrack->strOutput.c_str(), pTrack->strFormat.c_str(), &album)) {
        failures.push_back(pTrack->strOutput + ": the album gain was not written (" +
                           ReasonOf(CQuillon().LastErrorDesc()) + ")");
        // One file's failure does not stop the album: the other members still get their gain.
        continue;
      }
      if (!error) std::filesystem::last_write_time(pTrack->strOutput, time, error);
    }
    if (pNotes) {
      char text[64];
      std::snprintf(text, sizeof text, "%.2f dB (%.1f LUFS)", album.gain_db, album.lufs);
      pNotes->push_back("album '" + strAlbum + "': " + std::to_string(members.size()) +
                        (members.size() == 1 ? " track" : " tracks") + ", album gain " + text);
    }
  }
  return failures;
}

}  // namespace zdx::cli
