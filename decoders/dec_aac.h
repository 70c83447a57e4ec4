// AAC audio, from an MP4 container (chosen by "ftyp" at bytes 4 to 7, whatever the extension) or
// as a bare ADTS/ADIF stream. FAAD2 decodes the frames, to 16-bit values at the core rate of
// streams whose SBR is only implicitly signalled. The decoder never seeks.
//
// Damage costs only the frames it hits: an ADTS frame or MP4 sample that cannot be decoded, and
// ADTS bytes skipped to find the stream again, become silence of the frames' length once a later
// frame decodes, so what follows stays in its place; a damaged end is not padded. The channel count
// is the stream's own: FAAD2 widens mono to two equal channels, which come out as one again.
//
// An MP4 track gives exactly its presentation: the edit list (or else an iTunSMPB item) says where
// it starts after the encoder's priming samples and how long it is, so the padding at the end is
// cut too, and the duration is that length. Without either, every decoded sample comes out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoders/decoder.h"
#include "formats/aac_stream_scan.h"

namespace zdx {

class CMp4Reader;

class CDecAac : public CDecoder {
 public:
  // The version of the library this file calls, as linked (zdx_codec_versions gathers them).
  static std::string LibraryVersion();
  explicit CDecAac(const char* pszPath);
  ~CDecAac() override;

  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  int32_t GetDuration() override;
  // MP4: the track's samples; ADTS: the frames without their headers.
  int64_t AudioBytes() override;
  bool IsAvailable() override { return true; }

  // FAAD2 may take up to 768 bytes per channel for one frame; the ADIF window holds a whole frame
  // of the widest stream we accept.
  static constexpr int32_t kMaxChannels = 2;
  static constexpr int32_t kInWindow = 768 * kMaxChannels + 16;
  // The most samples per channel one frame gives (SBR doubles the 1024).
  static constexpr int32_t kMaxFrameSamples = 2 * kAacFrameSamples;

  void* m_hAac = nullptr;  // FAAD2 decoder handle
  bool m_bMp4 = false;
  bool m_bAdif = false;
  std::unique_ptr<CMp4Reader> m_pMp4;
  int32_t m_nTrack = -1;
  int64_t m_nSampleCount = 0;  // access units in the MP4 track
  int64_t m_nNextSample = 0;
  int32_t m_nDurationMs = 0;
  int64_t m_nAudioBytes = 0;
  int64_t m_nFileSize = 0;
  int64_t m_nLostFrames = 0;  // frames replaced by silence so far
  // MP4: the presentation's length in output samples, as the container promises it (0 unknown).
  int64_t m_nPromisedFrames = 0;

 private:
  bool OpenMp4();
  // Reads the track's gap from its edit list or iTunSMPB item into m_nPresentStart and m_nKeep.
  void ReadMp4Gap();
  // Of n samples of the stream (decoded or silence): how many to cut in front (*pCut), and how
  // many of the rest go out (the return).
  int32_t CutSpan(int32_t n, int32_t* pCut);
  bool OpenStream();
  bool OpenAdts(int64_t nTagSize);
  bool OpenAdif(int64_t nTagSize);
  // Sets the decoder up from the stream's first bytes (an ADIF header, or the first ADTS frame)
  // and takes the rate, channels and length; nConsumed: the bytes its header took.
  bool InitStream(std::vector<uint8_t>& start, long& nConsumed);
  // kInvalidHeader, and false.
  static bool RefuseHeader();
  // Decodes the next frame; false at the end of the input.
  bool DecodeMp4Frame();
  bool DecodeAdtsFrame();
  bool DecodeAdifFrame();
  // Takes FAAD2's answer for one frame: its samples, or a lost frame.
  void TakeFrame(const void* pSamples, const void* pInfo);
  // Tops the ADIF window up from the file; returns the bytes it holds.
  int32_t FillWindow();
  void MoveSamples(int32_t nSpace);
  // The input is over: frames lost at its very end, or a file cut short.
  void EndOfInput();

  CAdtsFrameReader m_adts;
  // ADIF: bytes of the file not yet decoded, m_nInBytes of them valid. The tail stays zero so that
  // a decoder reading slightly ahead sees silence, not stale bytes.
  uint8_t m_inBuf[kInWindow + 64] = {};
  int32_t m_nInBytes = 0;
  int64_t m_nFilePos = 0;  // file offset of m_inBuf[0]

  int32_t m_nFrameSamples = kAacFrameSamples;  // per channel, as the last good frame had
  int64_t m_nPendingLost = 0;  // frames lost since the last good one, not yet made up for
  bool m_bPastEnd = false;     // MP4: samples the table places beyond the end of the file
  int64_t m_nSilence = 0;      // silent samples per channel still to write
  int32_t m_nPcmCount = 0;     // samples per channel of the last frame in m_left / m_right
  int32_t m_nPcmPos = 0;       // of them already moved
  // MP4 gap, in output samples: the presentation's start on the media's timeline (-1: none known),
  // what is still to cut in front once the first frame shows how much FAAD2 held back, and what
  // may still go out (-1: no end known).
  int64_t m_nPresentStart = -1;
  int64_t m_nCutFront = 0;
  int64_t m_nKeep = -1;
  bool m_bFirstOutput = true;
  float m_left[kMaxFrameSamples] = {};
  float m_right[kMaxFrameSamples] = {};
};

}  // namespace zdx
