// SMAF (.mmf) output through an outside converter pair loaded at run time from the directory of
// this library: wscma5.so exports WscCnv, which needs CnvMA5SMAF.so beside it. The encoder keeps
// the whole conversion as an in-memory 16-bit WAV image and hands it to WscCnv in Stop().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encoders/encoder.h"

namespace zdx {

// The arguments of ConvertToMmf.
struct MmfSettings {
  int32_t nSamplesPerSec = 8000;
  int16_t nChannels = 1;
  int16_t bADPCM = 1;  // non-zero: 4-bit ADPCM in the SMAF file; zero: PCM
};

// SMAF's rates: ADPCM up to kMmfMaxRate in mono and half that in stereo; PCM half of ADPCM's.
inline constexpr int32_t kMmfMinRate = 4000;
inline constexpr int32_t kMmfMaxRate = 24000;

inline constexpr uint32_t kMmfModeAdpcm = 0x5002;
inline constexpr uint32_t kMmfModePcm = 0x5102;
inline constexpr size_t kMmfCntInfoBytes = 212;
inline constexpr size_t kMmfStatusBytes = 240;
inline constexpr int kMmfStatusCodes = 10;

// The converter's entry point: WAV image, its size, CntInfo, output buffer, its capacity, status
// record, mode. Answers the SMAF bytes written (> 0), -2 when the output buffer is too small, -1
// with status codes in the status record, anything else for a failure without detail.
using WscCnvFunction = int32_t (*)(const void* pWave, uint32_t nWaveBytes, const void* pCntInfo,
                                   void* pOutput, uint32_t nOutputCapacity, void* pStatus,
                                   uint32_t ulDllMode);

class CEncMmf : public CEncoder {
 public:
  explicit CEncMmf(const char* pszPath);
  ~CEncMmf() override;

  // Loads wscma5.so from m_strConverterDir, finds WscCnv and probes CnvMA5SMAF.so. The error
  // (kSmafLibraryMissing, kSmafLibraryCorrupt: no WscCnv, kSmafConverterMissing) goes to *pError;
  // nothing is recorded. With bKeep the module stays loaded until destruction.
  bool LoadConverter(bool bKeep, EError* pError = nullptr);
  bool IsAvailable() override { return LoadConverter(false); }
  // kOutputFile, the converter's codes, kSourceFormat (a rate SMAF does not allow for the coding).
  bool Open(const MmfSettings& settings);
  void Run() override;
  // Converts the collected image and writes the SMAF file.
  void Stop() override;

  // The message for a -1 answer: the texts of the status codes in order (up to the first 0, at
  // most ten), or "Undetermined error." when none is known.
  static std::string ComposeStatusMessage(const int32_t* pCodes);

  void* m_hConverterDll = nullptr;
  WscCnvFunction m_pfnWscCnv = nullptr;
  std::vector<int16_t> m_image;  // 44-byte WAV header (22 values), then the samples
  uint32_t m_nDllMode = kMmfModeAdpcm;
  // Where LoadConverter looks; the library's own directory unless a host points elsewhere.
  std::string m_strConverterDir;
  // Receives the converter's failure message on the worker thread; the control routes it to its
  // host. Unset, the message goes to stderr.
  std::function<void(const std::string&)> m_onConverterMessage;

 private:
  void ReportConverterFailure(const std::string& strMessage);

  float m_left[kBufferSamples] = {};
  float m_right[kBufferSamples] = {};
};

}  // namespace zdx
