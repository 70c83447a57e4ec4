#include "encoders/enc_mp3.h"

#include <lame/lame.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "core/last_error.h"
#include "core/pcm.h"

namespace zdx {
namespace {

// LAME fills process-wide tables while a context is created and its parameters are set, without
// a lock of its own; two conversions starting at once must take turns there.
std::mutex& LameSetupLock() {
  static std::mutex lock;
  return lock;
}

MPEG_mode StereoMode(const Mp3Settings& settings) {
  if (settings.nChannels == 1) return MONO;
  return settings.stereo == EMp3Stereo::kJoint ? JOINT_STEREO : STEREO;
}

}  // namespace

// FloatToPcm16's values, kept as floats, in the block form that the compiler vectorises.
void CEncMp3::QuantisePcm16(float* pSamples, int32_t n) {
  FloatsToPcm16(pSamples, pSamples, static_cast<size_t>(n));
}

CEncMp3::~CEncMp3() {
  if (m_pLame) lame_close(m_pLame);
}

bool CEncMp3::Open(const Mp3Settings& settings) {
  if (!OpenOutput()) return false;
  m_nStreamStart = ftello(m_pFile);

  m_wfx = PcmFormat(settings.nChannels, settings.nSamplesPerSec, 16);

  std::lock_guard<std::mutex> guard(LameSetupLock());
  m_pLame = lame_init();
  if (!m_pLame) {
    SetLastErrorCode(EError::kMp3Init);
    return false;
  }
  // Only these settings are made; everything else (the output rate unless it must be exact, VBR
  // quality and floor, ID3) stays at LAME's defaults. The setters' answers are
  // not needed: LAME judges the whole set in lame_init_params.
  lame_set_num_channels(m_pLame, settings.nChannels);
  lame_set_in_samplerate(m_pLame, settings.nSamplesPerSec);
  lame_set_brate(m_pLame, settings.nBitrate);
  lame_set_mode(m_pLame, StereoMode(settings));
  if (settings.bExactRate) lame_set_out_samplerate(m_pLame, settings.nSamplesPerSec);
  lame_set_quality(m_pLame, 5);
  if (settings.bVBR) {
    lame_set_VBR(m_pLame, vbr_rh);
    lame_set_VBR_max_bitrate_kbps(m_pLame, settings.nBitrate);
  } else {
    lame_set_VBR(m_pLame, vbr_off);
  }
  // The first frame is kept for the Info tag that Stop() writes into it.
  lame_set_bWriteVbrTag(m_pLame, 1);
  if (lame_init_params(m_pLame) < 0) {
    SetLastErrorCode(EError::kConversionImpossible);
    return false;
  }
  SetLastErrorCode(EError::kOk);
  return true;
}

void CEncMp3::Run() {
  // The arrays hold one ring's worth; a larger ring is drained over several passes.
  const int32_t n = FramesToEncode();
  if (n == 0) return;
  ReadFrames(m_left, m_right, n);
  QuantisePcm16(m_left, n);
  if (m_pIn1) QuantisePcm16(m_right, n);
  EncodeFrames(n);
}

// lame_encode_buffer_float takes the 16-bit range, so the quantised values reach LAME exactly as
// 16-bit integers would (its ieee variant scales +-1.0 by 32767, which would not).
void CEncMp3::EncodeFrames(int32_t n) {
  if (!m_pLame) return;
  const int r = lame_encode_buffer_float(m_pLame, m_left, m_pIn1 ? m_right : nullptr, n, m_outBuf,
                                         kMp3BufSize);
  if (r > 0) WriteBytes(m_outBuf, static_cast<size_t>(r));
}

void CEncMp3::Stop() {
  if (m_pLame && !m_bFlushed) {
    m_bFlushed = true;
    const int r = lame_encode_flush(m_pLame, m_outBuf, kMp3BufSize);
    if (r > 0) WriteBytes(m_outBuf, static_cast<size_t>(r));
    WriteInfoTag();
  }
  FlushFile();
}

// LAME's tag holds the frame and byte counts, the seek table and the encoder delay and padding,
// which decoders need for the exact length. It can only be written once the stream is complete,
// into the first frame, so a pipe or a device keeps the empty frame LAME reserved.
void CEncMp3::WriteInfoTag() {
  struct stat st {};
  if (!m_pFile || m_bWriteError || m_nStreamStart < 0 || fstat(fileno(m_pFile), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return;
  const size_t n = lame_get_lametag_frame(m_pLame, m_outBuf, sizeof m_outBuf);
  if (n == 0 || n > sizeof m_outBuf) return;
  const off_t nEnd = ftello(m_pFile);
  if (nEnd < 0 || nEnd - m_nStreamStart < static_cast<off_t>(n) ||
      fseeko(m_pFile, m_nStreamStart, SEEK_SET) != 0) {
    return;
  }
  WriteBytes(m_outBuf, n);
  if (fseeko(m_pFile, nEnd, SEEK_SET) != 0) NoteWriteError();
}

std::string CEncMp3::LibraryVersion() {
  return get_lame_version();
}

}  // namespace zdx
