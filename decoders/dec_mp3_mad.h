// MPEG audio input (Layers I to III, MPEG-1, 2 and 2.5) decoded by libmad. The output format and
// the length come from the first frame header; decoding starts right after any leading ID3v2 tag
// and seeks only to start over when the threaded decode gives up.
//
// Damage keeps the timeline: every frame lost between two decoded ones (a damaged body, a
// damaged header, bytes libmad had to search through for the next sync) comes out as silence of
// a frame's length, so what follows stays where it belongs. Bytes after the last decodable frame
// add nothing, so a file damaged throughout never grows beyond its real length. A frame cut short
// by the end of the file, or a stream ending before its Info tag's length, is reported (Damage()).
//
// A stream that starts with an encoder's Info tag (the first frame of what LAME or FFmpeg wrote,
// also where such files were joined) gives exactly the samples that were encoded: the tag frame
// is no audio, and the encoder's delay with the synthesis delay in front and its padding behind
// are cut off. The length then is the tag's exact one, or its frame count where it has no gap.
// Streams without the tag come out whole, and their length is what their frames add up to (the
// frame walk, done on first use; bytes after a damaged stretch count at the frames' average).
//
// A clean file of some length is decoded on several threads (mp3_parallel_decode.h) with the same
// samples; ZENDRAFIX_PARALLEL_MP3=0 keeps it on one. Other files, and those whose threaded decode
// meets damage, are read from start to end here.
#pragma once

#include <mad.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "decoders/decoder.h"
#include "decoders/lookahead_reader.h"
#include "decoders/mp3_parallel_decode.h"
#include "formats/mp3_frames.h"
#include "formats/mp3_info_tag.h"

namespace zdx {

class CDecMp3Mad : public CDecoder {
 public:
  // The version of the library this file calls, as linked (zdx_codec_versions gathers them).
  static std::string LibraryVersion();
  // libmad's input window; MAD_BUFFER_GUARD more bytes follow it for the end guard.
  static constexpr size_t kMp3InputBytes = 20480;
  // The most samples per channel one frame can carry.
  static constexpr int32_t kMaxFrameSamples = 1152;

  explicit CDecMp3Mad(const char* pszPath);
  ~CDecMp3Mad() override;

  bool Open() override;
  void Run() override;
  int32_t GetProgress() override;
  int32_t GetDuration() override;
  // From the Info tag's byte and frame counts when there is one (the exact duration leaves out
  // the encoder's delay and padding, which the bytes hold); else the frames' own: their bit rate
  // where it does not vary, else their bytes over what they last.
  int32_t GetBitrate() override;
  // The frames' bytes: the Info tag's count, else the walk's; tags around them left out.
  int64_t AudioBytes() override;

  // One chain of frames to the end of the file, as many as an Info tag promises.
  bool LooksWhole() override;

  // The stream's frames as their headers tell them, walked once on first use (and not before).
  const SMp3Frames& Frames();

  int32_t m_nDurationMs = 0;
  bool m_bDurationKnown = false;  // from the Info tag; else the frame walk gives it on first use
  int64_t m_nFileSize = 0;
  int32_t m_nTagBitrate = 0;  // kbit/s over the stream's frames, from the Info tag; 0 unknown
  int64_t m_nTagBytes = 0;    // the stream's bytes, from the Info tag; 0 unknown

