#include "decoders/dec_aac.h"

#include <neaacdec.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/last_error.h"
#include "decoders/mp4_reader.h"
#include "formats/mp4_edit_list.h"

namespace zdx {
namespace {

// The audio object type of Parametric Stereo: a mono core that decodes to two channels.
constexpr uint32_t kObjectTypePs = 29;
constexpr float kScale = 0.000030517578125f;  // 1 / 32768
const float kZeros[kBufferSamples] = {};

NeAACDecHandle Handle(void* h) {
  return static_cast<NeAACDecHandle>(h);
}

// 16-bit output at the core rate of streams whose SBR is only implicitly signalled.
bool Configure(NeAACDecHandle h) {
  NeAACDecConfigurationPtr pConfig = NeAACDecGetCurrentConfiguration(h);
  if (!pConfig) return false;
  pConfig->outputFormat = FAAD_FMT_16BIT;
  pConfig->dontUpSampleImplicitSBR = 1;
  return NeAACDecSetConfiguration(h, pConfig) != 0;
}

// What the first frames really decode to. SBR or Parametric Stereo signalled only inside the
// frames show up there alone: the rate may be twice the one the header gave, and a mono core may
// decode to two channels. A scratch decoder set up like the real one (init sets it up for the
// stream) decodes up to kProbeFrames frames, which next hands over (null at the end).
struct FirstFrame {
  unsigned long nRate = 0;
  bool bPs = false;
};

template <class Init, class NextFrame>
FirstFrame ProbeFirstFrame(Init init, NextFrame next) {
  constexpr int kProbeFrames = 8;
  FirstFrame first;
  NeAACDecHandle h = NeAACDecOpen();
  if (!h) return first;
  if (Configure(h) && init(h)) {
    for (int i = 0; i < kProbeFrames; ++i) {
      uint32_t nBytes = 0;
      const uint8_t* pFrame = next(&nBytes);
      if (!pFrame) break;
      NeAACDecFrameInfo info{};
      NeAACDecDecode(h, &info, const_cast<uint8_t*>(pFrame), nBytes);
      if (info.error == 0 && info.samples > 0) {
        first.nRate = info.samplerate;
        first.bPs = info.ps != 0;
        break;
      }
    }
  }
  NeAACDecClose(h);
  return first;
}

// What an AudioSpecificConfig says first: the audio object type (5 bits, 31 escaping to 6 more),
// the sampling-frequency index (4 bits, 15 followed by a 24-bit rate) and the channel
// configuration (4 bits). FAAD2's own parse reports mono as two channels.
struct AscStart {
  uint32_t nObjectType = 0;
  uint32_t nChannelConfig = 0;
};

AscStart ParseAscStart(const std::vector<uint8_t>& config) {
  AscStart asc;
  size_t nBit = 0;
  auto bits = [&](size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i, ++nBit) {
      const size_t nByte = nBit / 8;
      const uint32_t b = nByte < config.size() ? (config[nByte] >> (7 - nBit % 8)) & 1u : 0u;
      v = v << 1 | b;
    }
    return v;
  };
  asc.nObjectType = bits(5);
  if (asc.nObjectType == 31) asc.nObjectType = 32 + bits(6);
  if (bits(4) == 15) bits(24);
  asc.nChannelConfig = bits(4);
  return asc;
}

// The channels a stream really has: its channel configuration, where FAAD2 reports two for every
// mono stream (in case Parametric Stereo turns up inside the frames).
uint16_t StreamChannels(uint32_t nConfig, bool bPs, unsigned char nFaadChannels) {
  if (nConfig == 1 && !bPs) return 1;
  if (nConfig == 1 || nConfig == 2) return 2;
  return nFaadChannels;  // 0: a program config element inside the stream decides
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

  if (!Configure(Handle(m_hAac))) {
    SetLastErrorCode(EError::kAacInit);
    return false;
  }

  if (m_bMp4 ? !OpenMp4() : !OpenStream()) return false;  // the path has set the code
  if (m_wfx.nChannels < 1 || m_wfx.nChannels > kMaxChannels) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }

  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = static_cast<uint16_t>(m_wfx.nChannels * 2);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_wfx.cbSize = 0;
  const off_t nHere = ftello(m_pFile);
  fseeko(m_pFile, 0, SEEK_END);
  m_nFileSize = ftello(m_pFile);
  fseeko(m_pFile, nHere, SEEK_SET);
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
  mp4AudioSpecificConfig asc{};
  for (int32_t i = 0; i < m_pMp4->GetTrackCount() && m_nTrack < 0; ++i) {
    config = m_pMp4->GetDecoderConfig(i);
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
  m_nAudioBytes = m_pMp4->GetSampleBytes(m_nTrack);
  if (m_nSampleCount <= 0) {
    SetLastErrorCode(EError::kInvalidHeader);
    return false;
  }
  m_pMp4->SelectTrack(m_nTrack);
  const AscStart start = ParseAscStart(config);
  const FirstFrame first = ProbeFirstFrame(
      [&](NeAACDecHandle h) {
        unsigned long nIgnoredRate = 0;
        unsigned char nIgnoredChannels = 0;
        return NeAACDecInit2(h, config.data(), static_cast<unsigned long>(config.size()),
                             &nIgnoredRate, &nIgnoredChannels) >= 0;
      },
      [&](uint32_t* pBytes) -> const uint8_t* {
        const uint8_t* pSample = nullptr;
        int32_t nSize = 0;
        while (m_pMp4->ReadNextSample(&pSample, &nSize) == CMp4Reader::ERead::kUnreadable) {
        }
        *pBytes = static_cast<uint32_t>(std::max(nSize, 0));
        return pSample;
      });
  m_pMp4->Rewind();
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(first.nRate ? first.nRate : nRate);
  m_wfx.nChannels = StreamChannels(start.nChannelConfig,
                                   start.nObjectType == kObjectTypePs || first.bPs, nChannels);

  int64_t nScale = m_pMp4->GetTimeScale(m_nTrack);
  int64_t nDuration = m_pMp4->GetDuration(m_nTrack);
  ReadMp4Gap();
  if (m_nKeep >= 0) {
    nScale = m_wfx.nSamplesPerSec;
    nDuration = m_nKeep;
  }
  const int64_t nMs =
      nScale > 0 ? nDuration / nScale * 1000 + nDuration % nScale * 1000 / nScale : 0;
  if (nScale > 0)
    m_nPromisedFrames = static_cast<int64_t>(static_cast<double>(nDuration) *
                                                 static_cast<double>(m_wfx.nSamplesPerSec) /
                                                 static_cast<double>(nScale) +
                                             0.5);
  m_nDurationMs = static_cast<int32_t>(std::clamp<int64_t>(nMs, 0, INT32_MAX));
  return true;
}

void CDecAac::ReadMp4Gap() {
  std::vector<uint8_t> moov;
  Mp4EditTiming timing;
  const off_t nHere = ftello(m_pFile);
  const bool bEdit =
      ReadMp4MovieBox(m_pFile, &moov) &&
      ParseMp4EditTiming(moov.data(), moov.size(), m_pMp4->GetTrackId(m_nTrack), &timing);
  fseeko(m_pFile, nHere, SEEK_SET);
  int64_t nPriming = 0, nPadding = 0, nSamples = 0;
  std::string strSmpb;
  int64_t nStart = 0, nLength = -1;
  // An edit whose numbers do not fit the output's samples is damage, taken as none.
  if (bEdit && timing.AtRate(m_wfx.nSamplesPerSec, &nStart, &nLength)) {
    m_nPresentStart = nStart;
    m_nKeep = nLength;
  } else if (FindITunSmpb(moov.data(), moov.size(), &strSmpb) &&
             ParseITunSmpb(strSmpb.c_str(), &nPriming, &nPadding, &nSamples)) {
    // iTunes counts in output samples.
    m_nPresentStart = nPriming;
    m_nKeep = nSamples;
  }
}

int32_t CDecAac::CutSpan(int32_t n, int32_t* pCut) {
  const auto nCut = static_cast<int32_t>(std::min<int64_t>(n, m_nCutFront));
  m_nCutFront -= nCut;
  int32_t nKeep = n - nCut;
  if (m_nKeep >= 0) {
    nKeep = static_cast<int32_t>(std::min<int64_t>(nKeep, m_nKeep));
    m_nKeep -= nKeep;
  }
  *pCut = nCut;
  return nKeep;
}

bool CDecAac::OpenStream() {
  // FAAD2 knows nothing of ID3 tags: fed from the file's start it takes the tag for AAC data and
  // ends the stream at once. Header and frames are therefore read from the tag's end.
  const int64_t nTagSize = AacId3TagSize(m_pFile);
  m_nInBytes = 0;
  if (fseeko(m_pFile, static_cast<off_t>(nTagSize), SEEK_SET) != 0 || FillWindow() == 0)
    return RefuseHeader();
  // A stream we can decode starts with an ADIF header or with a whole ADTS frame.
  m_bAdif = m_nInBytes >= 4 && std::memcmp(m_inBuf, "ADIF", 4) == 0;
  return m_bAdif ? OpenAdif(nTagSize) : OpenAdts(nTagSize);
}

bool CDecAac::RefuseHeader() {
  SetLastErrorCode(EError::kInvalidHeader);
  return false;
}

bool CDecAac::InitStream(std::vector<uint8_t>& start, long& nConsumed) {
  unsigned long nRate = 0;
  unsigned char nChannels = 0;
  nConsumed = NeAACDecInit(Handle(m_hAac), start.data(), static_cast<unsigned long>(start.size()),
                           &nRate, &nChannels);
  if (nConsumed < 0 || nConsumed > static_cast<long>(start.size()) || nChannels < 1 ||
      nChannels > kMaxChannels || nRate == 0)
    return false;
  SAacStreamScan scan;
  if (!ScanAacStream(m_pFile, &scan)) return false;
  m_nDurationMs = scan.nLengthMs;
  m_nAudioBytes = scan.nAudioBytes;
  // FAAD2 gives nothing for the first frame: the decoded length is one frame short of the stream.
  if (!m_bAdif && scan.nFrames > 0 && scan.nRate > 0)
    m_nDurationMs = static_cast<int32_t>(
        std::min<int64_t>((scan.nFrames - 1) * kAacFrameSamples * 1000 / scan.nRate, INT32_MAX));
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(nRate);
  m_wfx.nChannels = nChannels;
  return true;
}

bool CDecAac::OpenAdif(int64_t nTagSize) {
  std::vector<uint8_t> start(m_inBuf, m_inBuf + m_nInBytes);
  long nConsumed = 0;
  if (!InitStream(start, nConsumed)) return RefuseHeader();
  // Decoding starts where the header the decoder took ends; the window is read afresh.
  m_nFilePos = nTagSize + nConsumed;
  m_nInBytes = 0;
  std::memset(m_inBuf, 0, sizeof m_inBuf);
  return fseeko(m_pFile, static_cast<off_t>(m_nFilePos), SEEK_SET) == 0 || RefuseHeader();
}

bool CDecAac::OpenAdts(int64_t nTagSize) {
  if (!m_adts.Begin(m_pFile, nTagSize)) return RefuseHeader();
  const AdtsHeader first = m_adts.Format();
  // The whole first frame, which may be longer than the window.
  uint32_t nBytes = 0;
  int32_t nLost = 0;
  const uint8_t* pFrame = m_adts.Next(&nBytes, &nLost);
  if (!pFrame) return RefuseHeader();
  std::vector<uint8_t> start(pFrame, pFrame + nBytes);
  long nConsumed = 0;
  if (!InitStream(start, nConsumed)) return RefuseHeader();
  const auto nChannels = static_cast<unsigned char>(m_wfx.nChannels);

  CAdtsFrameReader probe;
  probe.Begin(m_pFile, nTagSize);
  const FirstFrame frame = ProbeFirstFrame(
      [&](NeAACDecHandle h) {
        unsigned long nIgnoredRate = 0;
        unsigned char nIgnoredChannels = 0;
        return NeAACDecInit(h, start.data(), static_cast<unsigned long>(start.size()),
                            &nIgnoredRate, &nIgnoredChannels) >= 0;
      },
      [&](uint32_t* pBytes) -> const uint8_t* {
        int32_t nProbeLost = 0;
        return probe.Next(pBytes, &nProbeLost);
      });
  if (frame.nRate) m_wfx.nSamplesPerSec = static_cast<uint32_t>(frame.nRate);
  m_wfx.nChannels = StreamChannels(first.nChannelConfig, frame.bPs, nChannels);
  // Each frame carries its own header, which FAAD2 reads again: decoding starts at the first.
  return m_adts.Begin(m_pFile, nTagSize) || RefuseHeader();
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
  if (m_nSilence == 0 && m_nPcmPos >= m_nPcmCount) {
    const bool bMore = m_bMp4 ? DecodeMp4Frame() : m_bAdif ? DecodeAdifFrame() : DecodeAdtsFrame();
    if (!bMore) {
      EndOfInput();
      return;
    }
  }
  MoveSamples(nSpace);
}

void CDecAac::EndOfInput() {
  if (m_bPastEnd) {
    NoteEndedEarly(m_nFramesWritten, m_nPromisedFrames);
  } else if (!m_bMp4 && !m_bAdif && m_adts.CutShort()) {
    NoteEndedEarly(m_nFramesWritten, 0);
  }
  // Frames lost at the very end stay lost: nothing after them shows how long the file was.
  if (!m_bPastEnd) NoteLost(m_nPendingLost, 0);
  m_nPendingLost = 0;
  Finish();
}

bool CDecAac::DecodeMp4Frame() {
  // Every attempt uses up one sample, read or not, so a track damaged throughout still ends.
  if (m_nNextSample >= m_nSampleCount) return false;
  ++m_nNextSample;
  const uint8_t* pSample = nullptr;
  int32_t nSize = 0;
  const CMp4Reader::ERead result = m_pMp4->ReadNextSample(&pSample, &nSize);
  if (result == CMp4Reader::ERead::kEnd) return false;
  if (result == CMp4Reader::ERead::kUnreadable) {
    m_bPastEnd = m_bPastEnd || m_pMp4->PastEnd();
    ++m_nPendingLost;
    return true;
  }
  NeAACDecFrameInfo info{};
  // FAAD2 does not write through the buffer pointer; its prototype predates const.
  void* pSamples = NeAACDecDecode(Handle(m_hAac), &info, const_cast<uint8_t*>(pSample),
                                  static_cast<unsigned long>(nSize));
  if (info.bytesconsumed > static_cast<unsigned long>(nSize)) info.error = 1;
  TakeFrame(pSamples, &info);
  return true;
}

bool CDecAac::DecodeAdtsFrame() {
  uint32_t nBytes = 0;
  int32_t nLost = 0;
  const uint8_t* pFrame = m_adts.Next(&nBytes, &nLost);
  if (!pFrame) return false;
  m_nPendingLost += nLost;
  NeAACDecFrameInfo info{};
  void* pSamples = NeAACDecDecode(Handle(m_hAac), &info, const_cast<uint8_t*>(pFrame), nBytes);
  if (info.bytesconsumed > nBytes) info.error = 1;
  TakeFrame(pSamples, &info);
  return true;
}

bool CDecAac::DecodeAdifFrame() {
  // ADIF has no frame headers to find the stream again by: damage ends it.
  if (FillWindow() == 0) return false;
  NeAACDecFrameInfo info{};
  void* pSamples =
      NeAACDecDecode(Handle(m_hAac), &info, m_inBuf, static_cast<unsigned long>(m_nInBytes));
  // A decoder that claims more than it was given has lost track of the stream, and one that takes
  // nothing and gives nothing would be asked the same question forever.
  if (info.error != 0 || info.bytesconsumed > static_cast<unsigned long>(m_nInBytes)) {
    // A few bytes a stream may end on are no lost frame.
    constexpr int32_t kMinFrameBytes = 64;
    if (m_nInBytes >= kMinFrameBytes) ++m_nPendingLost;
    return false;
  }
  const auto nConsumed = static_cast<int32_t>(info.bytesconsumed);
  if (nConsumed == 0 && info.samples == 0) return false;
  std::memmove(m_inBuf, m_inBuf + nConsumed, static_cast<size_t>(m_nInBytes - nConsumed));
  std::memset(m_inBuf + m_nInBytes - nConsumed, 0, static_cast<size_t>(nConsumed));
  m_nInBytes -= nConsumed;
  m_nFilePos += nConsumed;
  TakeFrame(pSamples, &info);
  return m_nPendingLost == 0;  // a frame of another format ends it too
}

void CDecAac::TakeFrame(const void* pSamples, const void* pInfo) {
  const auto& info = *static_cast<const NeAACDecFrameInfo*>(pInfo);
  m_nPcmCount = m_nPcmPos = 0;
  if (info.error == 0 && info.samples == 0) return;  // the first frame only primes the decoder
  const int32_t nIn = info.channels;
  // A frame of another rate or shape than the stream promised is as good as lost.
  if (info.error != 0 || !pSamples || nIn < 1 || nIn > kMaxChannels ||
      info.samplerate != m_wfx.nSamplesPerSec || info.samples % static_cast<unsigned>(nIn) != 0 ||
      info.samples / static_cast<unsigned>(nIn) > static_cast<unsigned>(kMaxFrameSamples)) {
    ++m_nPendingLost;
    return;
  }
  const auto n = static_cast<int32_t>(info.samples / static_cast<unsigned>(nIn));
  const auto* p = static_cast<const int16_t*>(pSamples);
  for (int32_t i = 0; i < n; ++i) {
    const float fLeft = static_cast<float>(p[i * nIn]) * kScale;
    const float fRight = static_cast<float>(p[i * nIn + nIn - 1]) * kScale;
    if (m_wfx.nChannels == 1) {
      // FAAD2's two equal channels of a mono stream (or a stereo image it made) become one.
      m_left[i] = 0.5f * (fLeft + fRight);
    } else {
      m_left[i] = fLeft;
      m_right[i] = fRight;
    }
  }
  m_nFrameSamples = n;
  if (m_bFirstOutput) {
    m_bFirstOutput = false;
    // FAAD2 gives nothing for the first frame, so its output starts one frame into the media.
    if (m_nPresentStart >= 0) m_nCutFront = std::max<int64_t>(0, m_nPresentStart - n);
  }
  // This frame shows the stream went on: the frames lost before it become silence.
  int64_t nSilence = 0;
  for (int64_t i = 0; i < m_nPendingLost; ++i) {
    int32_t nCut = 0;
    nSilence += CutSpan(n, &nCut);
  }
  m_nSilence += nSilence;
  NoteLost(m_nPendingLost, nSilence);
  m_nLostFrames += m_nPendingLost;
  m_nPendingLost = 0;
  int32_t nCut = 0;
  const int32_t nKeep = CutSpan(n, &nCut);
  m_nPcmPos = nCut;
  m_nPcmCount = nCut + nKeep;
}

void CDecAac::MoveSamples(int32_t nSpace) {
  if (m_nSilence > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>({nSpace, m_nSilence, kBufferSamples}));
    WriteFrames(kZeros, kZeros, n);
    m_nSilence -= n;
    nSpace -= n;
    if (m_nSilence > 0 || nSpace <= 0) return;
  }
  const int32_t n = std::min(nSpace, m_nPcmCount - m_nPcmPos);
  WriteFrames(m_left + m_nPcmPos, m_right + m_nPcmPos, n);
  m_nPcmPos += std::max(n, 0);
}

int32_t CDecAac::GetProgress() {
  double f = 0.0;
  if (m_bMp4) {
    if (m_nSampleCount > 0)
      f = static_cast<double>(m_nNextSample) / static_cast<double>(m_nSampleCount) * 100.0;
  } else if (m_nFileSize > 0) {
    const int64_t nPos = m_bAdif ? m_nFilePos : m_adts.Position();
    f = static_cast<double>(nPos) / static_cast<double>(m_nFileSize) * 100.0;
  }
  return static_cast<int32_t>(std::clamp(f, 0.0, 100.0));
}

int64_t CDecAac::AudioBytes() {
  Open();
  return m_bOpened ? m_nAudioBytes : 0;
}

int32_t CDecAac::GetDuration() {
  Open();
  return m_bOpened ? m_nDurationMs : 0;
}

std::string CDecAac::LibraryVersion() {
  char* pszId = nullptr;
  char* pszCopyright = nullptr;
  NeAACDecGetVersion(&pszId, &pszCopyright);
  return pszId ? pszId : "";
}

}  // namespace zdx
