// Decoding a clean Layer III file on several threads, frame for frame what one libmad decode from
// the start gives, handed out in file order.
//
// Only a file made of one unbroken chain of frames qualifies: the frames follow the audio start
// back to back up to the end of the file (or an ID3v1 tag), all of one MPEG version, sampling rate
// and channel count, no free format, and no Info tag but in the first frame. Such a file splits
// into runs of frames; each run is decoded by its own libmad state that starts some frames (and at
// least twice the bit reservoir's reach in bytes) earlier, so that the reservoir, the overlap of
// the inverse transform and the synthesis filter hold what they would in a decode from the start.
// Those lead frames give no output; the synthesis phase is set to what it would be.
//
// A run whose own frames do not all decode (damage inside a frame body, which the header chain
// cannot show) is reported when its turn comes: the caller then decodes sequentially instead.
// Everything handed out before comes from runs that decoded whole, which a sequential decode
// gives identically.
#pragma once

#include <mad.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "formats/mp3_frames.h"
#include "formats/mp3_info_tag.h"

namespace zdx {

// libmad's 1.0 is 2^28. A sample is cut to 16 bits (the low 13 bits dropped, full scale clipped
// to +-32767): all the decoder keeps of it, so that is all a run holds.
inline int16_t Mp3SampleTo16(mad_fixed_t s) {
  constexpr mad_fixed_t kOne = MAD_F_ONE;
  int32_t v = s >> 13;
  v = s >= kOne ? 32767 : v;
  v = s <= -kOne ? -32767 : v;
  return static_cast<int16_t>(v);
}

struct Mp3PcmFrame {
  int64_t nStart = 0;  // the frame's bytes in the file: [nStart, nEnd)
  int64_t nEnd = 0;
  bool bTag = false;  // the stream's Info tag (see Tag()): no audio
  // The samples per channel, valid until the next call of Next(); a mono stream's right is its
  // left.
  const int16_t* pLeft = nullptr;
  const int16_t* pRight = nullptr;
  int32_t nLength = 0;
};

class CMp3ParallelDecode {
 public:
  // Frames each thread decodes in one go, and the fewest lead frames in front of them.
  static constexpr int32_t kRunFrames = 256;
  static constexpr int32_t kLeadFrames = 10;
  // Twice the farthest a frame's main data may start before its header.
  static constexpr int64_t kLeadBytes = 1024;
  // Shorter files are not worth the threads.
  static constexpr int32_t kMinSeconds = 10;

  // Whether threads are wanted at all: this machine has more than one core and the environment
  // does not say ZENDRAFIX_PARALLEL_MP3=0.
  static bool Wanted();
  // Starts the threads over the frames of the file open on fd, which the caller walked from the
  // audio start and keeps for the decode's life. nullptr when they are no clean chain or too short.
  // Reads by position only: the file's offset stays.
  static std::unique_ptr<CMp3ParallelDecode> Start(int fd, const SMp3Frames& frames);
  ~CMp3ParallelDecode();
  CMp3ParallelDecode(const CMp3ParallelDecode&) = delete;
  CMp3ParallelDecode& operator=(const CMp3ParallelDecode&) = delete;

  enum class ENext { kFrame, kEnd, kFailed };
  // The next frame in file order, waiting for its run to be decoded. kFailed: a run did not
  // decode whole; nothing from it or after it comes out.
  ENext Next(Mp3PcmFrame* pFrame);
  const Mp3InfoTag& Tag() const { return m_tag; }
  // File offset up to which frames were handed out.
  int64_t Position() const { return m_nPosition; }

 private:
  static constexpr size_t kFrameSamples = 1152;
  struct Slot {
    // Frame k of the run at k * kFrameSamples.
    std::vector<int16_t> left, right;
    std::vector<int32_t> lengths;
    int64_t nRun = -1;  // the run whose frames are held; -1 none yet
    bool bDone = false;
    bool bFailed = false;
  };

  explicit CMp3ParallelDecode(const SMp3Frames& frames) : m_starts(frames.starts) {}
  void Work();
  bool DecodeRun(int64_t nRun, Slot& slot);

  int m_fd = -1;
  int64_t m_nFileSize = 0;
  const std::vector<int64_t>& m_starts;  // each frame's start, then the end of the last one
  bool m_bTag = false;                   // the first frame is an Info tag
  bool m_bMono = false;
  Mp3InfoTag m_tag;
  int32_t m_nSubbandSamples = 0;  // per frame: 36 (MPEG-1) or 18; moves the synthesis phase
  int64_t m_nRuns = 0;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Slot> m_slots;  // run r lives in slot r % size
  int64_t m_nNextRun = 0;     // the next run a thread takes
  int64_t m_nReleased = 0;    // runs before this one were handed out whole
  bool m_bStop = false;
  std::atomic<bool> m_bAbandon{false};  // the runs being decoded are not wanted any more
  std::vector<std::thread> m_threads;

  // Consumer side (the decoder's thread only).
  int64_t m_nFrame = 0;  // the next frame to hand out
  int64_t m_nPosition = 0;
};

}  // namespace zdx
