/*
 * Sums up an MP3 file from its frame headers alone, decoding no audio. CMp3HeaderInfo finds the
 * first header; from there each computed frame length gives the offset of the next, until a header
 * cannot be read or does not fit. A file that cannot be opened or scanned returns the defaults.
 */
#include "decoders/mp3_coding.h"

#include <cstdio>
#include <memory>

#include "decoders/mp3_header_info.h"

namespace zdx {
namespace {

struct FileCloser {
  void operator()(FILE* pFile) const { std::fclose(pFile); }
};

// Values of the header's two mode bits; 2 (dual channel) and 3 (mono) match neither constant and
// leave nStereoMode at -1.
constexpr uint32_t kModeJoint = 1;
constexpr uint32_t kModeStereo = 0;

bool ReadHeaderAt(FILE* pFile, int64_t nOffset, uint32_t& h) {
  unsigned char bytes[4];
  if (fseeko(pFile, nOffset, SEEK_SET) != 0 || std::fread(bytes, 1, 4, pFile) != 4) return false;
  h = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
      static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  return true;
}

// Bytes of a Layer III frame; 0 for any other layer.
int64_t FrameBytes(uint32_t h) {
  if ((h >> 17 & 3) != 1) return 0;
  const bool bMpeg1 = (h >> 19 & 3) == 3;
  // Needs a valid header, or the sample rate could be 0. MPEG-1 at 128 kbit/s and 44100 Hz:
  // 18,432,000 / 44100 = 417, or 418 with the padding bit.
  return int64_t{bMpeg1 ? 144000 : 72000} * CMp3HeaderInfo::BitrateKbps(h) /
             CMp3HeaderInfo::SampleRate(h) +
         (h >> 9 & 1);
}

}  // namespace

SMp3Coding ReadMp3Coding(const std::string& strPath) {
  SMp3Coding coding;
  const std::unique_ptr<FILE, FileCloser> pFile(std::fopen(strPath.c_str(), "rb"));
  if (!pFile) return coding;
  CMp3HeaderInfo info(pFile.get());
  if (!info.Scan()) return coding;

  bool bJoint = false;
  bool bStereo = false;
  int32_t nFirstRate = 0;  // of the second frame (the first may be an Info frame), if any
  bool bVaries = false;
  int nFrames = 0;
  int64_t nSamples = 0;
  int64_t nBytes = 0;
  int32_t nRate = 0;
  int64_t nOffset = info.m_nHeaderOffset;
  uint32_t h = 0;
  while (ReadHeaderAt(pFile.get(), nOffset, h) && CMp3HeaderInfo::IsValidHeader(h)) {
    const int64_t nFrameBytes = FrameBytes(h);
    // Also stops at other layers, whose length comes back as 0 and would never advance the offset.
    if (nFrameBytes <= 4) break;
    const uint32_t nMode = h >> 6 & 3;
    bJoint = bJoint || nMode == kModeJoint;
    bStereo = bStereo || nMode == kModeStereo;
    // The second frame overwrites the first one's rate; a lone frame keeps its own.
    if (nFrames <= 1) nFirstRate = CMp3HeaderInfo::BitrateKbps(h);
    if (nFrames > 1 && CMp3HeaderInfo::BitrateKbps(h) != nFirstRate) bVaries = true;
    ++nFrames;
    nRate = CMp3HeaderInfo::SampleRate(h);
    nSamples += (h >> 19 & 3) == 3 ? 1152 : 576;
    nBytes += nFrameBytes;
    nOffset += nFrameBytes;
  }
  // Past this point nRate and nSamples are above zero, so the divisions below are defined.
  if (nFrames == 0) return coding;
  // A single joint frame decides for the whole stream, even among plain stereo ones.
  if (bJoint)
    coding.nStereoMode = SMp3Coding::kJointStereo;
  else if (bStereo)
    coding.nStereoMode = SMp3Coding::kPlainStereo;
  coding.nVbr = bVaries ? 1 : 0;
  coding.nDurationMs = static_cast<int32_t>(nSamples * 1000 / nRate);
  // nSamples * 500 is half the divisor, so the average rounds to the nearest kbit/s.
  coding.nBitrateKbps =
      bVaries ? static_cast<int32_t>((nBytes * 8 * nRate + nSamples * 500) / (nSamples * 1000))
              : nFirstRate;
  return coding;
}

}  // namespace zdx
