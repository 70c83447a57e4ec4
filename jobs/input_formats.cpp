#include "jobs/input_formats.h"

#include <strings.h>

#include <cstring>
#include <string_view>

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

// Compared in this order, without regard to letter case. One row per format, so that a decoder
// landing touches only its own row.
// clang-format off
constexpr SInputFormat kDecoders[] = {
    {"wav", ".wav", "PCM WAV", &Make<CDecWav>},
    {"ogg", ".ogg", "Ogg Vorbis (libvorbis)", &Make<CDecOgg>},
    {"mp3", ".mp3", "MPEG-1/2 Layer III (libmad)", &Make<CDecMp3Mad>},
    {"wma", ".wma", "Windows Media Audio (FFmpeg)", &Make<CDecWma>},
    {"aac", ".aac", "AAC, ADTS or ADIF stream (FAAD2)", &Make<CDecAac>},
    {"mp4", ".mp4 .m4a .m4p", "AAC in MP4 (FAAD2)", &Make<CDecAac>},
    {"amr", ".amr", "AMR-NB (opencore-amr)", &Make<CDecAmr>},
    {"flac", ".flac .oga", "FLAC, native or in Ogg (libFLAC)", &Make<CDecFlac>},
    {"opus", ".opus", "Ogg Opus (libopusfile)", &Make<CDecOpus>},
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

CDecoder* CreateDecoder(const char* pszPath) {
  const SInputFormat* pFormat = FindInputFormat(pszPath);
  return pFormat ? pFormat->pMake(pszPath) : nullptr;
}

}  // namespace zdx
