// The WAV header writer's output read back: a format and a data size taken from the first bytes,
// the header written by formats/wav_header.cpp, the rest of the bytes as the samples (and whatever
// follows the data chunk). The decoder must take exactly the formats it decodes, see the format
// that was written and count the samples that are there; tags written into the file by the tags
// layer (INFO list, id3 chunk) must not change what it decodes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "decoders/dec_wav.h"
#include "formats/wav_header.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_run.h"
#include "tags/tags.h"

namespace {

constexpr size_t kSettingBytes = 10;

// Opens the file and returns the sample values it holds, or -1 when it does not open.
int64_t OpenedValues(const char* pszPath, const zdx::WAVEFORMATEX& wfx) {
  zdx::CDecWav decoder(pszPath);
  if (!decoder.Open()) return -1;
  const zdx::WAVEFORMATEX& got = decoder.m_wfx;
  if (got.wFormatTag != wfx.wFormatTag || got.nChannels != wfx.nChannels ||
      got.nSamplesPerSec != wfx.nSamplesPerSec || got.nAvgBytesPerSec != wfx.nAvgBytesPerSec ||
      got.nBlockAlign != wfx.nBlockAlign || got.wBitsPerSample != wfx.wBitsPerSample)
    __builtin_trap();
  return decoder.m_nTotalSamples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < kSettingBytes) return 0;
  zdx::WAVEFORMATEX wfx;
  wfx.wFormatTag = pData[0] % 4 == 3 ? zdx::WAVE_FORMAT_IEEE_FLOAT : pData[0] % 4;
  wfx.nChannels = static_cast<uint16_t>(pData[1] % 4);
  wfx.nSamplesPerSec = zdx::LoadLe32(pData + 2) % 200000;
  wfx.wBitsPerSample = static_cast<uint16_t>(pData[6] % 40);
  wfx.nBlockAlign = static_cast<uint16_t>(wfx.nChannels * ((wfx.wBitsPerSample + 7) / 8));
  wfx.nAvgBytesPerSec = wfx.nBlockAlign * wfx.nSamplesPerSec;
  const std::vector<uint8_t> rest(pData + kSettingBytes, pData + nSize);
  const uint32_t nDeclared = static_cast<uint32_t>(zdx::LoadLe16(pData + 7)) % (rest.size() + 64);
  const bool bTagged = pData[9] & 1;

  std::vector<uint8_t> bytes(zdx::kWavHeaderBytes);
  zdx::WriteWavHeader(bytes.data(), wfx, nDeclared);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  FuzzFile file(bytes.data(), bytes.size(), ".wav");
  if (!file.Ok()) return 0;

  const int nBytesPerValue = wfx.wBitsPerSample / 8;
  const bool bDecodable =
      (wfx.wFormatTag == zdx::WAVE_FORMAT_PCM && nBytesPerValue >= 1 && nBytesPerValue <= 4) ||
      (wfx.wFormatTag == zdx::WAVE_FORMAT_IEEE_FLOAT && nBytesPerValue == 4);
  const int64_t nValues = OpenedValues(file.Path(), wfx);
  if ((nValues >= 0) != bDecodable) __builtin_trap();
  if (!bDecodable) return 0;
  const uint64_t nPresent = std::min<uint64_t>(nDeclared, rest.size());
  if (nValues != static_cast<int64_t>(nPresent / static_cast<uint64_t>(nBytesPerValue)))
    __builtin_trap();

  // Tags go after the data chunk, behind its pad byte when its size is odd. When the data chunk
  // claims more than is there, they land inside what it claims, so the count is not compared.
  if (bTagged) {
    zdx::STags tags;
    tags.Set(zdx::tagkey::kTitle, std::string(reinterpret_cast<const char*>(pData), 3));
    tags.Set(zdx::tagkey::kArtist, "fuzz");
    std::string strError;
    if (zdx::WriteTags(file.Path(), tags, zdx::STagOptions(), &strError) ==
            zdx::ETagWrite::kWritten &&
        nDeclared <= rest.size() && OpenedValues(file.Path(), wfx) != nValues)
      __builtin_trap();
  }
  if (wfx.nChannels >= 1 && wfx.nChannels <= 2)
    zdx::fuzz::DecodeToEnd(new zdx::CDecWav(file.Path()));
  return 0;
}
