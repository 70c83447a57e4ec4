#include "encoders/enc_mmf.h"

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iostream>

#include "engine/last_error.h"
#include "engine/pcm.h"

namespace zdx {
namespace {

static_assert(std::endian::native == std::endian::little, "the WAV image is built in host order");

constexpr uint32_t kGiveUpCapacity = 1u << 30;
// The image's sizes are 32-bit fields; audio beyond this is dropped (hours at SMAF's rates).
constexpr size_t kMaxImageBytes = 0x7FFFFF00u;
constexpr size_t kHeaderValues = 22;  // 44 bytes

struct StatusText {
  uint32_t nCode;
  const char* pszText;
};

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

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Anything defined in this library serves to find the library's file.
const int kLibraryAnchor = 0;

}  // namespace

const std::string& CEncMmf::LibraryDirectory() {
  static const std::string strDirectory = [] {
    Dl_info info{};
    if (dladdr(&kLibraryAnchor, &info) == 0 || !info.dli_fname) return std::string("./");
    std::string strPath = info.dli_fname;
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string("./") : strPath.substr(0, nSlash + 1);
  }();
  return strDirectory;
}

CEncMmf::CEncMmf(const char* pszPath) : CEncoder(pszPath), m_strConverterDir(LibraryDirectory()) {}

CEncMmf::~CEncMmf() {
  if (m_hConverterDll) dlclose(m_hConverterDll);
}

bool CEncMmf::LoadConverter(bool bKeep, int* pError) {
  std::string strDir = m_strConverterDir;
  if (!strDir.empty() && strDir.back() != '/') strDir += '/';
  auto fail = [pError](int nError) {
    if (pError) *pError = nError;
    return false;
  };
  void* hModule = dlopen((strDir + "wscma5.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!hModule) return fail(18);
  void* pEntry = dlsym(hModule, "WscCnv");
  if (!pEntry) {
    dlclose(hModule);
    return fail(20);
  }
  // Only its presence matters here; wscma5.so loads it when it converts.
  void* hWorker = dlopen((strDir + "CnvMA5SMAF.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!hWorker) {
    dlclose(hModule);
    return fail(19);
  }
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

bool CEncMmf::Open(const void* pSettings) {
  const auto* pMmf = static_cast<const MmfSettings*>(pSettings);
  if (!pMmf) {
    SetLastErrorCode(10);
    return false;
  }
  if (!CEncoder::Open(pSettings)) return false;  // code 2 stands
  int nError = 0;
  if (!LoadConverter(true, &nError)) {
    SetLastErrorCode(nError);
    return false;
  }
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = static_cast<uint16_t>(pMmf->nChannels);
  m_wfx.nSamplesPerSec = static_cast<uint32_t>(pMmf->nSamplesPerSec);
  m_wfx.wBitsPerSample = 16;
  m_wfx.nBlockAlign = static_cast<uint16_t>(2 * m_wfx.nChannels);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  m_nDllMode = pMmf->bADPCM != 0 ? kMmfModeAdpcm : kMmfModePcm;

  const bool bMono = pMmf->nChannels == 1;
  const int32_t nMaxRate = pMmf->bADPCM != 0 ? (bMono ? 24000 : 12000) : (bMono ? 12000 : 6000);
  if (pMmf->nSamplesPerSec < 4000 || pMmf->nSamplesPerSec > nMaxRate) {
    SetLastErrorCode(8);
    return false;
  }

  m_image.assign(kHeaderValues, 0);
  auto* pHeader = reinterpret_cast<uint8_t*>(m_image.data());
  std::memcpy(pHeader, "RIFF\0\0\0\0WAVEfmt ", 16);
  PutLe32(pHeader + 16, 16);
  PutLe16(pHeader + 20, m_wfx.wFormatTag);
  PutLe16(pHeader + 22, m_wfx.nChannels);
  PutLe32(pHeader + 24, m_wfx.nSamplesPerSec);
  PutLe32(pHeader + 28, m_wfx.nAvgBytesPerSec);
  PutLe16(pHeader + 32, m_wfx.nBlockAlign);
  PutLe16(pHeader + 34, m_wfx.wBitsPerSample);
  std::memcpy(pHeader + 36, "data\0\0\0\0", 8);
  SetLastErrorCode(0);
  return true;
}

void CEncMmf::Run() {
  const int32_t nAvail = PendingFrames();
  if (nAvail <= 0) {
    if (InputEnded()) m_nState = STATE_FINISHED;
    return;
  }
  const int32_t n = std::min(nAvail, kBufferSamples);
  ReadFrames(m_left, m_right, n);
  const size_t nValues = static_cast<size_t>(n) * (m_pIn1 ? 2 : 1);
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
  PutLe32(pHeader + 4, nImageBytes - 8);
  PutLe32(pHeader + 40, nImageBytes - 44);

  uint32_t nCapacity = nImageBytes;
  std::vector<uint8_t> output(nCapacity);
  uint8_t cntInfo[kMmfCntInfoBytes] = {1, 0xF9};
  int32_t status[kMmfStatusBytes / 4] = {};
  for (;;) {
    const int32_t r = m_pfnWscCnv(m_image.data(), nImageBytes, cntInfo, output.data(), nCapacity,
                                  status, m_nDllMode);
    if (r > 0) {
      // A converter claiming more than the buffer holds has failed.
      if (static_cast<uint32_t>(r) <= nCapacity) WriteBytes(output.data(), static_cast<size_t>(r));
      break;
    }
    if (r == -2) {
      if (nCapacity >= kGiveUpCapacity) break;
      nCapacity *= 2;
      output.assign(nCapacity, 0);
      continue;
    }
    if (r == -1) ReportConverterFailure(ComposeStatusMessage(status));
    break;
  }
  FlushFile();
  // The image is converted once; a second Stop finds nothing to do.
  std::vector<int16_t>().swap(m_image);
}

std::string CEncMmf::ComposeStatusMessage(const int32_t* pCodes) {
  std::string strMessage;
  for (int i = 0; i < kMmfStatusCodes && pCodes[i] != 0; ++i) {
    const auto nCode = static_cast<uint32_t>(pCodes[i]);
    for (const StatusText& entry : kStatusTexts)
      if (entry.nCode == nCode) strMessage += entry.pszText;
  }
  return strMessage.empty() ? std::string(GetErrorText(21)) : strMessage;
}

void CEncMmf::ReportConverterFailure(const std::string& strMessage) {
  if (m_onConverterMessage) {
    m_onConverterMessage(strMessage);
    return;
  }
  std::cerr << "MMF Encoding Error: " << strMessage << std::flush;
}

}  // namespace zdx
