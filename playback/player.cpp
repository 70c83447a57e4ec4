#include "playback/player.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "core/last_error.h"
#include "core/pcm.h"

namespace zdx {
namespace {

// One quantum at the deepest format the player writes: stereo, 16 bits.
constexpr size_t kMaxBufferBytes = static_cast<size_t>(kBufferSamples) * 2 * 2;

void Sleep() {
  std::this_thread::sleep_for(std::chrono::milliseconds(CPlayer::kPollIntervalMs));
}

int32_t TruncatedMs(double dMs) {
  if (!(dMs > 0.0)) return 0;
  return dMs >= static_cast<double>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(dMs);
}

template <int nBits>
uint8_t* PutSample(uint8_t* pOut, float x) {
  if constexpr (nBits == 8) {
    *pOut++ = FloatToPcm8(x);
  } else {
    const auto v = static_cast<uint16_t>(FloatToPcm16(x));
    *pOut++ = static_cast<uint8_t>(v);
    *pOut++ = static_cast<uint8_t>(v >> 8);
  }
  return pOut;
}

// Interleaves left and right (when there is a right) into device samples; returns the bytes.
template <int nBits>
size_t PackFrames(uint8_t* pData, const float* pLeft, const float* pRight, int32_t n) {
  uint8_t* pOut = pData;
  if (pRight) {
    for (int32_t i = 0; i < n; ++i)
      pOut = PutSample<nBits>(PutSample<nBits>(pOut, pLeft[i]), pRight[i]);
  } else {
    for (int32_t i = 0; i < n; ++i) pOut = PutSample<nBits>(pOut, pLeft[i]);
  }
  return static_cast<size_t>(pOut - pData);
}

}  // namespace

CPlayer::CPlayer(std::unique_ptr<CAudioDevice> pDevice)
    : CEncoder(nullptr), m_pDevice(std::move(pDevice)) {
  // Enough that no list grows while playing: every buffer is pending, queued or done.
  const size_t nMost = kPrebufferCount + kMaxQueuedBuffers + 2;
  m_pending.reserve(nMost);
  m_done.reserve(nMost);
  m_free.reserve(nMost);
}

CPlayer::~CPlayer() {
  if (m_bDeviceOpen) {
    m_pDevice->Reset();
    m_pDevice->Close();
  }
  FreeDoneBuffers();
  // m_storage and m_headers free every buffer, pending ones of a run that never stopped included.
}

bool CPlayer::Open(const WAVEFORMATEX& format) {
  if (format.nChannels < 1 || format.nChannels > 2 || format.nSamplesPerSec == 0) {
    SetLastErrorCode(EError::kPlaybackFormat);
    return false;
  }
  m_wfx = format;
  // The device is told what it is given: 8-bit samples stay 8-bit, every other depth is written
  // as 16-bit, so the byte rate must say so too.
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.wBitsPerSample = format.wBitsPerSample == 8 ? 8 : 16;
  m_wfx.nBlockAlign = static_cast<uint16_t>(m_wfx.nChannels * m_wfx.wBitsPerSample / 8);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_wfx.cbSize = 0;

  if (!m_pDevice) m_pDevice = CreateAudioDevice();
  std::string strReason;
  if (!m_pDevice->Open(m_wfx, &CPlayer::WaveOutCallback, this, strReason)) {
    SetLastErrorCode(EError::kWaveOut, strReason);
    return false;
  }
  m_bDeviceOpen = true;
  m_bActive = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

void CPlayer::WaveOutCallback(void* pInstance, WAVEHDR* pHeader) {
  static_cast<CPlayer*>(pInstance)->OnBufferDone(pHeader, true);
}

void CPlayer::OnBufferDone(WAVEHDR* pHeader, bool bFromDevice) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_done.push_back(pHeader);
  if (bFromDevice) --m_nQueued;
}

void CPlayer::FreeDoneBuffers() {
  std::lock_guard<std::mutex> guard(m_lock);
  while (!m_done.empty()) {
    m_free.push_back(m_done.back());
    m_done.pop_back();
  }
}

WAVEHDR* CPlayer::TakeFreeBuffer() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_free.empty()) {
      WAVEHDR* pHeader = m_free.back();
      m_free.pop_back();
      return pHeader;
    }
  }
  // Only the worker makes buffers, and only until the device holds its most.
  m_storage.push_back(std::make_unique<uint8_t[]>(kMaxBufferBytes));
  m_headers.push_back(std::make_unique<WAVEHDR>());
  m_headers.back()->lpData = m_storage.back().get();
  return m_headers.back().get();
}

