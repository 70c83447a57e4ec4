#include "decoders/mp3_parallel_decode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "decoders/mp3_header_info.h"

namespace zdx {
namespace {

constexpr size_t kWalkBlockBytes = 65536;
constexpr size_t kMaxFrameBytes = 2881;  // 320 kbit/s at 32 kHz, Layer III, padded
// Bytes after a run's last frame that are read as they are in the file: libmad looks at the next
// header for its reservoir and wants MAD_BUFFER_GUARD bytes behind a frame.
constexpr int64_t kTailBytes = 16;

bool ReadFully(int fd, int64_t nOffset, uint8_t* pDst, size_t nBytes) {
  while (nBytes > 0) {
    const ssize_t n = pread(fd, pDst, nBytes, static_cast<off_t>(nOffset));
    if (n <= 0) return false;
    pDst += n;
    nBytes -= static_cast<size_t>(n);
    nOffset += n;
  }
  return true;
}

uint32_t HeaderAt(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// What must stay the same from frame to frame: sync, version, layer, sampling rate, and whether
// the frame is mono.
constexpr uint32_t kStreamMask = 0xFFFE0C00u;
bool IsMono(uint32_t h) {
  return (h >> 6 & 3) == 3;
}

bool ParallelWanted() {
  const char* psz = std::getenv("ZENDRAFIX_PARALLEL_MP3");
  if (psz && std::strcmp(psz, "0") == 0) return false;
  return std::thread::hardware_concurrency() > 1;
}

}  // namespace

std::unique_ptr<CMp3ParallelDecode> CMp3ParallelDecode::Start(FILE* pFile, int64_t nAudioOffset) {
  if (!pFile || !ParallelWanted()) return nullptr;
  std::unique_ptr<CMp3ParallelDecode> p(new CMp3ParallelDecode());
  p->m_fd = fileno(pFile);
  struct stat st {};
  if (p->m_fd < 0 || fstat(p->m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  p->m_nFileSize = st.st_size;
  if (!p->Walk(nAudioOffset)) return nullptr;
  const int64_t nFrames = static_cast<int64_t>(p->m_starts.size()) - 1;
  p->m_nRuns = (nFrames + kRunFrames - 1) / kRunFrames;
  const unsigned nThreads = std::min(std::thread::hardware_concurrency(), 4u);
  // One run more than threads: the one being handed out.
  p->m_slots.resize(nThreads + 1);
  const size_t nSamples = kRunFrames * kFrameSamples;
  for (Slot& slot : p->m_slots) {
    slot.left.resize(nSamples);
    if (!p->m_bMono) slot.right.resize(nSamples);
    slot.lengths.resize(kRunFrames);
  }
  try {
    for (unsigned i = 0; i < nThreads; ++i) p->m_threads.emplace_back([q = p.get()] { q->Work(); });
  } catch (const std::system_error&) {
    return nullptr;  // no thread to be had: the threads started are stopped, decoding goes on here
  }
  return p;
}

CMp3ParallelDecode::~CMp3ParallelDecode() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_bAbandon = true;
  m_changed.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

bool CMp3ParallelDecode::Walk(int64_t nAudioOffset) {
  std::vector<uint8_t> block(kWalkBlockBytes);
  int64_t nBase = nAudioOffset;  // file offset of block[0]
  size_t nHeld = 0;
  int64_t nPos = nAudioOffset;
  uint32_t nFirst = 0;
  while (nPos < m_nFileSize) {
    // Keep a whole frame in the block where the file has one.
    if (nPos + static_cast<int64_t>(kMaxFrameBytes) > nBase + static_cast<int64_t>(nHeld) &&
        nBase + static_cast<int64_t>(nHeld) < m_nFileSize) {
      nBase = nPos;
      nHeld = static_cast<size_t>(std::min<int64_t>(kWalkBlockBytes, m_nFileSize - nBase));
      if (!ReadFully(m_fd, nBase, block.data(), nHeld)) return false;
    }
    const uint8_t* p = block.data() + (nPos - nBase);
    const int64_t nAvail = nBase + static_cast<int64_t>(nHeld) - nPos;
    if (nAvail < 4) return false;
    const uint32_t h = HeaderAt(p);
    if (!CMp3HeaderInfo::IsValidHeader(h) || (h >> 17 & 3) != 1) {
      // An ID3v1 tag may close the file; anything else is no clean chain.
      if (nAvail != 128 || std::memcmp(p, "TAG", 3) != 0) return false;
      break;
    }
    if (m_starts.empty()) {
      nFirst = h;
      m_bMono = IsMono(h);
      m_nSubbandSamples = (h >> 19 & 3) == 3 ? 36 : 18;
    } else if ((h & kStreamMask) != (nFirst & kStreamMask) || IsMono(h) != IsMono(nFirst)) {
      return false;
    }
    const int64_t nLength =
        static_cast<int64_t>((m_nSubbandSamples == 36 ? 144000 : 72000) *
                             CMp3HeaderInfo::BitrateKbps(h) / CMp3HeaderInfo::SampleRate(h)) +
        (h >> 9 & 1);
    if (nLength > nAvail) return false;  // cut short
    Mp3InfoTag tag;
    if (ParseMp3InfoTag(p, static_cast<size_t>(nLength), &tag)) {
      // A tag further on starts another stream: the sequential decode keeps that timeline.
      if (!m_starts.empty()) return false;
      m_bTag = true;
      m_tag = tag;
    }
    m_starts.push_back(nPos);
    nPos += nLength;
  }
  const int64_t nSamples = static_cast<int64_t>(m_starts.size()) * 32 * m_nSubbandSamples;
  if (m_starts.empty() || nSamples < int64_t{kMinSeconds} * CMp3HeaderInfo::SampleRate(nFirst))
    return false;
  m_starts.push_back(nPos);
  return true;
}

void CMp3ParallelDecode::Work() {
  for (;;) {
    int64_t nRun = 0;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [this] {
        return m_bStop || m_nNextRun >= m_nRuns ||
               m_nNextRun < m_nReleased + static_cast<int64_t>(m_slots.size());
      });
      if (m_bStop || m_nNextRun >= m_nRuns) return;
      nRun = m_nNextRun++;
    }
    // The slot is this thread's alone: the run that held it was released.
    Slot& slot = m_slots[static_cast<size_t>(nRun) % m_slots.size()];
    const bool bOk = DecodeRun(nRun, slot);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      slot.nRun = nRun;
      slot.bDone = true;
      slot.bFailed = !bOk;
      // Later runs cannot be handed out any more.
      if (!bOk) m_nRuns = std::min(m_nRuns, nRun + 1);
    }
    m_changed.notify_all();
  }
}

bool CMp3ParallelDecode::DecodeRun(int64_t nRun, Slot& slot) {
  const int64_t nFrames = static_cast<int64_t>(m_starts.size()) - 1;
  const int64_t nFirst = nRun * kRunFrames;
  const int64_t nLast = std::min(nFirst + kRunFrames, nFrames);  // one past
  // The first run starts where a sequential decode does; the others start early enough in frames
  // and in bytes.
  int64_t nLead = std::max<int64_t>(0, nFirst - kLeadFrames);
  while (nLead > 0 &&
         m_starts[static_cast<size_t>(nFirst)] - m_starts[static_cast<size_t>(nLead)] < kLeadBytes)
    --nLead;
  const int64_t nFrom = m_starts[static_cast<size_t>(nLead)];
  const int64_t nTo = std::min(m_nFileSize, m_starts[static_cast<size_t>(nLast)] + kTailBytes);
  std::vector<uint8_t> bytes(static_cast<size_t>(nTo - nFrom) + MAD_BUFFER_GUARD, 0);
  if (!ReadFully(m_fd, nFrom, bytes.data(), static_cast<size_t>(nTo - nFrom))) return false;

  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, bytes.data(), bytes.size());
  bool bOk = true;
  bool bPreviousDecoded = false;
  for (int64_t i = nLead; i < nLast && bOk && !m_bAbandon.load(std::memory_order_relaxed); ++i) {
    const bool bDecoded = mad_frame_decode(&frame, &stream) == 0;
    const bool bOwn = i >= nFirst;
    // libmad must have met the very frame the walk found.
    if (stream.this_frame != bytes.data() + (m_starts[static_cast<size_t>(i)] - nFrom)) {
      bOk = false;
    } else if (!bDecoded) {
      // A lead frame whose main data lies before the lead is expected; the run before owns it.
      bOk = !bOwn && MAD_RECOVERABLE(stream.error);
      bPreviousDecoded = false;
    } else if (i == 0 && m_bTag) {
      bPreviousDecoded = true;  // no audio: a sequential decode does not synthesise it either
    } else {
      // The transform's overlap and the synthesis filter come from the frame before.
      if (i == nFirst && nFirst > 0 && !bPreviousDecoded) bOk = false;
      const int64_t nSynthesised = i - (m_bTag ? 1 : 0);
      synth.phase = static_cast<unsigned>(nSynthesised * m_nSubbandSamples % 16);
      mad_synth_frame(&synth, &frame);
      if (bOwn) {
        const size_t k = static_cast<size_t>(i - nFirst);
        const size_t n = std::min<size_t>(synth.pcm.length, kFrameSamples);
        slot.lengths[k] = static_cast<int32_t>(n);
        int16_t* pLeft = slot.left.data() + k * kFrameSamples;
        for (size_t j = 0; j < n; ++j) pLeft[j] = Mp3SampleTo16(synth.pcm.samples[0][j]);
        if (!m_bMono) {
          int16_t* pRight = slot.right.data() + k * kFrameSamples;
          for (size_t j = 0; j < n; ++j) pRight[j] = Mp3SampleTo16(synth.pcm.samples[1][j]);
        }
      }
      bPreviousDecoded = true;
    }
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return bOk;
}

CMp3ParallelDecode::ENext CMp3ParallelDecode::Next(Mp3PcmFrame* pFrame) {
  const int64_t nFrames = static_cast<int64_t>(m_starts.size()) - 1;
  if (m_nFrame >= nFrames) return ENext::kEnd;
  const int64_t nRun = m_nFrame / kRunFrames;
  Slot& slot = m_slots[static_cast<size_t>(nRun) % m_slots.size()];
  if (m_nFrame % kRunFrames == 0) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The run before is handed out whole: its slot may take a later run.
    if (nRun > 0) {
      m_nReleased = nRun;
      m_changed.notify_all();
    }
    m_changed.wait(lock, [&] { return slot.bDone && slot.nRun == nRun; });
    if (slot.bFailed) return ENext::kFailed;
  }
  const size_t i = static_cast<size_t>(m_nFrame);
  pFrame->nStart = m_starts[i];
  pFrame->nEnd = m_starts[i + 1];
  pFrame->bTag = i == 0 && m_bTag;
  const size_t k = static_cast<size_t>(m_nFrame - nRun * kRunFrames);
  pFrame->pLeft = slot.left.data() + k * kFrameSamples;
  pFrame->pRight = m_bMono ? pFrame->pLeft : slot.right.data() + k * kFrameSamples;
  pFrame->nLength = slot.lengths[k];
  m_nPosition = pFrame->nEnd;
  ++m_nFrame;
  return ENext::kFrame;
}

}  // namespace zdx
