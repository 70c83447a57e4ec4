// The MP4 reading the AAC decoder needs: tracks, a track's AudioSpecificConfig, its sample count,
// time scale and duration, and its samples in order. libavformat's MP4 demuxer parses the
// container, reading only through the already opened file (no protocols, no other demuxer, no
// external references); the samples are then read straight from the file at the places its sample
// table gives, so one sample that cannot be read costs that sample and no more. Edit lists are not
// applied here: every sample of the track is read in order, and the decoder cuts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct AVFormatContext;
struct AVIOContext;

namespace zdx {

class CMp4Reader {
 public:
  CMp4Reader() = default;
  ~CMp4Reader();
  CMp4Reader(const CMp4Reader&) = delete;
  CMp4Reader& operator=(const CMp4Reader&) = delete;

  // Parses the container from the file's start; the file stays owned by the caller and must
  // outlive the reader. False when it is no readable MP4.
  bool Open(FILE* pFile);

  int32_t GetTrackCount() const;
  // The decoder configuration of an audio track (its AudioSpecificConfig for AAC); empty for
  // other tracks.
  std::vector<uint8_t> GetDecoderConfig(int32_t nTrack) const;
  // Samples of the track that its sample table places in the file.
  int64_t GetSampleCount(int32_t nTrack) const;
  // The bytes of those samples together.
  int64_t GetSampleBytes(int32_t nTrack) const;
  // Units per second of the track's time stamps.
  int64_t GetTimeScale(int32_t nTrack) const;
  // Length in time-scale units; 0 when the container does not say.
  int64_t GetDuration(int32_t nTrack) const;
  // The track's ID (from its track header), which the container's other boxes refer to.
  uint32_t GetTrackId(int32_t nTrack) const;

  // Limits reading to one track; the others are skipped without being read.
  void SelectTrack(int32_t nTrack);
  // What reading the next sample gave.
  enum class ERead { kSample, kUnreadable, kEnd };
  // Reads the next sample of the selected track into *ppData (padded with zero bytes beyond its
  // size, for decoders that read a few bytes ahead; valid until the next call). kUnreadable when
  // the container cannot deliver this one (it points outside the file, the read failed): the next
  // call goes on with the sample after it. kEnd when no sample is left.
  ERead ReadNextSample(const uint8_t** ppData, int32_t* pSize);
  // The last sample asked for lies (partly) beyond the end of the file: the file was cut short.
  bool PastEnd() const { return m_bPastEnd; }
  // Goes back to the first sample.
  void Rewind() { m_nNext = 0; }

 private:
  FILE* m_pFile = nullptr;
  AVFormatContext* m_pFormat = nullptr;
  AVIOContext* m_pIo = nullptr;
  int32_t m_nTrack = -1;
  int64_t m_nNext = 0;      // index of the next sample of the selected track
  int64_t m_nFileSize = 0;  // samples end inside the file
  bool m_bPastEnd = false;
  std::vector<uint8_t> m_sample;
};

}  // namespace zdx
