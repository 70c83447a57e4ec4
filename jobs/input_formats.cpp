#include "jobs/input_formats.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/last_error.h"
#include "decoders/dec_aac.h"
#include "decoders/dec_amr.h"
#include "decoders/dec_flac.h"
#include "decoders/dec_mp3_mad.h"
#include "decoders/dec_ogg.h"
#include "decoders/dec_opus.h"
#include "decoders/dec_wav.h"
#include "decoders/dec_wma.h"

namespace zdx {
namespace {

template <class T>
CDecoder* Make(const char* pszPath) {
  return new T(pszPath);
}

// The frames the MP3 decoder walked once tell what its header cannot.
void AddMp3Coding(CDecoder& decoder, zdx_input_coding& coding) {
  const SMp3Frames& frames = static_cast<CDecMp3Mad&>(decoder).Frames();
  if (frames.Frames() == 0) return;
  if (frames.bJoint)
    coding.stereo_mode = ZDX_MP3_STEREO_JOINT;
  else if (frames.bPlain)
    coding.stereo_mode = ZDX_MP3_STEREO_PLAIN;
  coding.vbr = frames.bVaries ? 1 : 0;
  // The same exact figures as the input's description.
  coding.duration_ms = decoder.GetDuration();
  coding.bitrate_kbps = decoder.GetBitrate();
}

// Asked in this order; extensions compared without regard to letter case. One row per format, so
// that a decoder landing touches only its own row (and its recogniser in formats/sniff).
// clang-format off
constexpr SInputFormat kDecoders[] = {
    {inname::kWav, ".wav", "PCM WAV", "WAV", &Make<CDecWav>, &SniffWave, kPcm, nullptr,
     ETagContainer::kWav},
    {inname::kOgg, ".ogg", "Ogg Vorbis (libvorbis)", "Ogg Vorbis", &Make<CDecOgg>, &SniffOggVorbis,
     kLossy, nullptr, ETagContainer::kOgg},
    {inname::kMp3, ".mp3", "MPEG-1/2 Layer III (libmad)", "MP3", &Make<CDecMp3Mad>,
     &SniffMpegAudio, kLossy, &AddMp3Coding, ETagContainer::kMpeg},
    {inname::kWma, ".wma", "Windows Media Audio (FFmpeg)", "WMA", &Make<CDecWma>, &SniffAsf, kLossy,
     nullptr, ETagContainer::kAsf},
    {inname::kAac, ".aac", "AAC, ADTS or ADIF stream (FAAD2)", "AAC (ADTS)", &Make<CDecAac>,
     &SniffAacStream, kLossy, nullptr, ETagContainer::kMpeg},
    {inname::kMp4, ".mp4 .m4a .m4p", "AAC in MP4 (FAAD2)", "AAC in MP4", &Make<CDecAac>, &SniffMp4,
     kLossy, nullptr, ETagContainer::kMp4},
    {inname::kAmr, ".amr", "AMR-NB (opencore-amr)", "AMR-NB", &Make<CDecAmr>, &SniffAmr, kLossy,
     nullptr, ETagContainer::kNone},
    {inname::kFlac, ".flac .oga", "FLAC, native or in Ogg (libFLAC)", "FLAC", &Make<CDecFlac>,
     &SniffFlac, kLossless, nullptr, ETagContainer::kFlac},
    {inname::kOpus, ".opus", "Ogg Opus (libopusfile)", "Opus", &Make<CDecOpus>, &SniffOggOpus,
     kLossy, nullptr, ETagContainer::kOpus},
};
// clang-format on

// Whether the space-separated list holds the extension.
bool ListHolds(const char* pszList, const char* pszExt) {
  const std::string_view list(pszList);
  const size_t nLength = std::strlen(pszExt);
  for (size_t nStart = 0; nStart < list.size();) {
    size_t nEnd = list.find(' ', nStart);
    if (nEnd == std::string_view::npos) nEnd = list.size();
    if (nEnd - nStart == nLength && strncasecmp(list.data() + nStart, pszExt, nLength) == 0)
      return true;
    nStart = nEnd + 1;
  }
  return false;
}

}  // namespace

const char* FindExtension(const char* pszPath) {
  if (!pszPath) return nullptr;
  const size_t nLength = std::strlen(pszPath);
  if (nLength < 2) return nullptr;
  const char* p = pszPath + nLength - 1;
  while (p > pszPath && *p != '.') --p;
  return *p == '.' ? p : nullptr;
}

const SInputFormat* FindInputFormat(const char* pszPath) {
  const char* pszExt = FindExtension(pszPath);
  if (!pszExt) return nullptr;
  for (const SInputFormat& format : kDecoders)
    if (ListHolds(format.pszExtensions, pszExt)) return &format;
  return nullptr;
}

const SInputFormat* FindInputFormatByName(const char* pszName) {
  if (!pszName) return nullptr;
  for (const SInputFormat& format : kDecoders)
    if (strcasecmp(format.pszName, pszName) == 0) return &format;
  return nullptr;
}

ELossyCodec LikelyLossyCodec(const SInputFormat& format) {
  const std::string_view name = format.pszName;
  if (name == inname::kAac || name == inname::kMp4) return ELossyCodec::kAac;
  if (name == inname::kOgg) return ELossyCodec::kVorbis;
  return ELossyCodec::kMp3;
}

void DescribeCoding(const SInputFormat& format, CDecoder& decoder, zdx_input_coding& coding) {
  coding = zdx_input_coding{};
  coding.stereo_mode = -1;
  coding.vbr = -1;
  // The lossy decoders all hand out 16-bit PCM; only lossless ones keep the stored sample size.
  if ((format.coding & kLossless) != 0)
    coding.bits_per_sample = static_cast<int16_t>(decoder.m_wfx.wBitsPerSample);
  coding.pcm = format.coding == kPcm ? 1 : 0;
  if (format.pReadCoding) format.pReadCoding(decoder, coding);
}

SInputChoice ChooseInputFormatOfHead(const SSniffHead& head, const char* pszPath) {
  SInputChoice choice;
  choice.bRead = true;
  choice.pNamed = FindInputFormat(pszPath);
  const char* pszExt = FindExtension(pszPath);
  ESniffMatch best = ESniffMatch::kNo;
  bool bBestNamed = false;
  for (const SInputFormat& format : kDecoders) {
    const ESniffMatch match = format.pRecognise(head);
    if (match == ESniffMatch::kNo || match < best) continue;
    const bool bNamed = pszExt && ListHolds(format.pszExtensions, pszExt);
    if (match > best || (bNamed && !bBestNamed)) {
      choice.pFormat = &format;
      best = match;
      bBestNamed = bNamed;
    }
  }
  if (!choice.pFormat) {
    choice.strFound = DescribeHead(head);
    choice.pszWrittenOnly = WrittenOnlyKind(head);
    return choice;
  }
  // Rows that share a decoder (a bare AAC stream and AAC in MP4) read each other's files, so a
  // name of the one on a file of the other is no mistake.
  choice.bNameAgrees = true;
  if (pszExt && !bBestNamed && choice.pNamed) {
    choice.bNameAgrees = false;
    for (const SInputFormat& format : kDecoders)
      if (format.pMake == choice.pFormat->pMake && ListHolds(format.pszExtensions, pszExt))
        choice.bNameAgrees = true;
  }
  return choice;
}

SInputChoice ChooseInputFormat(const char* pszPath) {
  SSniffHead head;
  std::unique_ptr<FILE, SInputChoice::SFileCloser> pFile(
      pszPath && *pszPath ? std::fopen(pszPath, "rb") : nullptr);
  if (pFile && ReadSniffHead(pFile.get(), head)) {
    SInputChoice choice = ChooseInputFormatOfHead(head, pszPath);
    std::rewind(pFile.get());
    choice.pFile = std::move(pFile);
    return choice;
  }
  // Unreadable: the extension's decoder is made all the same, and its open says why it fails.
  SInputChoice choice;
  choice.pFormat = choice.pNamed = FindInputFormat(pszPath);
  return choice;
}

void SetNoInputFormatError(const SInputChoice& choice, const char* pszPath) {
  // A file that cannot be read is a file problem whatever its name (the caller adds the reason);
  // no name at all names no decoder either.
  if (!choice.bRead) {
    SetLastErrorCode(pszPath && *pszPath ? EError::kInputFile : EError::kNoDecoder);
    return;
  }
  const std::string strPath = pszPath ? pszPath : "";
  // A file of a format this library only writes is no damaged or unknown file: one sentence, on
  // the reason's own line, says what it is instead of the header's generic complaint.
  if (choice.pszWrittenOnly) {
    SetLastErrorCode(EError::kInvalidHeader, "\n'" + strPath + "' is " + choice.pszWrittenOnly +
                                                 ", which this library writes but does not read.");
    return;
  }
  SetLastErrorCode(
      EError::kInvalidHeader,
      std::string(" '") + strPath + "' is not audio this library reads (" + choice.strFound + ")");
}

CDecoder* CreateDecoder(const char* pszPath) {
  SInputChoice choice = ChooseInputFormat(pszPath);
  return choice.pFormat ? MakeDecoder(choice, pszPath).release() : nullptr;
}

std::unique_ptr<CDecoder> MakeDecoder(SInputChoice& choice, const char* pszPath) {
  std::unique_ptr<CDecoder> pDecoder(choice.pFormat->pMake(pszPath));
  if (choice.pFile) pDecoder->UseOpenedFile(choice.pFile.release());
  return pDecoder;
}

}  // namespace zdx