 private:
  // The length and bit rate the frames add up to, for a stream whose Info tag does not say.
  void MeasureByFrames();
  // Decodes and synthesises the next frame into the queue, with the silence standing for the
  // frames lost before it; false at the end of the stream (the file is exhausted, or libmad met an
  // error it cannot step over).
  bool DecodeNextFrame();
  enum class EFrame { kDecoded, kLost, kTag };
  // A frame of the stream occupies the file's bytes [nStart, nEnd): whole frames lost since the
  // last one become silence, and the average frame size learns from decoded frames. A tag frame
  // holds no audio and takes no place in time.
  void AccountFrame(int64_t nStart, int64_t nEnd, int32_t nSamples, EFrame kind);
  // The stream is over: bytes after its last frame are a frame cut short by the end of the file
  // (or a stream shorter than its tag promised), damage, or a closing tag.
  void NoteStreamEnd();
  // An Info tag begins a stream: what it says is cut from the samples that follow.
  void BeginTaggedStream(const Mp3InfoTag& tag);
  // Of the next n samples of the stream (decoded or silence), how many are cut (*pCut, first)
  // and then how many go out (*pKeep). Together they may cover less than n: ask again for the rest.
  void NextSpan(int64_t n, int64_t* pCut, int64_t* pKeep);
  // How many of n silent samples go out.
  int64_t KeptOf(int64_t n);
  // libmad lost sync at a tag between frames (files joined with their tags): the tag is skipped
  // whole instead of being searched through as damage.
  void SkipTagAt(const unsigned char* p);
  int64_t FileOffset(const unsigned char* p) const {
    return m_nWindowOffset + (p - m_pInput.get());
  }
  // Moves the undecoded rest to the front of the window and fills it up from the file.
  bool Refill();
  void QueueSynthesisedFrame();
  // Cuts what the tag says from n samples per channel and converts the rest into the queue.
  template <typename T>
  void QueueFrame(const T* pLeft, const T* pRight, int32_t n);
  // A clean file is decoded on several threads (see mp3_parallel_decode.h); its frames take the
  // same way through the timeline as decoded ones. When a part of it does not decode, the
  // sequential decode starts over and the samples already written are decoded again unseen.
  bool TakeParallelFrame(const Mp3PcmFrame& frame);
  std::unique_ptr<CMp3ParallelDecode> StartParallel();
  bool ResumeSequentially();

  mad_stream m_stream;
  mad_frame m_frame;
  mad_synth m_synth;
  bool m_bBuffered = false;  // libmad has been given a window
  std::unique_ptr<uint8_t[]> m_pInput;
  CLookaheadReader m_reader;
  // One synthesised frame waiting for room in the outputs.
  float m_queueLeft[kMaxFrameSamples] = {};
  float m_queueRight[kMaxFrameSamples] = {};
  int32_t m_nQueued = 0;
  int32_t m_nQueuePos = 0;
  bool m_bEnded = false;  // libmad has nothing more; what is queued still goes out

  // Where libmad's window starts in the file, and the end of the last frame decoded or counted as
  // lost (-1 before the first decoded frame: nothing is filled in before the stream starts).
  int64_t m_nWindowOffset = 0;
  int64_t m_nAccountedEnd = -1;
  int32_t m_nFrameSamples = 0;  // samples per channel of the stream's frames
  double m_fFrameBytes = 0.0;   // average size of the decoded frames
  int64_t m_nFramesDecoded = 0;
  int64_t m_nSilence = 0;  // silent samples per channel to write before the queue

  // Cutting of the current stream, from its Info tag: samples still to cut at the start, samples
  // still to let out before the end padding (-1: no end known), end padding still to cut.
  int64_t m_nCutFront = 0;
  int64_t m_nKeep = -1;
  int64_t m_nCutBack = 0;
  int64_t m_nTagFramesLeft = -1;  // frames the current stream's tag still promises; -1 unknown

  int64_t m_nAudioOffset = 0;
  int64_t m_nHeaderOffset = 0;  // the first frame header, past any junk after the tags
  std::unique_ptr<SMp3Frames> m_pFrames;
  bool m_bParallelTried = false;
  std::unique_ptr<CMp3ParallelDecode> m_pParallel;
  int64_t m_nParallelOut = 0;  // samples per channel the threaded decode gave out
  // File position of the threaded decode for the progress; -1 when the file is read here.
  std::atomic<int64_t> m_nParallelPos{-1};
};

}  // namespace zdx
