// AAC audio, from an MP4 container (chosen by "ftyp" at bytes 4 to 7, whatever the extension) or
// as a bare ADTS/ADIF stream. FAAD2 decodes the frames, to 16-bit values at the core rate of
// streams whose SBR is only implicitly signalled. The decoder never seeks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoders/decoder.h"

namespace zdx {

class CMp4Reader;

class CDecAac : public CDecoder {
 public:
  explicit CDecAac(const char* pszPath);
  ~CDecAac() override;

  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  int32_t GetDuration() override;
  bool IsAvailable() override { return true; }

  // FAAD2 may take up to 768 bytes per channel for one frame; the bare-stream window holds a whole
  // frame of the widest stream we accept, with room for an ADTS header.
  static constexpr int32_t kMaxChannels = 2;
  static constexpr int32_t kInWindow = 768 * kMaxChannels + 16;

  void* m_hAac = nullptr;  // FAAD2 decoder handle
  bool m_bMp4 = false;
  std::unique_ptr<CMp4Reader> m_pMp4;
  int32_t m_nTrack = -1;
  int64_t m_nSampleCount = 0;  // access units in the MP4 track
  int64_t m_nNextSample = 0;
  int32_t m_nDurationMs = 0;
  int64_t m_nFileSize = 0;

 private:
  bool OpenMp4();
  bool OpenStream();
  // Decodes one frame into m_pcm; false ends the stream.
  bool DecodeMp4Frame();
  bool DecodeStreamFrame();
  // Accepts FAAD2's answer for one frame; false when the stream has to end here.
  bool TakeFrame(const void* pSamples, const void* pInfo);
  // Tops the window up from the file; returns the bytes it holds.
  int32_t FillWindow();
  void MoveSamples(int32_t nSpace);

  // Bare stream: bytes of the file not yet decoded, m_nInBytes of them valid. The tail stays zero
  // so that a decoder reading slightly ahead sees silence, not stale bytes.
  uint8_t m_inBuf[kInWindow + 64] = {};
  int32_t m_nInBytes = 0;
  int64_t m_nFilePos = 0;  // file offset of m_inBuf[0]

  std::vector<int16_t> m_pcm;  // the last frame's values, interleaved
  int32_t m_nPcmCount = 0;
  int32_t m_nPcmPos = 0;
  float m_left[kBufferSamples] = {};
  float m_right[kBufferSamples] = {};
};

}  // namespace zdx
