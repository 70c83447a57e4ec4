/*
 * Builds a WAV image in memory and has a converter loaded at run time turn it into SMAF. Open()
 * must succeed first: it loads the converter, fixes the mode and puts a provisional header in
 * m_image. Run() then appends interleaved 16-bit samples behind that header, and Stop() completes
 * the header, calls the converter with a growing output buffer and writes the result. m_image
 * carries the state between them: shorter than a header, it makes Run() discard its frames and
 * Stop() return at once.
 */
#include "encoders/enc_mmf.h"

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iostream>

#include "core/last_error.h"
#include "core/library_dir.h"
#include "core/pcm.h"
#include "formats/wav_header.h"

namespace zdx {
namespace {

static_assert(std::endian::native == std::endian::little, "the WAV image is built in host order");

// Doubling stops once the capacity has reached this value, so the largest buffer tried stays below
// 2^31 bytes: neither the uint32_t capacity nor the int32_t answer can overflow.
constexpr uint32_t kGiveUpCapacity = 1u << 30;
// The image's sizes are 32-bit fields; audio beyond this is dropped (hours at SMAF's rates).
constexpr size_t kMaxImageBytes = 0x7FFFFF00u;
constexpr size_t kHeaderValues = kWavHeaderBytes / 2;

struct StatusText {
  uint32_t nCode;
  const char* pszText;
};

// Each text ends in a line break, so the texts of several codes can simply be joined.
constexpr StatusText kStatusTexts[] = {
    {0x5A000000, "Cannot convert 8bit WAVE / AIFF file to 4bit ADPCM.\r\n"},
    {0x5A000001, "Cannot find CnvMA5SMAF.dll.\r\n"},
    {0x5A000002, "WAVE / AIFF file must be Mono / Stereo.\r\n"},
    {0x5A000100, "Cannot create SMAF file.\r\n"},
    {0x5A000101, "Output buffer overflow.\r\n"},
    {0x5A000102, "Illegal format type.\r\n"},
    {0x5A000103, "Illegal parameter of function.\r\n"},
    {0x5A000104, "Illegal event.\r\n"},
    {0x5A000105, "Temporary buffer overflow.\r\n"},
    {0x5A000106, "RAM size overflow.\r\n"},
    {0x5A000107, "Header Information is not supported.\r\n"},
    {0x5A000108, "Inadequate SMAF file playtime.\r\n"},
    {0xFA000005, "Invalid Sampling Frequency.\r\n"},
    {0xFA000006, "Invalid Bits per sample.\r\n"},
    {0xFA000007, "Input file is not WAVE / AIFF.\r\n"},
    {0xFA000008, "Invalid WAVE / AIFF file chunk.\r\n"},
    {0xFA000009, "Invalid WAVE / AIFF format.\r\n"},
    {0xFAF00000, "Invalid value in CntInfo.\r\n"},
    {0xFAF00002, "Invalid value in ulDllMode.\r\n"},
};

}  // namespace

CEncMmf::CEncMmf(const char* pszPath)
    : CEncoder(pszPath), m_strConverterDir(BundledPluginDirectory()) {}

CEncMmf::~CEncMmf() {
  if (m_hConverterDll) dlclose(m_hConverterDll);
}

// pError may be null, as when IsAvailable() only probes. A failure gives back the handles opened
// here and leaves a converter kept earlier in place.
bool CEncMmf::LoadConverter(bool bKeep, EError* pError) {
  std::string strDir = m_strConverterDir;
  if (!strDir.empty() && strDir.back() != '/') strDir += '/';
  auto fail = [pError](EError error) {
    if (pError) *pError = error;
    return false;
  };
  // A converter pair is not built to be unloaded (the worker links FFmpeg, whose allocations
  // outlive an unload): once loaded, it stays for the process.
  void* hModule = dlopen((strDir + "wscma5.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!hModule) return fail(EError::kSmafLibraryMissing);
  void* pEntry = dlsym(hModule, "WscCnv");
  if (!pEntry) {
    dlclose(hModule);
    return fail(EError::kSmafLibraryCorrupt);
  }
  // Only its presence matters here; wscma5.so loads it when it converts.
  void* hWorker = dlopen((strDir + "CnvMA5SMAF.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!hWorker) {
    dlclose(hModule);
    return fail(EError::kSmafConverterMissing);
  }
  // This gives back only the probe's handle; RTLD_NODELETE keeps the library mapped.
  dlclose(hWorker);
  if (bKeep) {
    if (m_hConverterDll) dlclose(m_hConverterDll);
    m_hConverterDll = hModule;
    m_pfnWscCnv = reinterpret_cast<WscCnvFunction>(pEntry);
  } else {
    dlclose(hModule);
  }
  return true;
}

bool CEncMmf::Open(const MmfSettings& settings) {
  if (!OpenOutput()) return false;  // kOutputFile stands
  EError error = EError::kOk;
  if (!LoadConverter(true, &error)) {
    SetLastErrorCode(error);
    return false;
  }
  m_wfx = PcmFormat(settings.nChannels, settings.nSamplesPerSec, 16);
  m_nDllMode = settings.bADPCM != 0 ? kMmfModeAdpcm : kMmfModePcm;

  const bool bMono = settings.nChannels == 1;
  // The limit halves for stereo and again for PCM: mono ADPCM 24000, stereo ADPCM or mono PCM
  // 12000, stereo PCM 24000 / 2 / 2 = 6000.
  const int32_t nMaxRate = kMmfMaxRate / (bMono ? 1 : 2) / (settings.bADPCM != 0 ? 1 : 2);
  if (settings.nSamplesPerSec < kMmfMinRate || settings.nSamplesPerSec > nMaxRate) {
    SetLastErrorCode(EError::kSourceFormat);
    return false;
  }

  // The header goes in with a data length of 0, since the length is known only in Stop(); its
  // space must exist before the first sample is appended.
  m_image.assign(kHeaderValues, 0);
  WriteWavHeader(reinterpret_cast<uint8_t*>(m_image.data()), m_wfx, 0);
  SetLastErrorCode(EError::kOk);
  return true;
}

void CEncMmf::Run() {
  const int32_t n = FramesToEncode();
  if (n == 0) return;
  ReadFrames(m_left, m_right, n);
  const size_t nValues = static_cast<size_t>(n) * (m_pIn1 ? 2 : 1);
  // The limit is checked for the whole block, so a block that would cross it is dropped entirely
  // and no frame is split between channels.
  if (m_image.size() < kHeaderValues || (m_image.size() + nValues) * 2 > kMaxImageBytes) return;
  for (int32_t i = 0; i < n; ++i) {
    m_image.push_back(FloatToPcm16(m_left[i]));
    if (m_pIn1) m_image.push_back(FloatToPcm16(m_right[i]));
  }
}

void CEncMmf::Stop() {
  if (m_image.size() < kHeaderValues || !m_pfnWscCnv) return;
  const auto nImageBytes = static_cast<uint32_t>(m_image.size() * 2);
  auto* pHeader = reinterpret_cast<uint8_t*>(m_image.data());
  // One second of mono at 8000 Hz makes 22 + 8000 values, or 16044 bytes, of which 16000 are data.
  WriteWavHeader(pHeader, m_wfx, nImageBytes - kWavHeaderBytes);

  uint32_t nCapacity = nImageBytes;
  std::vector<uint8_t> output(nCapacity);
  uint8_t cntInfo[kMmfCntInfoBytes] = {1, 0xF9};
  // Zeroed because ComposeStatusMessage() takes the first 0 as the end of the codes.
  int32_t status[kMmfStatusBytes / 4] = {};
  bool bWritten = false;
  for (;;) {
    const int32_t r = m_pfnWscCnv(m_image.data(), nImageBytes, cntInfo, output.data(), nCapacity,
                                  status, m_nDllMode);
    if (r > 0) {
      // A converter claiming more than the buffer holds has failed.
      bWritten = static_cast<uint32_t>(r) <= nCapacity;
      if (bWritten) WriteBytes(output.data(), static_cast<size_t>(r));
      break;
    }
    // Too small a buffer: the same image is converted again from the start with twice the room,
    // and nothing has been written to the file yet.
    if (r == -2) {
      if (nCapacity >= kGiveUpCapacity) break;
      nCapacity *= 2;
      output.assign(nCapacity, 0);
      continue;
    }
    if (r == -1) ReportConverterFailure(ComposeStatusMessage(status));
    break;
  }
  // Without SMAF bytes there is no file to deliver: the target is left as it was.
  if (!bWritten) NoteOutputFailed();
  FlushFile();
  // The image is converted once; a second Stop finds nothing to do.
  std::vector<int16_t>().swap(m_image);
}

std::string CEncMmf::ComposeStatusMessage(const int32_t* pCodes) {
  std::string strMessage;
  for (int i = 0; i < kMmfStatusCodes && pCodes[i] != 0; ++i) {
    // Codes such as 0xFA000005 are negative as int32_t, so they are compared unsigned. An unknown
    // code adds no text, but those after it are still looked up.
    const auto nCode = static_cast<uint32_t>(pCodes[i]);
    for (const StatusText& entry : kStatusTexts)
      if (entry.nCode == nCode) strMessage += entry.pszText;
  }
  return strMessage.empty() ? std::string(GetErrorText(EError::kUndetermined)) : strMessage;
}

void CEncMmf::ReportConverterFailure(const std::string& strMessage) {
  if (m_onConverterMessage) {
    m_onConverterMessage(strMessage);
    return;
  }
  std::cerr << "MMF Encoding Error: " << strMessage << std::flush;
}

}  // namespace zdx