bool CPlayer::WriteToDevice(WAVEHDR* pHeader) {
  std::lock_guard<std::mutex> guard(m_writeLock);
  if (!m_bActive) return false;
  // Counted before the write: the device may hand it back before Write has returned.
  ++m_nQueued;
  if (m_pDevice->Write(pHeader)) return true;
  --m_nQueued;
  return false;
}

void CPlayer::WritePending() {
  for (;;) {
    WAVEHDR* pHeader = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_pending.empty()) return;
      pHeader = m_pending.front();
      m_pending.erase(m_pending.begin());
    }
    if (!WriteToDevice(pHeader)) OnBufferDone(pHeader, false);
  }
}

void CPlayer::Run() {
  FreeDoneBuffers();
  const int32_t n = FramesToEncode();
  if (n == 0) return;
  // This wait paces the worker, and so the whole chain, to the device.
  while (m_nQueued.load() >= kMaxQueuedBuffers) Sleep();

  ReadFrames(m_left, m_right, n);
  WAVEHDR* pHeader = TakeFreeBuffer();
  const size_t nBytes =
      m_wfx.wBitsPerSample == 8
          ? PackFrames<8>(pHeader->lpData, m_left, m_pIn1 ? m_right : nullptr, n)
          : PackFrames<16>(pHeader->lpData, m_left, m_pIn1 ? m_right : nullptr, n);
  pHeader->dwBufferLength = static_cast<uint32_t>(nBytes);

  if (!m_bStarted) {
    size_t nHeld = 0;
    {
      // Under the write lock, so Halt either sees this buffer in the pending list or has already
      // made the player inactive.
      std::lock_guard<std::mutex> writeGuard(m_writeLock);
      if (m_bActive) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending.push_back(pHeader);
        nHeld = m_pending.size();
      }
    }
    if (nHeld == 0) {
      OnBufferDone(pHeader, false);
    } else if (nHeld >= static_cast<size_t>(kPrebufferCount)) {
      WritePending();
      m_bStarted = true;
    }
    return;
  }
  // A buffer the device refuses, or one made after Halt, is dropped with the next FreeDoneBuffers.
  if (!WriteToDevice(pHeader)) OnBufferDone(pHeader, false);
}

void CPlayer::Stop() {
  WritePending();  // a playback shorter than the pre-buffer starts here
  while (m_nQueued.load() > 0) Sleep();
  if (m_bDeviceOpen) m_pDevice->Reset();
  FreeDoneBuffers();
}

void CPlayer::Halt() {
  {
    std::lock_guard<std::mutex> guard(m_writeLock);
    m_bActive = false;
  }
  if (!m_bDeviceOpen) return;
  m_pDevice->Pause();
  for (;;) {
    WAVEHDR* pHeader = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_pending.empty()) break;
      pHeader = m_pending.back();
      m_pending.pop_back();
      m_done.push_back(pHeader);
    }
  }
  m_pDevice->Reset();  // every queued buffer comes back through the callback
  FreeDoneBuffers();
}

void CPlayer::ResetDevice() {
  if (m_bDeviceOpen) m_pDevice->Reset();
  FreeDoneBuffers();
}

bool CPlayer::QueryPosition(uint32_t nType, MMTIME& time) {
  time = MMTIME{};
  time.wType = nType;
  return m_bDeviceOpen && m_pDevice->GetPosition(time);
}

int32_t CPlayer::GetElapsedMs() {
  MMTIME time;
  if (!QueryPosition(TIME_SAMPLES, time)) return 0;
  switch (time.wType) {
    case TIME_SAMPLES:
      return TruncatedMs(static_cast<double>(time.nValue) / m_wfx.nSamplesPerSec * 1000.0);
    case TIME_MS:
      if (!QueryPosition(TIME_MS, time) || time.wType != TIME_MS) return 0;
      return TruncatedMs(static_cast<double>(time.nValue));
    case TIME_BYTES:
      if (!QueryPosition(TIME_BYTES, time) || time.wType != TIME_BYTES) return 0;
      return TruncatedMs(static_cast<double>(time.nValue) / m_wfx.nAvgBytesPerSec * 1000.0);
    default:
      return 0;
  }
}

}  // namespace zdx
