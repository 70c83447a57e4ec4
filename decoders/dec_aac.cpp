#include "decoders/dec_aac.h"

#include <neaacdec.h>

#include <algorithm>
#include <cstring>

#include "core/last_error.h"
#include "decoders/mp4_reader.h"
#include "formats/aac_stream_scan.h"

namespace zdx {
namespace {

// The most values one FAAD2 frame can hold: 2048 per channel (SBR doubles the 1024).
constexpr size_t kMaxFrameValues = 2048 * CDecAac::kMaxChannels;

NeAACDecHandle Handle(void* h) {
  return static_cast<NeAACDecHandle>(h);
}

}  // namespace

CDecAac::CDecAac(const char* pszPath) : CDecoder(pszPath) {}

CDecAac::~CDecAac() {
  m_pMp4.reset();
  if (m_hAac) NeAACDecClose(Handle(m_hAac));
}

bool CDecAac::Open() {
  bool bAnswer = false;
  if (!BeginOpen(EError::kInvalidHeader, bAnswer)) return bAnswer;

  m_hAac = NeAACDecOpen();
  if (!m_hAac) {
    SetLastErrorCode(EError::kAacInit);
    return false;
  }
  uint8_t head[8] = {};
  const size_t nHead = std::fread(head, 1, sizeof head, m_pFile);
  m_bMp4 = nHead == sizeof head && std::memcmp(head + 4, "ftyp", 4) == 0;
  fseeko(m_pFile, 0, SEEK_SET);

  NeAACDecConfigurationPtr pConfig = NeAACDecGetCurrentConfiguration(Handle(m_hAac));
  if (!pConfig) {
    SetLastErrorCode(EError::kAacInit);
    return false;
  }
  pConfig->outputFormat = FAAD_FMT_16BIT;
  pConfig->dontUpSampleImplicitSBR = 1;
  NeAACDecSetConfiguration(Handle(m_hAac), pConfig);

  if (m_bMp4 ? !OpenMp4() : !OpenStream()) return false;  // the path has set the code

  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = static_cast<uint16_t>(m_wfx.nChannels * 2);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_wfx.cbSize = 0;
  const off_t nHere = ftello(m_pFile);
  fseeko(m_pFile, 0, SEEK_END);
  m_nFileSize = ftello(m_pFile);
  fseeko(m_pFile, nHere, SEEK_SET);
  m_pcm.resize(kMaxFrameValues);
  m_bOpened = true;
  SetLastErrorCode(EError::kOk);
  return true;
}

bool CDecAac::OpenMp4() {
  m_pMp4 = std::make_unique<CMp4Reader>();
  if (!m_pMp4->Open(m_pFile)) {
    SetLastErrorCode(EError::kInputFile);
    return false;
  }
  m_nTrack = -1;
  std::vector<uint8_t> config;
  for (int32_t i = 0; i < m_pMp4->GetTrackCount() && m_nTrack < 0; ++i) {
    config = m_pMp4->GetDecoderConfig(i);
    mp4AudioSpecificConfig asc{};
    if (!config.empty() && NeAACDecAudioSpecificConfig(
                               config.data(), static_cast<unsigned long>(config.size()), &asc) >= 0)
      m_nTrack = i;
  }
  if (m_nTrack < 0) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  unsigned long nRate = 0;
  unsigned char nChannels = 0;
  if (NeAACDecInit2(Handle(m_hAac), config.data(), static_cast<unsigned long>(config.size()),
                    &nRate, &nChannels) < 0 ||
      nChannels < 1 || nChannels > kMaxChannels || nRate == 0) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_nSampleCount = m_pMp4->GetSampleCount(m_nTrack);
  if (m_nSampleCount <= 0) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_pMp4->SelectTrack(m_nTrack);
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(nRate);
  m_wfx.nChannels = nChannels;

  // Whole milliseconds per 1000 units of the time scale, as the container's readers have always
  // counted; scales below 1000 would divide by zero that way and are computed exactly.
  const int64_t nScale = m_pMp4->GetTimeScale(m_nTrack);
  const int64_t nDuration = m_pMp4->GetDuration(m_nTrack);
  int64_t nMs = 0;
  if (nScale >= 1000)
    nMs = nDuration / (nScale / 1000);
  else if (nScale > 0)
    nMs = nDuration * 1000 / nScale;
  m_nDurationMs = static_cast<int32_t>(std::clamp<int64_t>(nMs, 0, INT32_MAX));
  return true;
}

bool CDecAac::OpenStream() {
  // FAAD2 knows nothing of ID3 tags: fed from the file's start it takes the tag for AAC data and
  // ends the stream at once. Header and frames are therefore read from the tag's end.
  const int64_t nTagSize = AacId3TagSize(m_pFile);
  m_nInBytes = 0;
  if (fseeko(m_pFile, static_cast<off_t>(nTagSize), SEEK_SET) != 0 || FillWindow() == 0) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  unsigned long nRate = 0;
  unsigned char nChannels = 0;
  const long nConsumed = NeAACDecInit(Handle(m_hAac), m_inBuf,
                                      static_cast<unsigned long>(m_nInBytes), &nRate, &nChannels);
  if (nConsumed < 0 || nConsumed > m_nInBytes || nChannels < 1 || nChannels > kMaxChannels ||
      nRate == 0) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  int32_t nLengthMs = 0;
  if (!ScanAacStream(m_pFile, &nLengthMs)) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_nDurationMs = nLengthMs;
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(nRate);
  m_wfx.nChannels = nChannels;

  // Decoding starts where the header the decoder took ends; the window is read afresh from there.
  m_nFilePos = nTagSize + nConsumed;
  m_nInBytes = 0;
  std::memset(m_inBuf, 0, sizeof m_inBuf);
  return fseeko(m_pFile, static_cast<off_t>(m_nFilePos), SEEK_SET) == 0 ||
         (SetLastErrorCode(EError::kInvalidHeader), false);
}

int32_t CDecAac::FillWindow() {
  if (m_nInBytes < kInWindow) {
    const size_t n =
        std::fread(m_inBuf + m_nInBytes, 1, static_cast<size_t>(kInWindow - m_nInBytes), m_pFile);
    m_nInBytes += static_cast<int32_t>(n);
  }
  return m_nInBytes;
}

void CDecAac::Run() {
  const int32_t nSpace = FreeFrames();
  if (nSpace <= 0) return;
  if (m_nPcmPos < m_nPcmCount) {
    MoveSamples(nSpace);
    return;
  }
  if (!(m_bMp4 ? DecodeMp4Frame() : DecodeStreamFrame())) {
    Finish();
    return;
  }
  if (m_nPcmCount > 0) MoveSamples(nSpace);
}

bool CDecAac::DecodeMp4Frame() {
  if (m_nNextSample >= m_nSampleCount) return false;
  int32_t nSize = 0;
  const uint8_t* pSample = m_pMp4->ReadNextSample(&nSize);
  if (!pSample || nSize <= 0) return false;
  ++m_nNextSample;
  NeAACDecFrameInfo info{};
  // FAAD2 does not write through the buffer pointer; its prototype predates const.
  void* pSamples = NeAACDecDecode(Handle(m_hAac), &info, const_cast<uint8_t*>(pSample),
                                  static_cast<unsigned long>(nSize));
  if (info.bytesconsumed > static_cast<unsigned long>(nSize)) return false;
  return TakeFrame(pSamples, &info);
}

bool CDecAac::DecodeStreamFrame() {
  if (FillWindow() == 0) return false;
  NeAACDecFrameInfo info{};
  void* pSamples =
      NeAACDecDecode(Handle(m_hAac), &info, m_inBuf, static_cast<unsigned long>(m_nInBytes));
  // A decoder that claims more than it was given has lost track of the stream, and one that takes
  // nothing and gives nothing would be asked the same question forever.
  if (info.bytesconsumed > static_cast<unsigned long>(m_nInBytes)) return false;
  const auto nConsumed = static_cast<int32_t>(info.bytesconsumed);
  if (nConsumed == 0 && info.samples == 0 && info.error == 0) return false;
  std::memmove(m_inBuf, m_inBuf + nConsumed, static_cast<size_t>(m_nInBytes - nConsumed));
  std::memset(m_inBuf + m_nInBytes - nConsumed, 0, static_cast<size_t>(nConsumed));
  m_nInBytes -= nConsumed;
  m_nFilePos += nConsumed;
  return TakeFrame(pSamples, &info);
}

bool CDecAac::TakeFrame(const void* pSamples, const void* pInfo) {
  const auto& info = *static_cast<const NeAACDecFrameInfo*>(pInfo);
  m_nPcmCount = m_nPcmPos = 0;
  if (info.error != 0) return false;
  if (info.samples == 0) return true;  // priming frames give nothing; the next pass decodes on
  // The format was promised at Open; a stream that changes it mid-way ends there.
  if (!pSamples || info.channels != m_wfx.nChannels || info.samplerate != m_wfx.nSamplesPerSec ||
      info.samples > kMaxFrameValues || info.samples % info.channels != 0)
    return false;
  std::memcpy(m_pcm.data(), pSamples, info.samples * sizeof(int16_t));
  m_nPcmCount = static_cast<int32_t>(info.samples);
  return true;
}

void CDecAac::MoveSamples(int32_t nSpace) {
  constexpr float kScale = 0.000030517578125f;
  const int16_t* p = m_pcm.data() + m_nPcmPos;
  if (!m_pOut1) {
    const int32_t n = std::min({nSpace, m_nPcmCount - m_nPcmPos, kBufferSamples});
    for (int32_t i = 0; i < n; ++i) m_left[i] = static_cast<float>(p[i]) * kScale;
    WriteFrames(m_left, nullptr, n);
    m_nPcmPos += n;
    return;
  }
  const int32_t nFrames = std::min({nSpace, (m_nPcmCount - m_nPcmPos) / 2, kBufferSamples});
  for (int32_t i = 0; i < nFrames; ++i) {
    m_left[i] = static_cast<float>(p[2 * i]) * kScale;
    m_right[i] = static_cast<float>(p[2 * i + 1]) * kScale;
  }
  WriteFrames(m_left, m_right, nFrames);
  m_nPcmPos += 2 * nFrames;
}

int32_t CDecAac::GetProgress() {
  double f = 0.0;
  if (m_bMp4) {
    if (m_nSampleCount > 0)
      f = static_cast<double>(m_nNextSample) / static_cast<double>(m_nSampleCount) * 100.0;
  } else if (m_nFileSize > 0) {
    f = static_cast<double>(m_nFilePos) / static_cast<double>(m_nFileSize) * 100.0;
  }
  return static_cast<int32_t>(std::clamp(f, 0.0, 100.0));
}

int32_t CDecAac::GetDuration() {
  Open();
  return m_bOpened ? m_nDurationMs : 0;
}

}  // namespace zdx
