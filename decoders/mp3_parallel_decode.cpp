#include "decoders/mp3_parallel_decode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/read_at.h"
#include "formats/mpeg_audio.h"

namespace zdx {
namespace {

// Bytes after a run's last frame that are read as they are in the file: libmad looks at the next
// header for its reservoir and wants MAD_BUFFER_GUARD bytes behind a frame.
constexpr int64_t kTailBytes = 16;

}  // namespace

bool CMp3ParallelDecode::Wanted() {
  const char* psz = std::getenv("ZENDRAFIX_PARALLEL_MP3");
  if (psz && std::strcmp(psz, "0") == 0) return false;
  return std::thread::hardware_concurrency() > 1;
}

std::unique_ptr<CMp3ParallelDecode> CMp3ParallelDecode::Start(int fd, const SMp3Frames& frames) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (!frames.bClean || frames.nSamples < int64_t{kMinSeconds} * MpegSampleRate(frames.nFirst))
    return nullptr;
  std::unique_ptr<CMp3ParallelDecode> p(new CMp3ParallelDecode(frames));
  p->m_fd = fd;
  p->m_nFileSize = st.st_size;
  p->m_bTag = frames.bInfoTag;
  p->m_tag = frames.tag;
  p->m_bMono = IsMpegMono(frames.nFirst);
  p->m_nSubbandSamples = MpegSamplesPerFrame(frames.nFirst) / 32;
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
  if (!ReadFullyAt(m_fd, nFrom, bytes.data(), static_cast<size_t>(nTo - nFrom))) return false;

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
